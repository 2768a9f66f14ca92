// The versioned JSON API of the boards, beside the game's own endpoints:
//   GET /v1/boards/{appid}/{type}/{window}?limit=N&cursor=C   a page of a list, ranked
//   GET /v1/boards/{appid}/{type}/{window}/around/{name}?n=K  a name's row with K rows above and below
//   GET /v1/players/{appid}/{name}                            a name's rank and best on every board
// window is all, daily or weekly. Bad parameters get 400 with {"error": "..."}, an unknown name 404.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "http_message.h"
#include "store.h"

namespace scoreserver {

struct ApiSettings {
  size_t maxQueryBytes = 2048;                  // as for the game's requests
  size_t maxNameLength = 32;                    // names are cleaned and cut as a submission's are
  int64_t clockOffset = 0;                      // seconds added to the clock, for the day and week windows
  std::function<void(const std::string&)> log;  // store errors
};

// Largest page, and the most rows on each side of a name.
inline constexpr int kMaxPageRows = 100;
inline constexpr int kDefaultPageRows = 25;
inline constexpr int kMaxReach = 50;
inline constexpr int kDefaultReach = 5;

// The path with a player's name in it replaced by "{name}", for the request log.
std::string pathForLog(std::string_view path);

// Answers one request of the API.
HttpResponse answerApi(Store& store, const ApiSettings& settings, const HttpRequest& request);

}  // namespace scoreserver
