#include "input/keyControler.h"

#include <nlohmann/json.hpp>

#include "stage/app.h"

#include "shell/context.h"
#include "shell/globalFunc.h"
#include "shell/registry.h"
#include "shell/saveNotice.h"

namespace updraft::keyControler {

namespace {
const char* kFile = "keycontroler.json";

// The mapping of this run, kept in the game's context.
struct State {
  std::optional<Mapping> mapping;
  Screen screen;
  bool setUpDone = false;  // the first-start key set-up has ended
};
State& state() { return context().part<State>(); }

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
  m.keys = {{"kup", "up"},       {"kdown", "down"}, {"kleft", "left"},
            {"kright", "right"}, {"kok", "center"}, {"koption", "menu"}};
  m.isPhone = true;
  return m;
}

void load() {
  auto t = getTable(kFile);
  State& s = state();
  s.mapping = t ? fromJson(*t) : std::nullopt;
  s.setUpDone = false;
}

bool setUpDone() { return state().setUpDone; }

void finishSetUp() { state().setUpDone = true; }

std::string check(const std::string& raw) {
  const auto& mapping = state().mapping;
  if (!mapping) return "";
  // In set-up order, so that the answer is stable even for a hand-edited file with duplicates.
  for (auto& k : logicalKeys()) {
    auto it = mapping->keys.find(k.key);
    if (it != mapping->keys.end() && it->second == raw) return k.key;
  }
  if (mapping->isPhone != true) return "";
  if (raw == "buttonA") return "kok";
  if (raw == "buttonStart") return "koption";
  if ((raw == "enter" || raw == "space") && stage::hasApp()) return "kok";
  return "";
}

bool isBackKey(const std::string& raw) {
  if (raw == kBackKey) return true;
  const auto& mapping = state().mapping;
  return raw == "buttonB" && mapping && mapping->isPhone == true && !screenOpen();
}

Button button(const std::string& rawKeyName) { return buttonNamed(check(rawKeyName)); }

std::optional<bool> isPhone() {
  const auto& m = state().mapping;
  return m ? m->isPhone : std::nullopt;
}

bool hasMapping() { return state().mapping.has_value(); }

const std::optional<Mapping>& mapping() { return state().mapping; }

void setMapping(const Mapping& m, bool save) {
  state().mapping = m;
  if (save) saveMapping();
}

void saveMapping() {
  const auto& m = state().mapping;
  if (m) saveNotice::save(toJson(*m), kFile, "Keys not saved");
}

void showControl(std::function<void()> onComplete) {
  State& s = state();
  if (s.mapping) {
    s.setUpDone = true;
    if (onComplete) onComplete();
    return;
  }
  if (s.screen.open) {
    SetUpOptions o;
    o.onComplete = std::move(onComplete);
    o.isBegin = true;
    s.screen.open(o);
    return;
  }
  // No key-configuration screen in this build: play on the default mapping (not saved, so the
  // set-up is offered again once the screen exists).
  s.mapping = defaultMapping();
  s.setUpDone = true;
  if (onComplete) onComplete();
}

void setUp(const SetUpOptions& options) {
  auto open = state().screen.open;
  if (open) open(options);
}

void remove() {
  auto remove = state().screen.remove;
  if (screenOpen() && remove) remove();
}

void setScreen(Screen screen) { state().screen = std::move(screen); }

bool screenOpen() {
  const Screen& screen = state().screen;
  return screen.isOpen && screen.isOpen();
}

GAME_MODULE(keyControler, &load);

}  // namespace updraft::keyControler
