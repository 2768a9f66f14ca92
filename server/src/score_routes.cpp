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

HttpResponse list(ScoreService& s, Window window, const HttpRequest& req) {
    ListRequest q = checkListRequest(req.rawQuery, static_cast<size_t>(s.config.maxQueryBytes));
    if (q.refusal) return refusal(*q.refusal);
    int64_t now = nowMs(s.config.clockOffset);
    int64_t key = 0;
    std::string head;
    switch (window) {
        case Window::AllTime:
            head = "all time";
            break;
        case Window::Day:
            key = dayKey(now);
            head = "daily " + dayLabel(key);
            break;
        case Window::Week:
            key = weekKey(now);
            head = "weekly " + weekLabel(key);
            break;
    }
    if (window != Window::AllTime) head += " " + s.config.timeZone;
    std::vector<Standing> standings;
    try {
        standings = s.store.top(q.appid, q.type, window, key, s.config.listLength);
    } catch (const StoreError& e) {
        return storeUnavailable(s, e);
    }
    head += ", appid " + std::to_string(q.appid) + " type " + std::to_string(q.type) + ", top " +
            std::to_string(standings.size());
    std::vector<protocol::ScoreRow> rows;
    rows.reserve(standings.size());
    for (size_t i = 0; i < standings.size(); ++i)
        rows.push_back({std::move(standings[i].name), std::to_string(i + 1), standings[i].score});
    return textResponse(200, protocol::writeScoreList(head, rows));
}

HttpResponse submit(ScoreService& s, const HttpRequest& req) {
    SubmitRequest q = checkSubmitRequest(req.rawQuery, static_cast<size_t>(s.config.maxQueryBytes),
                                         static_cast<size_t>(s.config.maxNameLength));
    if (q.refusal) return refusal(*q.refusal);
    Submission& sub = q.submission;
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

}  // namespace

void addScoreRoutes(RouteTable& table, ScoreService& s) {
    const std::pair<const char*, Window> lists[] = {
        {protocol::kAllTimePath, Window::AllTime}, {protocol::kDailyPath, Window::Day}, {protocol::kWeeklyPath, Window::Week}};
    for (auto [path, window] : lists) {
        Route r;
        r.method = "GET";
        r.path = path;
        r.handle = [&s, window = window](const HttpRequest& req) { return list(s, window, req); };
        table.add(std::move(r));
    }
    table.add({"GET", protocol::kSubmitPath, [&s](const HttpRequest& req) { return submit(s, req); }, true, {}});
    table.add({"GET", "/health",
               [&s](const HttpRequest&) {
                   return s.store.ping() ? textResponse(200, "ok\n") : textResponse(503, "store unavailable\n");
               },
               true,
               {}});
}

}  // namespace scoreserver
