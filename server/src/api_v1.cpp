/*
 * Turns one request under /v1/ into a JSON answer. answerApi builds an Api for that single
 * request, which splits the path, picks a handler by segment count, checks the query and path
 * values, and only then reads the store through the ranked board reads. The read helpers return a
 * response when they refuse and nullopt when the handler may go on. Handlers call readQuery before
 * they look at query_, and their store reads run inside guarded, where a StoreError becomes a 503.
 */
#include "api_v1.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boards.h"
#include "clock.h"
#include "cursor.h"
#include "protocol/query.h"
#include "requests.h"

namespace scoreserver {
namespace {

// Keys keep the order they are written in: rows before next, rank before name and score.
using json = nlohmann::ordered_json;

HttpResponse jsonAnswer(int status, const json& body) {
  HttpResponse a;
  a.status = status;
  a.contentType = "application/json; charset=utf-8";
  // no-store keeps caches from serving standings that have since changed; nosniff holds browsers
  // to the declared content type.
  a.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  // Stored names are UTF-8; replace rather than throw should one ever not be.
  a.body = body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  return a;
}

HttpResponse error(int status, const std::string& text) { return jsonAnswer(status, {{"error", text}}); }

const char* windowName(Window w) { return w == Window::AllTime ? "all" : w == Window::Day ? "daily" : "weekly"; }

// Inverts windowName by trying each window, so the words accepted in paths and the keys player()
// writes stay the same.
std::optional<Window> windowNamed(std::string_view name) {
  for (Window w : {Window::AllTime, Window::Day, Window::Week})
    if (name == windowName(w)) return w;
  return std::nullopt;
}

// The path's segments after "/", each percent-decoded; nothing when an escape is malformed.
std::optional<std::vector<std::string>> segments(std::string_view path) {
  std::vector<std::string> out;
  size_t at = 1;
  // The <= lets a trailing slash yield an empty last segment: "/v1/boards/" gives v1, boards and
  // an empty string.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    // Splitting comes before decoding, so an escaped slash inside a name stays part of that name.
    auto decoded = protocol::percentDecode(path.substr(at, slash - at));
    if (!decoded) return std::nullopt;
    out.push_back(std::move(*decoded));
    at = slash + 1;
  }
  return out;
}

json rowsJson(const RankedPage& page) {
  json rows = json::array();
  for (const RankedRow& r : page.rows) rows.push_back({{"rank", r.rank}, {"name", r.name}, {"score", r.score}});
  return rows;
}

json pageJson(const Board& board, const RankedPage& page) {
  json next = nullptr;
  // The cursor holds the last row kept, and the next page starts strictly after it. It also
  // carries the board with its day or week key, which lets page() continue in that window, even
  // from an around list.
  if (page.more && !page.rows.empty()) next = encodeCursor({board, page.rows.back().key});
  return {{"rows", rowsJson(page)}, {"next", next}};
}

class Api {
 public:
  // The clock is read once, so the day and week keys of one request belong to the same instant
  // even around midnight.
  Api(Store& store, const ApiSettings& settings, const HttpRequest& request)
      : store_(store), settings_(settings), request_(request), now_(nowMs(settings.clockOffset)) {}

  HttpResponse answer() {
    if (request_.rawQuery.size() > settings_.maxQueryBytes) return error(414, "query too long");
    auto parts = segments(request_.path);
    if (!parts) return error(400, "malformed percent escape in the path");
    const std::vector<std::string>& p = *parts;
    // p[0] is the v1 segment. /v1/boards/7/2/all gives 5 segments and its around form 7; an
    // unescaped slash in a name adds one and leads to the 404.
    if (p.size() == 5 && p[1] == "boards") return page(p);
    if (p.size() == 7 && p[1] == "boards" && p[5] == "around") return around(p);
    if (p.size() == 4 && p[1] == "players") return player(p);
    return error(404, "no such API path");
  }

 private:
  // The query's values of keys (each optional), or the refusal.
  std::optional<HttpResponse> readQuery(const std::vector<std::string>& keys) {
    CheckedQuery q = checkQuery(request_.rawQuery, keys, true);
    if (!q.error.empty()) return error(400, q.error);
    query_ = std::move(q.values);
    return std::nullopt;
  }

  // A whole number of the query in [lo, hi], fallback when the key is absent.
  std::optional<int> count(const std::string& key, int lo, int hi, int fallback) {
    // An absent key and a bad value differ: the first gives the fallback, the second nullopt,
    // which callers turn into a 400.
    auto it = query_.find(key);
    if (it == query_.end()) return fallback;
    auto v = wholeNumber(it->second, lo, hi);
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
  }

  // The board named by /v1/boards/{appid}/{type}/{window}, with the current day or week.
  std::optional<HttpResponse> readBoard(const std::vector<std::string>& p, Board& board) {
    auto appid = wholeNumber(p[2], 1, kMaxAppId);
    auto type = wholeNumber(p[3], 1, kMaxType);
    auto window = windowNamed(p[4]);
    if (!appid) return error(400, "appid must be a whole number from 1 to 2147483647");
    if (!type) return error(400, "type must be a whole number from 1 to 99");
    if (!window) return error(400, "window must be all, daily or weekly");
    // The key stays 0 for the all-time list; the other windows take theirs from the request's
    // instant.
    board = {static_cast<int>(*appid), static_cast<int>(*type), *window, 0};
    if (*window == Window::Day) board.key = dayKey(now_);
    if (*window == Window::Week) board.key = weekKey(now_);
    return std::nullopt;
  }

  // A name from the path, cleaned as a submitted name is.
  std::optional<HttpResponse> readName(const std::string& raw, std::string& name) {
    if (!isUtf8(raw)) return error(400, "name is not UTF-8");
    name = cleanText(raw, settings_.maxNameLength);
    if (name.empty()) return error(400, "name is empty");
    return std::nullopt;
  }

  HttpResponse page(const std::vector<std::string>& p) {
    Board board;
    if (auto refused = readQuery({"limit", "cursor"})) return *refused;
    if (auto refused = readBoard(p, board)) return *refused;
    auto limit = count("limit", 1, kMaxPageRows, kDefaultPageRows);
    if (!limit) return error(400, "limit must be a whole number from 1 to " + std::to_string(kMaxPageRows));
    std::optional<RankKey> after;
    auto cursorText = query_.find("cursor");
    if (cursorText != query_.end()) {
      auto cursor = decodeCursor(cursorText->second);
      if (!cursor) return error(400, "cursor is not one this server gave");
      const Board& b = cursor->board;
      // The key is not compared: a cursor from daily key 20000 is still accepted when today's key
      // is 20001, and that older list is read.
      if (b.appid != board.appid || b.type != board.type || b.window != board.window)
        return error(400, "cursor belongs to another list");
      // A daily or weekly list goes on in the day or week it started in.
      board.key = b.key;
      after = cursor->after;
    }
    return guarded([&] { return jsonAnswer(200, pageJson(board, boardPage(store_, board, after, *limit))); });
  }

  HttpResponse around(const std::vector<std::string>& p) {
    Board board;
    std::string name;
    if (auto refused = readQuery({"n"})) return *refused;
    if (auto refused = readBoard(p, board)) return *refused;
    if (auto refused = readName(p[6], name)) return *refused;
    // n=0 gives just the name's own row.
    auto reach = count("n", 0, kMaxReach, kDefaultReach);
    if (!reach) return error(400, "n must be a whole number from 0 to " + std::to_string(kMaxReach));
    return guarded([&] {
      auto page = boardAround(store_, board, name, *reach);
      if (!page) return error(404, "no such player on this list");
      return jsonAnswer(200, pageJson(board, *page));
    });
  }

  HttpResponse player(const std::vector<std::string>& p) {
    std::string name;
    if (auto refused = readQuery({})) return *refused;
    auto appid = wholeNumber(p[2], 1, kMaxAppId);
    if (!appid) return error(400, "appid must be a whole number from 1 to 2147483647");
    if (auto refused = readName(p[3], name)) return *refused;
    return guarded([&] {
      auto standings = playerStandings(store_, static_cast<int>(*appid), name, dayKey(now_), weekKey(now_));
      if (standings.empty()) return error(404, "no such player");
      json modes = json::array();
      for (const PlayerStanding& s : standings) {
        // Relies on standings being ordered by mode: a new object starts only when the type
        // changes. Type 2 all, type 2 daily, type 5 all give two objects, and windows without a
        // standing stay null. Unordered input would repeat a mode.
        if (modes.empty() || modes.back()["type"] != s.type)
          modes.push_back({{"type", s.type}, {"all", nullptr}, {"daily", nullptr}, {"weekly", nullptr}});
        modes.back()[windowName(s.window)] = {{"rank", s.rank}, {"score", s.score}};
      }
      return jsonAnswer(200, {{"appid", *appid}, {"name", name}, {"modes", modes}});
    });
  }

  // Runs a store read; a store failure is a 503 that names no detail.
  template <typename F>
  HttpResponse guarded(F&& read) {
    try {
      return read();
    } catch (const StoreError& e) {
      // The detail goes to the log, if one is set, while the client gets a fixed text. Exceptions
      // of other types pass through.
      if (settings_.log) settings_.log(std::string("store error: ") + e.what());
      return error(503, "store unavailable");
    }
  }

  Store& store_;
  const ApiSettings& settings_;
  const HttpRequest& request_;
  int64_t now_;
  std::map<std::string, std::string> query_;
};

}  // namespace

std::string pathForLog(std::string_view path) {
  // /v1/boards/A/T/W/around/NAME and /v1/players/A/NAME: the name is everything after its place.
  size_t slashes = path.rfind("/v1/boards/", 0) == 0 ? 6 : path.rfind("/v1/players/", 0) == 0 ? 3 : 0;
  size_t at = 0;
  // Each step moves to the next slash. In /v1/boards/7/2/all/around/Bob the sixth after the
  // leading one stands before Bob, so the result ends in around/{name}; with fewer slashes the
  // path is returned whole.
  for (size_t i = 0; i < slashes && at != std::string_view::npos; ++i) at = path.find('/', at + 1);
  if (slashes == 0 || at == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, at + 1)) + "{name}";
}

HttpResponse answerApi(Store& store, const ApiSettings& settings, const HttpRequest& request) {
  return Api(store, settings, request).answer();
}

}  // namespace scoreserver
