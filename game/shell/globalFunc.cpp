#include "shell/globalFunc.h"

#include <cmath>
#include <cstdint>

#include "build_settings.h"
#include "shell/context.h"
#include "shell/registry.h"
#include "stage/app.h"
#include "stage/http.h"
#include "stage/storage.h"

namespace updraft {

namespace {
const stage::Storage& storageFor(const std::string& directory, std::optional<stage::Storage>& own) {
  if (directory.empty()) return stage::app().storage();
  own.emplace(directory);
  return *own;
}
}  // namespace

std::optional<nlohmann::json> getTable(const std::string& fileName, const std::string& directory) {
  std::optional<stage::Storage> own;
  auto content = storageFor(directory, own).read(fileName, kMaxSavedFileBytes);
  if (!content) return std::nullopt;
  // Arrays and objects nested deeper than kMaxDepth are left out as they are read: the game never
  // writes them, and copying, walking or writing a value that deep would run out of stack.
  // (depth counts the containers around the one that starts: 0 for the top-level value)
  auto shallow = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using E = nlohmann::json::parse_event_t;
    return !((event == E::object_start || event == E::array_start) && depth >= kMaxDepth);
  };
  auto value = nlohmann::json::parse(*content, shallow, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {
// Whole numbers are written without a decimal point: a float holding a whole value (12.0, read from
// a hand-edited file) becomes the integer it stands for.
nlohmann::json wholeNumbersAsIntegers(const nlohmann::json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && d >= -9.0e15 && d <= 9.0e15)
      return nlohmann::json(static_cast<std::int64_t>(d));
    return v;
  }
  if (v.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto& [k, e] : v.items()) out[k] = wholeNumbersAsIntegers(e);
    return out;
  }
  if (v.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (auto& e : v) out.push_back(wholeNumbersAsIntegers(e));
    return out;
  }
  return v;
}

// The record as the file's text; false (the reason in *error) when it cannot be written as JSON.
bool recordText(const nlohmann::json& record, std::string& text, std::string* error) {
  try {
    // Invalid UTF-8 in a text is replaced rather than failing the whole write.
    text = wholeNumbersAsIntegers(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}
}  // namespace

bool setTable(const nlohmann::json& record, const std::string& fileName, const std::string& directory,
              std::string* error) {
  std::optional<stage::Storage> own;
  std::string text;
  if (!recordText(record, text, error)) return false;
  return storageFor(directory, own).write(fileName, text, error);
}

void setTableInBackground(const nlohmann::json& record, const std::string& fileName,
                          std::function<void(bool ok, const std::string& error)> written) {
  std::string text, error;
  if (!recordText(record, text, &error)) {
    if (written) written(false, error);
    return;
  }
  stage::app().storage().writeInBackground(fileName, std::move(text), std::move(written));
}

std::string trim(const std::string& text) {
  const char* ws = " \t\n\r\v\f";
  auto first = text.find_first_not_of(ws);
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(ws);
  return text.substr(first, last - first + 1);
}

std::string getDeviceName() { return stage::app().device().model(); }

std::string getPlatformName() { return stage::app().device().platformName(); }

void isNetworkConnection(const GameContext& ctx, std::function<void(bool)> answer) {
  const bool aimed = !ctx.probeHost.empty();
  ctx.app().probes().probe(aimed ? ctx.probeHost : settings::probeHost, aimed ? ctx.probePort : settings::probePort,
                           settings::probeTimeoutMs, std::move(answer));
}

void setProbeTarget(GameContext& ctx, const std::string& host, int port) {
  ctx.probeHost = host;
  ctx.probePort = port;
}

stage::Point getGobalPosition(const stage::DisplayObject& obj) {
  auto b = obj.contentBounds();
  return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
}

namespace globalFunc {
void load(GameContext&) {}
}  // namespace globalFunc

GAME_MODULE(globalFunc, &globalFunc::load);

}  // namespace updraft
