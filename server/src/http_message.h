// A request and an answer as the routes see them, free of any HTTP library's types: routes are plain
// functions from one to the other, and the front end that reads and writes the bytes can change
// without touching them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scoreserver {

struct HttpRequest {
  std::string method;    // as sent, e.g. "GET"
  std::string path;      // the target up to "?", not decoded
  std::string rawQuery;  // the target after "?", not decoded ("" when there is none)
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
  std::string body;
  std::string peer;  // address of the connected socket, e.g. "127.0.0.1" or "::1"
  int version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1

  // The value of the first header of that name (compared without case), or empty.
  std::string_view header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type and -Length
  std::string body;
};

// A plain-text answer that no cache keeps (every answer of the game's routes is one).
HttpResponse textResponse(int status, std::string body);

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* reasonPhrase(int status);

}  // namespace scoreserver
