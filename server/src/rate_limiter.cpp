/*
 * Spreads the token buckets over shards with a mutex each, so clients in different shards do not
 * wait for each other. No timer refills a bucket: allow credits the time since the client's last
 * call, then takes a token or reports the wait, which refuseOverRate turns into a response.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace scoreserver {

// The bound is split evenly, 65536 clients giving 2048 a shard; a maxClients below 32 still leaves
// one each.
RateLimiter::RateLimiter(double burst, double perSecond, size_t maxClients)
    : burst_(burst),
      perSecond_(perSecond),
      maxPerShard_(std::max<size_t>(1, maxClients / kShards)),
      shards_(new Shard[kShards]) {}

RateLimiter::~RateLimiter() = default;

bool RateLimiter::allow(const std::string& client, double* retryAfterSeconds) {
  if (!enabled()) return true;
  Shard& s = shards_[std::hash<std::string>()(client) % kShards];
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.buckets.find(client);
  if (it == s.buckets.end()) {
    if (s.buckets.size() >= maxPerShard_) makeRoom(s, now);
    it = s.buckets.emplace(client, Bucket{burst_, now}).first;
  }
  Bucket& b = it->second;
  // With burst 10 and 2 tokens a second, 3 tokens left 1.5 seconds ago are now 6; idle time never
  // lifts them above burst_.
  b.tokens = std::min(burst_, b.tokens + std::chrono::duration<double>(now - b.updated).count() * perSecond_);
  b.updated = now;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return true;
  }
  if (retryAfterSeconds) *retryAfterSeconds = (1 - b.tokens) / perSecond_;
  return false;
}

// Called with s.mutex held, and only while the limit is on, so perSecond_ is not zero.
void RateLimiter::makeRoom(Shard& s, Clock::time_point now) {
  const double refill = burst_ / perSecond_;  // seconds after which any bucket is full again
  auto oldest = s.buckets.end();
  for (auto it = s.buckets.begin(); it != s.buckets.end();) {
    double idle = std::chrono::duration<double>(now - it->second.updated).count();
    if (it->second.tokens + idle * perSecond_ >= burst_ || idle >= refill) {
      it = s.buckets.erase(it);
      continue;
    }
    if (oldest == s.buckets.end() || it->second.updated < oldest->second.updated) oldest = it;
    ++it;
  }
  // Needed only when the sweep freed nothing.
  if (s.buckets.size() >= maxPerShard_ && oldest != s.buckets.end()) s.buckets.erase(oldest);
}

// Locks one shard at a time, so the sum may mix moments under load.
size_t RateLimiter::clients() const {
  size_t n = 0;
  for (size_t i = 0; i < kShards; ++i) {
    std::lock_guard<std::mutex> lock(shards_[i].mutex);
    n += shards_[i].buckets.size();
  }
  return n;
}

std::optional<HttpResponse> refuseOverRate(RateLimiter& limiter, const std::string& client) {
  double wait = 0;
  if (limiter.allow(client, &wait)) return std::nullopt;
  HttpResponse r = textResponse(429, "too many submissions, try again later\n");
  // Rounded up to whole seconds, so 1.2 becomes 2.
  r.headers.emplace_back("Retry-After", std::to_string(static_cast<long long>(std::ceil(std::max(wait, 1.0)))));
  return r;
}

}  // namespace scoreserver
