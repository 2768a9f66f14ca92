/*
 * Answers requests for the page from the file table compiled into the server, keeping no state
 * between them. A board address fills the game's number into the index.html template, while a name
 * under /web/ gets that file's bytes unchanged. Both replies pass through file(), which adds the
 * security and caching headers; refusals are plain-text 404s without them.
 */
#include "web_page.h"

#include <cstring>
#include <string>

#include "requests.h"
#include "web_files.h"

namespace scoreserver {
namespace {

// Everything the page uses comes from this server; no inline script or style, no frames.
const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

const EmbeddedFile* fileNamed(std::string_view name) {
  for (size_t i = 0; i < kWebFileCount; ++i)
    if (name == kWebFiles[i].name) return &kWebFiles[i];
  return nullptr;
}

// Views the table's bytes without copying; the explicit size keeps zero bytes inside a picture
// from ending it early.
std::string_view contentOf(const EmbeddedFile& f) { return {reinterpret_cast<const char*>(f.data), f.size}; }

const char* typeOf(std::string_view name) {
  auto ends = [&](const char* ext) {
    size_t n = std::strlen(ext);
    // The length test must come first: for "a.js" and ".html", 4 - 5 would wrap round and substr
    // would throw.
    return name.size() >= n && name.substr(name.size() - n) == ext;
  };
  // Because file() sends nosniff, browsers refuse a script or style sheet with the wrong type, so
  // a new kind of file needs its own line here.
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

HttpResponse plain(int status, const char* text) {
  HttpResponse a;
  a.status = status;
  a.contentType = "text/plain; charset=utf-8";
  a.body = text;
  return a;
}

HttpResponse file(const EmbeddedFile& f, std::string body, const char* cacheControl) {
  HttpResponse a;
  a.contentType = typeOf(f.name);
  a.headers = {{"Content-Security-Policy", kContentSecurityPolicy},
               {"X-Content-Type-Options", "nosniff"},
               {"Referrer-Policy", "no-referrer"},
               {"Cache-Control", cacheControl}};
  a.body = std::move(body);
  return a;
}

// The page for one game: the template with the game's number (a checked whole number) filled in.
HttpResponse boardPage(int64_t appid) {
  const EmbeddedFile* f = fileNamed("index.html");
  std::string html(contentOf(*f));
  const std::string mark = "{{APPID}}";
  // Replaces every mark, searching from the start each time; this ends because digits can't form a
  // new mark.
  for (size_t at; (at = html.find(mark)) != std::string::npos;) html.replace(at, mark.size(), std::to_string(appid));
  return file(*f, std::move(html), "no-cache");
}

constexpr std::string_view kBoardsPrefix = "/boards/";
constexpr std::string_view kFilesPrefix = "/web/";

}  // namespace

HttpResponse answerPage(const HttpRequest& request, int homeAppid) {
  std::string_view path = request.path;
  if (path == "/") return boardPage(homeAppid);
  if (path.rfind(kBoardsPrefix, 0) == 0) {
    auto appid = wholeNumber(path.substr(kBoardsPrefix.size()), 1, kMaxAppId);
    if (!appid) return plain(404, "no such board: the address is /boards/ and the game's number\n");
    return boardPage(*appid);
  }
  std::string_view name = path.substr(kFilesPrefix.size());
  // The template is refused under its own name, as it would go out with its marks unfilled.
  const EmbeddedFile* f = name == "index.html" ? nullptr : fileNamed(name);
  if (!f) return plain(404, "not found\n");
  // Browsers may reuse these files for an hour without asking, so a changed style can show up that
  // much later.
  return file(*f, std::string(contentOf(*f)), "public, max-age=3600");
}

}  // namespace scoreserver
