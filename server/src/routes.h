// The one table of the server's routes. Each feature adds its routes here (the game's score routes,
// and any others); the front end looks a request up and runs what it finds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http_message.h"

namespace scoreserver {

using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;
// An answer that can be given from memory at once, or nothing when the handler must run.
using MemoryAnswer = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

struct Route {
  std::string method;  // "GET", "POST", ...; a GET route answers HEAD too (without the body)
  std::string path;    // exact path, without the query (or its beginning, with prefix)
  RouteHandler handle;
  // True when the handler may wait (database work, a commit): it then runs on a worker thread and
  // never on the threads that read and write the connections.
  bool mayBlock = true;
  // Tried first on the connection's own thread; when it gives an answer the handler is not run.
  MemoryAnswer fromMemory;
  // True when the route answers every path that begins with `path` (a tree such as "/v1/").
  bool prefix = false;
};

class RouteTable {
 public:
  void add(Route route);

  // What a lookup found: the route, or the status of the refusal (404 unknown path, 405 a known
  // path with another method, with the methods it allows).
  struct Match {
    const Route* route = nullptr;
    int status = 404;
    std::string allowed;  // for 405: "GET, HEAD"
  };
  Match find(const std::string& method, const std::string& path) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace scoreserver
