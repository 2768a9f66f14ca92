/*
 * Answers the score lists, the submissions and the health check. A list request first tries
 * listFromMemory; on a miss, list reads the store, renders the body and keeps it for later
 * requests. A submission first meets the rate limit in submitOverRate, then submit checks it,
 * stamps it with the time and stores it. The store's change count links the two sides, as list
 * bodies are kept and looked up with it. The handlers share one ScoreService by reference.
 */
#include "score_routes.h"

#include "clock.h"
#include "protocol/query.h"
#include "protocol/scorelist.h"
#include "requests.h"

namespace scoreserver {
namespace {

HttpResponse refusal(const Refusal& r) { return textResponse(r.status, r.text); }

HttpResponse storeUnavailable(ScoreService& s, const StoreError& e) {
  s.log(std::string("store error: ") + e.what());
  return textResponse(503, "store unavailable\n");
}

// The day and week keys of an instant, worked out once a second per thread (the C library's local
// time conversion takes a process-wide lock).
std::pair<int64_t, int64_t> windowKeys(int64_t atMs) {
  thread_local int64_t second = -1;
  thread_local std::pair<int64_t, int64_t> keys;
  // 1500 and 1999 both give second 1 and share its keys; 2000 works them out anew. Sharing is
  // sound because local midnight falls on a whole second.
  if (atMs / 1000 != second) {
    second = atMs / 1000;
    keys = {dayKey(atMs), weekKey(atMs)};
  }
  return keys;
}

// Which stored list a request asks for now.
ListKey listKey(Window window, const ListRequest& q, int64_t nowMs) {
  auto [day, week] = windowKeys(nowMs);
  // The all-time list has the fixed window key 0, while a new day or week gives a new key and so
  // asks for a different list.
  return {q.appid, q.type, static_cast<int>(window),
          window == Window::AllTime ? 0
          : window == Window::Day   ? day
                                    : week};
}

// A list from memory when its body is current; a refused query is answered here too.
std::optional<HttpResponse> listFromMemory(ScoreService& s, Window window, const HttpRequest& req) {
  ListRequest q = checkListRequest(req.rawQuery, static_cast<size_t>(s.config.maxQueryBytes));
  if (q.refusal) return refusal(*q.refusal);
  std::optional<std::string> body = s.lists.find(listKey(window, q, nowMs(s.config.clockOffset)), s.store.changes());
  // Counts hits and misses alike, but not refused queries, which have returned above.
  if (s.metrics) s.metrics->countListFromMemory(body.has_value());
  if (!body) return std::nullopt;
  return textResponse(200, std::move(*body));
}

HttpResponse list(ScoreService& s, Window window, const HttpRequest& req) {
  ListRequest q = checkListRequest(req.rawQuery, static_cast<size_t>(s.config.maxQueryBytes));
  if (q.refusal) return refusal(*q.refusal);
  // The change count is taken before the read: a commit during the read makes the body stale.
  const uint64_t changes = s.store.changes();
  // The clock is read once and this key serves the title, the store query and the kept body, so a
  // request around midnight cannot mix two days.
  const ListKey key = listKey(window, q, nowMs(s.config.clockOffset));
  std::string head;
  switch (window) {
    case Window::AllTime: head = "all time"; break;
    case Window::Day: head = "daily " + dayLabel(key.windowKey); break;
    case Window::Week: head = "weekly " + weekLabel(key.windowKey); break;
  }
  if (window != Window::AllTime) head += " " + s.config.timeZone;
  std::vector<Standing> standings;
  try {
    standings = s.store.top(q.appid, q.type, window, key.windowKey, s.config.listLength);
  } catch (const StoreError& e) {
    return storeUnavailable(s, e);
  }
  head += ", appid " + std::to_string(q.appid) + " type " + std::to_string(q.type) + ", top " +
          std::to_string(standings.size());
  std::vector<protocol::ScoreRow> rows;
  rows.reserve(standings.size());
  // The rank is the position in the store's order, so equal scores still get consecutive numbers.
  for (size_t i = 0; i < standings.size(); ++i)
    rows.push_back({std::move(standings[i].name), std::to_string(i + 1), standings[i].score});
  std::string body = protocol::writeScoreList(head, rows);
  // Must come before the return, which moves body away.
  s.lists.keep(key, changes, body);
  return textResponse(200, std::move(body));
}

HttpResponse submit(ScoreService& s, const HttpRequest& req) {
  SubmitRequest q = checkSubmitRequest(req.rawQuery, static_cast<size_t>(s.config.maxQueryBytes),
                                       static_cast<size_t>(s.config.maxNameLength));
  if (q.refusal) return refusal(*q.refusal);
  Submission& sub = q.submission;
  // The day and week keys come from this same instant, so a submission at midnight cannot carry
  // the time of one day and the key of another.
  sub.atMs = nowMs(s.config.clockOffset);
  sub.day = dayKey(sub.atMs);
  sub.week = weekKey(sub.atMs);
  try {
    s.store.add(sub);
  } catch (const StoreError& e) {
    return storeUnavailable(s, e);
  }
  return textResponse(200, "OK\n");
}

// A submission over its client's rate is refused at once, on the connection's own thread, and
// nothing of it is stored.
std::optional<HttpResponse> submitOverRate(ScoreService& s, const HttpRequest& req) {
  if (!s.submissionLimit || !s.submissionLimit->enabled()) return std::nullopt;
  // Without a ClientAddress the limit goes by the connection's peer. This runs before the query is
  // checked, so a malformed submission can be refused for its rate too.
  std::optional<HttpResponse> refused = refuseOverRate(*s.submissionLimit, s.clients ? s.clients->of(req) : req.peer);
  if (refused && s.metrics) s.metrics->countRateLimited();
  return refused;
}

}  // namespace

void addScoreRoutes(RouteTable& table, ScoreService& s) {
  const std::pair<const char*, Window> lists[] = {{protocol::kAllTimePath, Window::AllTime},
                                                  {protocol::kDailyPath, Window::Day},
                                                  {protocol::kWeeklyPath, Window::Week}};
  for (auto [path, window] : lists) {
    Route r;
    r.method = "GET";
    r.path = path;
    // The window is copied into the handler, which outlives this loop, while s is held by
    // reference and must outlive the table.
    r.handle = [&s, window = window](const HttpRequest& req) { return list(s, window, req); };
    r.fromMemory = [&s, window = window](const HttpRequest& req) { return listFromMemory(s, window, req); };
    table.add(std::move(r));
  }
  Route submission;
  submission.method = "GET";
  submission.path = protocol::kSubmitPath;
  submission.handle = [&s](const HttpRequest& req) { return submit(s, req); };
  submission.fromMemory = [&s](const HttpRequest& req) { return submitOverRate(s, req); };
  table.add(std::move(submission));
  // The values follow the member order of Route: true is mayBlock, since ping asks the store, and
  // the empty braces leave fromMemory unset, so the handler answers each check.
  table.add({"GET",
             "/health",
             [&s](const HttpRequest&) {
               return s.store.ping() ? textResponse(200, "ok\n") : textResponse(503, "store unavailable\n");
             },
             true,
             {}});
}

}  // namespace scoreserver
