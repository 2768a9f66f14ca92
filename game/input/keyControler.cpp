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
State& state(GameContext& ctx) { return ctx.part<State>(); }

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

void load(GameContext& ctx) {
  auto t = getTable(kFile);
  State& s = state(ctx);
  s.mapping = t ? fromJson(*t) : std::nullopt;
  s.setUpDone = false;
}

bool setUpDone(GameContext& ctx) { return state(ctx).setUpDone; }

void finishSetUp(GameContext& ctx) { state(ctx).setUpDone = true; }

std::string check(GameContext& ctx, const std::string& raw) {
  const auto& mapping = state(ctx).mapping;
  if (!mapping) return "";
  // In set-up order, so that the answer is stable even for a hand-edited file with duplicates.
  for (auto& k : logicalKeys()) {
    auto it = mapping->keys.find(k.key);
    if (it != mapping->keys.end() && it->second == raw) return k.key;
  }
  if (mapping->isPhone != true) return "";
  if (raw == "buttonA") return "kok";
  if (raw == "buttonStart") return "koption";
  if (raw == "enter" || raw == "space") return "kok";
  return "";
}

bool isBackKey(GameContext& ctx, const std::string& raw) {
  if (raw == kBackKey) return true;
  const auto& mapping = state(ctx).mapping;
  return raw == "buttonB" && mapping && mapping->isPhone == true && !screenOpen(ctx);
}

Button button(GameContext& ctx, const std::string& rawKeyName) { return buttonNamed(check(ctx, rawKeyName)); }

std::optional<bool> isPhone(GameContext& ctx) {
  const auto& m = state(ctx).mapping;
  return m ? m->isPhone : std::nullopt;
}

bool hasMapping(GameContext& ctx) { return state(ctx).mapping.has_value(); }

const std::optional<Mapping>& mapping(GameContext& ctx) { return state(ctx).mapping; }

void setMapping(GameContext& ctx, const Mapping& m, bool save) {
  state(ctx).mapping = m;
  if (save) saveMapping(ctx);
}

void saveMapping(GameContext& ctx) {
  const auto& m = state(ctx).mapping;
  if (m) saveNotice::save(ctx, toJson(*m), kFile, "Keys not saved");
}

void showControl(GameContext& ctx, std::function<void()> onComplete) {
  State& s = state(ctx);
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

void setUp(GameContext& ctx, const SetUpOptions& options) {
  auto open = state(ctx).screen.open;
  if (open) open(options);
}

void remove(GameContext& ctx) {
  auto remove = state(ctx).screen.remove;
  if (screenOpen(ctx) && remove) remove();
}

void setScreen(GameContext& ctx, Screen screen) { state(ctx).screen = std::move(screen); }

bool screenOpen(GameContext& ctx) {
  const Screen& screen = state(ctx).screen;
  return screen.isOpen && screen.isOpen();
}

GAME_MODULE(keyControler, &load);

}  // namespace updraft::keyControler
