// The game's routes: the three score lists, the submission, and /health for operators.
#pragma once

#include <functional>
#include <string>

#include "config.h"
#include "list_cache.h"
#include "routes.h"
#include "store.h"

namespace scoreserver {

// What the score routes use; it must outlive the route table.
struct ScoreService {
    const Config& config;
    Store& store;
    std::function<void(const std::string&)> log;  // store errors
    ListCache lists;                              // rendered list bodies
};

void addScoreRoutes(RouteTable& table, ScoreService& service);

}  // namespace scoreserver
