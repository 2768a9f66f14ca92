// The interstitial advertising layer. This build ships a local service that fetches nothing from
// the network: caching an interstitial makes one available after a short while of virtual time, and
// showing it sends the listener "shown" and then "closed"
// (showing with nothing cached sends "failed"). Events reach the listener from update(). Every call is recorded for
// tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace stage {

struct AdEvent {
  std::string type;      // "init", "cached", "shown", "closed", "failed", "session"
  std::string location;  // "interstitial"
};
using AdListener = std::function<void(const AdEvent&)>;

class Ads {
 public:
  void start(const std::string& appId, const std::string& signature, AdListener listener);
  void cache(const std::string& location = "interstitial");
  bool isCached(const std::string& location = "interstitial") const;
  void show(const std::string& location = "interstitial");
  void startSession(const std::string& appId, const std::string& signature);
  bool started() const { return started_; }
  const std::vector<std::string>& log() const { return log_; }  // "start", "cache", "show", "session"

  // Main loop: makes a requested interstitial available (cacheDelayMs after the request) and sends
  // the listener its events.
  void update(double nowMs);
  double cacheDelayMs = 500;
  double showDurationMs = 100;  // from "shown" to "closed"
  bool enabled = true;          // false: cache requests never complete (tests of "nothing cached")

 private:
  bool started_ = false;
  bool cached_ = false;
  double cacheDue_ = -1;
  bool showing_ = false;
  double closeDue_ = -1;
  double now_ = 0;                // the time of the last update
  std::vector<AdEvent> pending_;  // events for the listener at the next update
  AdListener listener_;
  std::vector<std::string> log_;
};

}  // namespace stage
