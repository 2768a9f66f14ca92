/*
 * Keeps routes in the order they were added; a lookup takes the first one whose path and method
 * both fit.
 */
#include "routes.h"

namespace scoreserver {

void RouteTable::add(Route route) { routes_.push_back(std::move(route)); }

RouteTable::Match RouteTable::find(const std::string& method, const std::string& path) const {
  Match m;
  for (const Route& r : routes_) {
    if (r.prefix ? path.compare(0, r.path.size(), r.path) != 0 : r.path != path) continue;
    if (r.method == method || (method == "HEAD" && r.method == "GET")) {
      // Points into routes_, so adding a route later can invalidate it.
      m.route = &r;
      return m;
    }
    // The search goes on, since a later route may accept the method.
    m.status = 405;
    if (!m.allowed.empty()) m.allowed += ", ";
    m.allowed += r.method == "GET" ? "GET, HEAD" : r.method;
  }
  return m;
}

}  // namespace scoreserver
