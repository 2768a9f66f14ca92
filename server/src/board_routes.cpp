#include "board_routes.h"

#include "web_page.h"

namespace scoreserver {

void addBoardRoutes(RouteTable& table, BoardService& s) {
  Route api;
  api.method = "GET";
  api.path = "/v1/";
  api.prefix = true;
  api.handle = [&s](const HttpRequest& req) { return answerApi(s.store, s.api, req); };
  table.add(std::move(api));
  // The page's answers come from memory: they never wait for the store.
  for (auto [path, prefix] : {std::pair{"/", false}, std::pair{"/boards/", true}, std::pair{"/web/", true}}) {
    Route page;
    page.method = "GET";
    page.path = path;
    page.prefix = prefix;
    page.mayBlock = false;
    page.handle = [&s](const HttpRequest& req) { return answerPage(req, s.homeAppid); };
    table.add(std::move(page));
  }
}

}  // namespace scoreserver
