/*
 * Turns finished requests into Prometheus text. observe files a request under a route slot, in the
 * shard its thread was given, and render later adds the shards together slot by slot, then appends
 * the store's counters, the rate limit and list counters and the gauges. The route installed by
 * addMetricsRoute calls render on each request for it. Slots are positions in the route table, so
 * the table given to the constructor must outlive the object and keep its order once counting has
 * begun.
 */
#include "metrics.h"

#include <cstdio>

namespace scoreserver {
namespace {

constexpr size_t kShards = 16;
constexpr int kLowestStatus = 100, kStatuses = 500;  // 100..599

// Escapes backslash, double quote and newline, which would otherwise end or break a quoted label
// value: a"b becomes a\"b.
std::string labelValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Seventeen significant digits let a double be read back exactly, at the price of spellings such
// as 0.10000000000000001 for 0.1.
std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

// Must stay ascending, because observe stops at the first bound that is not exceeded and render
// adds the buckets up in this order.
const std::array<double, Metrics::kBuckets> Metrics::kBounds = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

// The alignment keeps two shards from sharing a 64-byte cache line. Each shard takes about 265 kB,
// mostly byStatus (64 slots x 500 statuses x 8 bytes), so the 16 shards take about 4.2 MB.
struct alignas(64) Metrics::Shard {
  std::atomic<uint64_t> byStatus[kRouteSlots][kStatuses] = {};
  std::atomic<uint64_t> buckets[kRouteSlots][kBuckets + 1] = {};
  std::atomic<uint64_t> micros[kRouteSlots] = {};
};

Metrics::Metrics(const RouteTable& routes) : routes_(routes), shards_(new Shard[kShards]) {}
// Defined here because the unique_ptr can delete the shards only where Shard is a complete type.
Metrics::~Metrics() = default;

// The slot is the route's index in the table, so the pointer must point into the table's own
// array, not to a copy of the route. Index 62 keeps its own slot; 63 and above share slot 63 with
// null.
size_t Metrics::slotOf(const Route* route) const {
  if (!route) return kRouteSlots - 1;
  const auto& all = routes_.routes();
  size_t i = static_cast<size_t>(route - all.data());
  return i < kRouteSlots - 1 ? i : kRouteSlots - 1;
}

Metrics::Shard& Metrics::shardOfThisThread() {
  static std::atomic<size_t> next{0};
  // Threads take shards in turn at their first call and keep them. The 17th thread shares shard 0
  // with the first, which stays correct because the additions are atomic.
  thread_local size_t mine = next++ % kShards;
  return shards_[mine];
}

void Metrics::observe(const Route* route, int status, double seconds) {
  Shard& s = shardOfThisThread();
  size_t slot = slotOf(route);
  // A status outside 100..599 has no cell and is left out of the request totals, yet its duration
  // is still recorded below.
  if (status >= kLowestStatus && status < kLowestStatus + kStatuses)
    s.byStatus[slot][status - kLowestStatus].fetch_add(1, std::memory_order_relaxed);
  // Bounds are inclusive: 0.001 s stops at index 3 (0.001), 0.003 s at index 5 (0.005), and
  // anything above 10 s ends at index 16, the +Inf bucket.
  size_t b = 0;
  while (b < kBuckets && seconds > kBounds[b]) ++b;
  s.buckets[slot][b].fetch_add(1, std::memory_order_relaxed);
  s.micros[slot].fetch_add(static_cast<uint64_t>(seconds * 1e6), std::memory_order_relaxed);
}

std::string Metrics::render(const StoreCounters& store) const {
  const auto& all = routes_.routes();
  // The last slot is called "unmatched" while the table has at most 63 routes; from 64 on it also
  // holds real routes, so it becomes "other".
  auto routeName = [&](size_t slot) {
    if (slot < kRouteSlots - 1 && slot < all.size()) return all[slot].path;
    return std::string(slot == kRouteSlots - 1 && all.size() < kRouteSlots ? "unmatched" : "other");
  };
  std::string out;
  out +=
      "# HELP scoreserver_requests_total Requests answered, by route and status.\n"
      "# TYPE scoreserver_requests_total counter\n";
  // Collected apart and appended after the loop, since the text format wants the lines of one
  // metric together.
  std::string hist =
      "# HELP scoreserver_request_duration_seconds Time from a request's first byte to its answer "
      "written.\n# TYPE scoreserver_request_duration_seconds histogram\n";
  for (size_t slot = 0; slot < kRouteSlots; ++slot) {
    if (slot < kRouteSlots - 1 && slot >= all.size()) continue;
    const std::string route = labelValue(routeName(slot));
    for (int st = 0; st < kStatuses; ++st) {
      uint64_t n = 0;
      for (size_t k = 0; k < kShards; ++k) n += shards_[k].byStatus[slot][st].load(std::memory_order_relaxed);
      if (n)
        out += "scoreserver_requests_total{route=\"" + route + "\",status=\"" + std::to_string(st + kLowestStatus) +
               "\"} " + std::to_string(n) + "\n";
    }
    // Never reset between buckets, as each le line must include the faster ones: bucket counts 2,
    // 3, 0 are written as 2, 5, 5.
    uint64_t cumulative = 0, micros = 0;
    std::string lines;
    for (size_t b = 0; b <= kBuckets; ++b) {
      for (size_t k = 0; k < kShards; ++k) cumulative += shards_[k].buckets[slot][b].load(std::memory_order_relaxed);
      lines += "scoreserver_request_duration_seconds_bucket{route=\"" + route + "\",le=\"" +
               (b < kBuckets ? number(kBounds[b]) : std::string("+Inf")) + "\"} " + std::to_string(cumulative) + "\n";
    }
    // The total covers +Inf too, so zero means nothing was timed in this slot and its prepared
    // lines are dropped.
    if (cumulative == 0) continue;
    for (size_t k = 0; k < kShards; ++k) micros += shards_[k].micros[slot].load(std::memory_order_relaxed);
    hist += lines;
    hist += "scoreserver_request_duration_seconds_sum{route=\"" + route + "\"} " + number(micros / 1e6) + "\n";
    // Reuses the total of the +Inf line rather than loading again, so the two agree even while
    // other threads are counting.
    hist += "scoreserver_request_duration_seconds_count{route=\"" + route + "\"} " + std::to_string(cumulative) + "\n";
  }
  out += hist;
  auto counter = [&](const char* name, const char* help, uint64_t v) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name + " " +
           std::to_string(v) + "\n";
  };
  counter("scoreserver_db_pool_waits_total", "Borrowings of a database connection that had to wait for one.",
          store.poolWaits.load());
  out +=
      "# HELP scoreserver_db_pool_wait_seconds_total Time spent waiting for a database connection.\n"
      "# TYPE scoreserver_db_pool_wait_seconds_total counter\nscoreserver_db_pool_wait_seconds_total " +
      number(store.poolWaitMicros.load() / 1e6) + "\n";
  counter("scoreserver_db_errors_total", "Database operations that failed.", store.errors.load());
  counter("scoreserver_submissions_stored_total", "Submissions committed by this server.", store.stored.load());
  counter("scoreserver_db_commits_total", "Transactions that stored submissions (each holds all that waited).",
          store.commits.load());
  out +=
      "# HELP scoreserver_db_commit_seconds_total Time spent writing those transactions.\n"
      "# TYPE scoreserver_db_commit_seconds_total counter\nscoreserver_db_commit_seconds_total " +
      number(store.commitMicros.load() / 1e6) + "\n";
  counter("scoreserver_db_flushes_total", "Flushes of the database's log to disk made apart from a commit.",
          store.flushes.load());
  out +=
      "# HELP scoreserver_db_flush_seconds_total Time spent in those flushes.\n"
      "# TYPE scoreserver_db_flush_seconds_total counter\nscoreserver_db_flush_seconds_total " +
      number(store.flushMicros.load() / 1e6) + "\n";
  counter("scoreserver_rate_limited_total", "Submissions refused by the per-client rate limit.", rateLimited_.load());
  counter("scoreserver_list_memory_hits_total", "Lists answered from memory.", listHits_.load());
  counter("scoreserver_list_memory_misses_total", "Lists read from the database.", listMisses_.load());
  // The list is walked without a lock, so gauges must be added before /metrics can be asked for.
  for (const Gauge& g : gauges_)
    out +=
        "# HELP " + g.name + " " + g.help + "\n# TYPE " + g.name + " gauge\n" + g.name + " " + number(g.value()) + "\n";
  return out;
}

void addMetricsRoute(RouteTable& table, Metrics& metrics, const Store& store) {
  Route r;
  r.method = "GET";
  r.path = "/metrics";
  r.mayBlock = false;
  // Holds references, so metrics and store must outlive the table's use of this handler.
  r.handle = [&metrics, &store](const HttpRequest&) {
    HttpResponse res = textResponse(200, metrics.render(store.counters()));
    res.contentType = "text/plain; version=0.0.4; charset=utf-8";
    return res;
  };
  table.add(std::move(r));
}

}  // namespace scoreserver
