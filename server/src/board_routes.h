// The routes of the boards for browsers and other clients than the game: the JSON API under /v1/
// and the public page at /, /boards/APPID and its files under /web/.
#pragma once

#include "api_v1.h"
#include "routes.h"
#include "store.h"

namespace scoreserver {

// What the board routes use; it must outlive the route table.
struct BoardService {
  Store& store;
  ApiSettings api;
  int homeAppid = 0;  // the game whose boards "/" shows
};

void addBoardRoutes(RouteTable& table, BoardService& service);

}  // namespace scoreserver
