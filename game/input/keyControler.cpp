#include "input/keyControler.h"

#include <nlohmann/json.hpp>

#include "stage/app.h"

#include "shell/global.h"
#include "shell/globalFunc.h"
#include "shell/registry.h"
#include "shell/saveNotice.h"

namespace updraft::keyControler {

bool skip = false;

namespace {
const char* kFile = "keycontroler.json";
std::optional<Mapping> gMapping;
Screen gScreen;
bool gLoaded = false;

// A mapping file counts only when it is an object with all six logical keys as texts; anything
// else is no mapping (the first-start set-up comes again) rather than a half-working remote.
std::optional<Mapping> fromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  Mapping m;
  for (auto& k : logicalKeys()) {
    auto it = j.find(k.key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    m.keys[k.key] = it->get<std::string>();
  }
  auto p = j.find("isPhone");
  if (p != j.end() && p->is_boolean()) m.isPhone = p->get<bool>();
  return m;
}

nlohmann::json toJson(const Mapping& m) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : m.keys) j[k] = v;
  if (m.isPhone) j["isPhone"] = *m.isPhone;
  return j;
}
}  // namespace

const std::vector<LogicalKey>& logicalKeys() {
  static const std::vector<LogicalKey> keys = {{"kup", "UP"},       {"kdown", "DOWN"}, {"kleft", "LEFT"},
                                               {"kright", "RIGHT"}, {"kok", "OK"},     {"koption", "OPTION"}};
  return keys;
}

Mapping defaultMapping() {
  Mapping m;
  m.keys = {{"kup", "up"}, {"kdown", "down"}, {"kleft", "left"}, {"kright", "right"}, {"kok", "center"}, {"koption", "menu"}};
  m.isPhone = true;
  return m;
}

void load() {
  auto t = getTable(kFile);
  gMapping = t ? fromJson(*t) : std::nullopt;
  skip = false;
  gLoaded = true;
}

bool loaded() { return gLoaded; }

std::string check(const std::string& raw) {
  if (!gMapping) return "";
  // In set-up order, so that the answer is stable even for a hand-edited file with duplicates.
  for (auto& k : logicalKeys()) {
    auto it = gMapping->keys.find(k.key);
    if (it != gMapping->keys.end() && it->second == raw) return k.key;
  }
  if (gMapping->isPhone != true) return "";
  if (raw == "buttonA") return "kok";
  if (raw == "buttonStart") return "koption";
  if ((raw == "enter" || raw == "space") && stage::hasApp()) return "kok";
  return "";
}

bool isBackKey(const std::string& raw) {
  if (raw == exitkey) return true;
  return raw == "buttonB" && gMapping && gMapping->isPhone == true && !screenOpen();
}

Button button(const std::string& rawKeyName) { return buttonNamed(check(rawKeyName)); }

std::optional<bool> isPhone() { return gMapping ? gMapping->isPhone : std::nullopt; }

bool hasMapping() { return gMapping.has_value(); }

const std::optional<Mapping>& mapping() { return gMapping; }

void setMapping(const Mapping& m, bool save) {
  gMapping = m;
  if (save) saveMapping();
}

void saveMapping() {
  if (gMapping) saveNotice::save(toJson(*gMapping), kFile, "Keys not saved");
}

void showControl(std::function<void()> onComplete) {
  if (gMapping) {
    skip = true;
    if (onComplete) onComplete();
    return;
  }
  if (gScreen.open) {
    SetUpOptions o;
    o.onComplete = std::move(onComplete);
    o.isBegin = true;
    gScreen.open(o);
    return;
  }
  // No key-configuration screen in this build: play on the default mapping (not saved, so the
  // set-up is offered again once the screen exists).
  gMapping = defaultMapping();
  skip = true;
  if (onComplete) onComplete();
}

void setUp(const SetUpOptions& options) {
  if (gScreen.open) gScreen.open(options);
}

void remove() {
  if (screenOpen() && gScreen.remove) gScreen.remove();
}

void setScreen(Screen screen) { gScreen = std::move(screen); }

bool screenOpen() { return gScreen.isOpen && gScreen.isOpen(); }

void unload() {
  remove();
  gMapping.reset();
  gScreen = Screen{};
  skip = false;
  gLoaded = false;
}

GAME_MODULE(keyControler, &load, &unload);

}  // namespace updraft::keyControler
