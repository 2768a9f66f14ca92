// The game's side of the score server protocol: the four request addresses (query keys in their
// fixed order, values percent-encoded), one list request, the strictly serial fetch of a mode's three
// lists (all time, daily, weekly; each only after the previous one was answered) and the submission
// of a score. A request fails only when no answer arrives; any answer, whatever its HTTP status,
// counts and its body is used unchanged. Splitting and parsing of the list bodies come from the
// shared protocol library.
#pragma once
#include <functional>
#include <string>

#include "protocol/query.h"
#include "protocol/scorelist.h"

namespace updraft {
class GameContext;
}

// The requests go through the given context's app, to its score server.
namespace updraft::scoreRequests {

// The score server's base address (scheme, host, port, no trailing "/"): the build setting, unless the
// command line or a test has pointed the context elsewhere.
std::string baseUrl(const GameContext& context);
// Points every later request of this run at another base address ("" restores the build setting).
void setBaseUrl(GameContext& context, const std::string& url);

// Full address of a list request: path one of protocol::kAllTimePath, kDailyPath, kWeeklyPath.
std::string listUrl(const GameContext& context, const std::string& path, int mode, int oldScore);
// Device data sent with a submission.
struct DeviceInfo {
  std::string platform;                 // getPlatformName()
  std::string deviceName;               // getDeviceName()
  int pixelWidth = 0, pixelHeight = 0;  // screen size in device pixels
};
// The device data of this device now.
DeviceInfo currentDevice(const GameContext& context);
// Full address of a submission.
std::string submitUrl(const GameContext& context, int mode, const std::string& userName, int score,
                      const DeviceInfo& device);

// Sends one list request; onAnswer gets the body of any answer, onFail runs when none arrived.
void requestList(const GameContext& context, const std::string& path, int mode, int oldScore,
                 std::function<void(const std::string& body)> onAnswer, std::function<void()> onFail);

// The three bodies of a leaderboard fetch.
struct Lists {
  std::string allS;   // all time ("getscore.php")
  std::string dayS;   // daily ("getscore2.php")
  std::string weekS;  // weekly ("getscore3.php")
};
// Fetches the three lists of `mode` with that mode's saved best `oldScore`, one request after the
// other. onComplete gets all three bodies; onFail runs at once when a request fails, and no later
// request is sent.
void fetchLists(const GameContext& context, int mode, int oldScore, std::function<void(const Lists&)> onComplete,
                std::function<void()> onFail);
// The same with the saved best of the mode (getBest of levelData).
void fetchLists(GameContext& context, int mode, std::function<void(const Lists&)> onComplete,
                std::function<void()> onFail);

// Sends a submission of `score` for `mode` under `userName` with this device's data; onAnswer runs
// for any answer (the body is not read), onFail when none arrived. Exactly one of them runs, once.
void submit(const GameContext& context, int mode, const std::string& userName, int score,
            std::function<void()> onAnswer, std::function<void()> onFail);

// The fields of a text split at `separator` (and "|"); empty runs give nothing.
using protocol::splitFields;
// A list body as the game reads it (head and entries of fields).
using protocol::ParsedScoreList;
using protocol::parseScoreList;

}  // namespace updraft::scoreRequests
