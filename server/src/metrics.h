// Counters of the requests answered, by route and status, and a latency histogram per route, read in
// the Prometheus text format at /metrics. Counting takes no lock: each thread adds to one of a few
// shards of relaxed atomic counters, and a reading sums the shards.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "routes.h"
#include "store.h"

namespace scoreserver {

class Metrics {
 public:
  static constexpr size_t kRouteSlots = 64;  // routes beyond share the last slot with unmatched requests
  static constexpr size_t kBuckets = 16;     // upper bounds below, then +Inf
  static const std::array<double, kBuckets> kBounds;

  explicit Metrics(const RouteTable& routes);
  ~Metrics();

  // Counts one answered request; route is null when none matched.
  void observe(const Route* route, int status, double seconds);
  // Counts a submission refused by the rate limit.
  void countRateLimited() { rateLimited_.fetch_add(1, std::memory_order_relaxed); }
  // Counts a list answered from memory or read from the store.
  void countListFromMemory(bool hit) { (hit ? listHits_ : listMisses_).fetch_add(1, std::memory_order_relaxed); }

  // Gauges read when /metrics is asked for: name, help text, value.
  struct Gauge {
    std::string name, help;
    std::function<double()> value;
  };
  void addGauge(Gauge g) { gauges_.push_back(std::move(g)); }

  // The whole exposition, with the store's counters.
  std::string render(const StoreCounters& store) const;

 private:
  struct Shard;
  size_t slotOf(const Route* route) const;
  Shard& shardOfThisThread();

  const RouteTable& routes_;
  std::unique_ptr<Shard[]> shards_;
  std::atomic<uint64_t> rateLimited_{0}, listHits_{0}, listMisses_{0};
  std::vector<Gauge> gauges_;
};

// Adds GET /metrics to the table.
void addMetricsRoute(RouteTable& table, Metrics& metrics, const Store& store);

}  // namespace scoreserver
