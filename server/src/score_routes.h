// The game's routes: the three score lists, the submission, and /health for operators.
#pragma once

#include <functional>
#include <string>

#include "client_address.h"
#include "config.h"
#include "list_cache.h"
#include "metrics.h"
#include "rate_limiter.h"
#include "routes.h"
#include "store.h"

namespace scoreserver {

// What the score routes use; it must outlive the route table.
struct ScoreService {
  const Config& config;
  Store& store;
  std::function<void(const std::string&)> log;  // store errors
  ListCache lists;                              // rendered list bodies
  RateLimiter* submissionLimit = nullptr;       // per-client limit of submissions, when set
  const ClientAddress* clients = nullptr;       // tells a request's client (needed with the limit)
  Metrics* metrics = nullptr;                   // counts lists from memory, refusals; when set
};

void addScoreRoutes(RouteTable& table, ScoreService& service);

}  // namespace scoreserver
