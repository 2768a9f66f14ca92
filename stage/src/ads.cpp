// The local interstitial service: fetches nothing; a cache request completes after cacheDelayMs of
// virtual time, a show sends "shown" and, showDurationMs later, "closed". Events reach the listener
// from update(), on the main loop.
#include "stage/ads.h"

#include "stage/app.h"

namespace stage {

namespace {
double timeNow(double fallback) { return hasApp() ? app().now() : fallback; }
}  // namespace

void Ads::start(const std::string& /*appId*/, const std::string& /*signature*/, AdListener listener) {
  started_ = true;
  listener_ = std::move(listener);
  log_.push_back("start");
  pending_.push_back({"init", "interstitial"});
}

void Ads::cache(const std::string& /*location*/) {
  log_.push_back("cache");
  if (!enabled || cached_ || cacheDue_ >= 0) return;
  cacheDue_ = timeNow(now_) + cacheDelayMs;
}

bool Ads::isCached(const std::string& /*location*/) const { return cached_; }

void Ads::show(const std::string& location) {
  log_.push_back("show");
  if (!cached_ || showing_) {
    pending_.push_back({"failed", location});
    return;
  }
  cached_ = false;
  showing_ = true;
  pending_.push_back({"shown", location});
  closeDue_ = timeNow(now_) + showDurationMs;
}

void Ads::startSession(const std::string& /*appId*/, const std::string& /*signature*/) {
  log_.push_back("session");
  pending_.push_back({"session", "interstitial"});
}

void Ads::update(double nowMs) {
  now_ = nowMs;
  if (cacheDue_ >= 0 && nowMs >= cacheDue_) {
    cacheDue_ = -1;
    cached_ = true;
    pending_.push_back({"cached", "interstitial"});
  }
  if (showing_ && nowMs >= closeDue_) {
    showing_ = false;
    closeDue_ = -1;
    pending_.push_back({"closed", "interstitial"});
  }
  if (pending_.empty()) return;
  std::vector<AdEvent> events;
  events.swap(pending_);
  for (const AdEvent& e : events)
    if (listener_) {
      auto l = listener_;  // the listener may replace itself
      l(e);
    }
}

}  // namespace stage
