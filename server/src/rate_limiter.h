// A per-client token bucket: each client may do `burst` things at once and `perSecond` more each
// second. The table of clients is bounded: when it is full, clients whose bucket has refilled are
// forgotten first (they are the same as new ones), else the one seen longest ago, so a flood of
// distinct addresses costs a fixed amount of memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "http_message.h"

namespace scoreserver {

class RateLimiter {
 public:
  // burst or perSecond 0 turns the limit off.
  RateLimiter(double burst, double perSecond, size_t maxClients = 65536);
  ~RateLimiter();

  bool enabled() const { return burst_ > 0 && perSecond_ > 0; }
  // Takes one token of client; false (with the seconds until the next token) when there is none.
  bool allow(const std::string& client, double* retryAfterSeconds = nullptr);
  // Clients held now (for tests of the bound).
  size_t clients() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Bucket {
    double tokens;
    Clock::time_point updated;
  };
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
  };
  static constexpr size_t kShards = 32;
  void makeRoom(Shard& s, Clock::time_point now);

  double burst_, perSecond_;
  size_t maxPerShard_;
  std::unique_ptr<Shard[]> shards_;
};

// The check a route runs before its work: the 429 answer when the client of req (as clientOf tells
// it) has no token left, else nothing.
std::optional<HttpResponse> refuseOverRate(RateLimiter& limiter, const std::string& client);

}  // namespace scoreserver
