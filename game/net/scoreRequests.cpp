/*
 * Builds the score server's addresses and sends its GET requests, for reading a mode's three score
 * lists and for submitting a score. Addresses are put together from the current base and a query,
 * and every request goes through one helper that sorts the outcome into answer or failure. The
 * three lists are fetched as a chain that ends at the first failure. Results arrive through
 * callbacks, so the context has to outlive a running fetch.
 */
#include "net/scoreRequests.h"

#include <memory>

#include "build_settings.h"
#include "protocol/query.h"
#include "shell/context.h"
#include "shell/globalFunc.h"
#include "shell/levelData.h"
#include "stage/app.h"

namespace updraft::scoreRequests {

namespace {
std::string withoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Joins by plain concatenation: the base has lost its trailing slashes, and no separator is added
// here.
std::string url(const GameContext& ctx, const char* path, const protocol::Query& q) {
  return baseUrl(ctx) + protocol::buildTarget(path, q);
}

// Sends a GET; exactly one of the two callbacks runs, once, on the main loop. An answer longer than
// the longest list the server sends fails like a missing one, so no answer can fill the memory.
void get(const GameContext& ctx, const std::string& address, std::function<void(const std::string&)> onAnswer,
         std::function<void()> onFail) {
  // The limit holds for each request, so the three requests of fetchLists can together take up to
  // 45 s.
  constexpr long kTimeoutMs = 15000;
  ctx.app().http().get(
      address,
      [onAnswer = std::move(onAnswer), onFail = std::move(onFail)](const stage::HttpResponse& r) {
        // Only a missing answer is a failure: an error status still carries the server's answer.
        if (r.isError) {
          // Either callback may be left empty; calling an empty std::function would throw.
          if (onFail) onFail();
        } else if (onAnswer) {
          onAnswer(r.body);
        }
      },
      kTimeoutMs, protocol::kMaxListBodyBytes);
}
}  // namespace

// The address set at run time wins, and an empty one falls back to the build's setting. It is read
// anew for each request, so a change takes effect from the next one.
std::string baseUrl(const GameContext& ctx) {
  const std::string& given = ctx.scoreServerUrl;
  return withoutTrailingSlash(given.empty() ? settings::scoreServerUrl : given);
}
void setBaseUrl(GameContext& ctx, const std::string& u) { ctx.scoreServerUrl = u; }

std::string listUrl(const GameContext& ctx, const std::string& path, int mode, int oldScore) {
  return url(
      ctx, path.c_str(),
      {{"appid", std::to_string(GameId)}, {"type", std::to_string(mode)}, {"oldscore", std::to_string(oldScore)}});
}

DeviceInfo currentDevice(const GameContext& ctx) {
  DeviceInfo d;
  d.platform = getPlatformName();
  d.deviceName = getDeviceName();
  d.pixelWidth = ctx.app().device().pixelWidth();
  d.pixelHeight = ctx.app().device().pixelHeight();
  return d;
}

// The whole submission travels in the query string. The phone and telco fields are sent empty, and
// a 1920 by 1080 screen gives the resolution "1920x1080".
std::string submitUrl(const GameContext& ctx, int mode, const std::string& userName, int score,
                      const DeviceInfo& device) {
  return url(ctx, protocol::kSubmitPath,
             {{"appid", std::to_string(GameId)},
              {"type", std::to_string(mode)},
              {"username", userName},
              {"score", std::to_string(score)},
              {"phone", ""},
              {"telco", ""},
              {"platform", device.platform},
              {"devicename", device.deviceName},
              {"resolution", std::to_string(device.pixelWidth) + "x" + std::to_string(device.pixelHeight)}});
}

void requestList(const GameContext& ctx, const std::string& path, int mode, int oldScore,
                 std::function<void(const std::string&)> onAnswer, std::function<void()> onFail) {
  get(ctx, listUrl(ctx, path, mode, oldScore), std::move(onAnswer), std::move(onFail));
}

void fetchLists(const GameContext& ctx, int mode, int oldScore, std::function<void(const Lists&)> onComplete,
                std::function<void()> onFail) {
  // Each request is sent only from the answer of the one before, so no two are ever in flight.
  auto lists = std::make_shared<Lists>();
  // The nested callbacks copy the shared pointer, which keeps the partly filled lists alive
  // between answers. Each level gets the same onFail: if the daily request fails, the weekly one
  // is not sent, the all-time answer is dropped and onComplete does not run.
  requestList(
      ctx, protocol::kAllTimePath, mode, oldScore,
      [=, &ctx](const std::string& all) {
        lists->allS = all;
        requestList(
            ctx, protocol::kDailyPath, mode, oldScore,
            [=, &ctx](const std::string& day) {
              lists->dayS = day;
              requestList(
                  ctx, protocol::kWeeklyPath, mode, oldScore,
                  [=](const std::string& week) {
                    lists->weekS = week;
                    if (onComplete) onComplete(*lists);
                  },
                  onFail);
            },
            onFail);
      },
      onFail);
}

// Takes the stored best of the mode once, at the call, and sends that value with all three
// requests.
void fetchLists(GameContext& ctx, int mode, std::function<void(const Lists&)> onComplete,
                std::function<void()> onFail) {
  fetchLists(ctx, mode, levelData::getBest(ctx, mode), std::move(onComplete), std::move(onFail));
}

// The answer's text is ignored, so onAnswer tells that the server replied, not that it accepted
// the score.
void submit(const GameContext& ctx, int mode, const std::string& userName, int score, std::function<void()> onAnswer,
            std::function<void()> onFail) {
  get(
      ctx, submitUrl(ctx, mode, userName, score, currentDevice(ctx)),
      [onAnswer = std::move(onAnswer)](const std::string&) {
        if (onAnswer) onAnswer();
      },
      std::move(onFail));
}

}  // namespace updraft::scoreRequests
