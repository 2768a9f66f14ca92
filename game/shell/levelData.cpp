#include "shell/levelData.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "shell/context.h"
#include "shell/globalFunc.h"
#include "shell/registry.h"
#include "shell/saveNotice.h"
#include "stage/app.h"

namespace updraft::levelData {

namespace {
using nlohmann::json;

const char* kSettingFile = "setting.json";
const char* kUserFile = "user.json";
// What the banner says when a file could not be saved.
const char* kSettingUnsaved = "Settings not saved";
const char* kUserUnsaved = "Name not saved";

// The saved data of this run, kept in the game's context.
struct State {
  json setting, user;
  bool loaded = false;
  bool musicRule = false;
  stage::App* hooked = nullptr;  // the app whose play operation goes through the sound gate
  ~State() {
    // The gate reads this state: it goes with it.
    if (hooked) hooked->audio().setPlayHook(nullptr);
  }
};
State& state(GameContext& ctx) { return ctx.part<State>(); }

json defaultSetting() {
  return json{{"isSound", true}, {"isMusic", true}, {"bestS1", 0}, {"bestS2", 0}, {"bestS3", 0}};
}
json defaultUser() { return json{{"name", ""}}; }

bool fitsInt(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX);
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    return i >= INT_MIN && i <= INT_MAX;
  }
  double d = v.get<double>();
  return d >= static_cast<double>(INT_MIN) && d < static_cast<double>(INT_MAX) + 1.0;
}

// Reads a file of the given defaults: absent or not an object -> the defaults, written at once; an
// object that lacks a key, or holds one of another type than its default, gets that key's default
// and is written back. Other keys are kept as read.
json readRecord(GameContext& ctx, const char* file, const json& defaults, const char* unsaved) {
  auto read = getTable(file);
  if (!read || !read->is_object()) {
    saveNotice::save(ctx, defaults, file, unsaved);
    return defaults;
  }
  json record = *read;
  bool repaired = false;
  for (auto& [key, def] : defaults.items()) {
    auto it = record.find(key);
    bool ok = it != record.end() && ((def.is_boolean() && it->is_boolean()) || (def.is_number() && it->is_number()) ||
                                     (def.is_string() && it->is_string()));
    if (ok && it->is_number_float() && !std::isfinite(it->get<double>())) ok = false;
    // A whole-number key (a best) must hold a value a run can reach; anything beyond int would
    // come back as garbage from getBest, so it counts as damaged too.
    if (ok && def.is_number_integer() && !fitsInt(*it)) ok = false;
    if (!ok) {
      record[key] = def;
      repaired = true;
    }
  }
  if (repaired) saveNotice::save(ctx, record, file, unsaved);
  return record;
}

std::string bestKey(int mode) {
  if (mode < 1 || mode > 3) mode = 1;
  return "bestS" + std::to_string(mode);
}

void writeSetting(GameContext& ctx) { saveNotice::save(ctx, state(ctx).setting, kSettingFile, kSettingUnsaved); }

int soundGate(GameContext& ctx, const stage::Sound& s, const stage::PlayOptions& o) {
  if (!getSound(ctx)) return 0;
  if (o.isBg && state(ctx).musicRule && !getMusic(ctx)) return 0;
  return ctx.app().audio().playDirect(s, o);
}
}  // namespace

void load(GameContext& ctx) {
  State& s = state(ctx);
  s.musicRule = false;
  s.setting = readRecord(ctx, kSettingFile, defaultSetting(), kSettingUnsaved);
  s.hooked = &ctx.app();
  s.hooked->audio().setPlayHook(
      [&ctx](const stage::Sound& sound, const stage::PlayOptions& o) { return soundGate(ctx, sound, o); });
  s.user = readRecord(ctx, kUserFile, defaultUser(), kUserUnsaved);
  s.loaded = true;
}

bool loaded(GameContext& ctx) { return state(ctx).loaded; }

int getBest(GameContext& ctx, int mode) {
  const State& s = state(ctx);
  if (!s.loaded) return 0;
  double v = s.setting.value(bestKey(mode), 0.0);
  return static_cast<int>(std::floor(v));
}

void setBest(GameContext& ctx, int value, int mode) {
  State& s = state(ctx);
  if (!s.loaded) return;
  auto key = bestKey(mode);
  double stored = s.setting.value(key, 0.0);
  if (value > stored) s.setting[key] = value;
  writeSetting(ctx);
}

// A switch of the settings file ("isSound", "isMusic"): on until the file is loaded or when absent.
static bool settingSwitch(GameContext& ctx, const char* key) {
  const State& s = state(ctx);
  return s.loaded ? s.setting.value(key, true) : true;
}

static void setSettingSwitch(GameContext& ctx, const char* key, bool on) {
  State& s = state(ctx);
  if (!s.loaded) return;
  s.setting[key] = on;
  writeSetting(ctx);
}

bool getSound(GameContext& ctx) { return settingSwitch(ctx, "isSound"); }
void setSound(GameContext& ctx, bool on) { setSettingSwitch(ctx, "isSound", on); }
bool getMusic(GameContext& ctx) { return settingSwitch(ctx, "isMusic"); }
void setMusic(GameContext& ctx, bool on) { setSettingSwitch(ctx, "isMusic", on); }

std::string getName(GameContext& ctx) {
  const State& s = state(ctx);
  return s.loaded ? s.user.value("name", std::string()) : std::string();
}

void setName(GameContext& ctx, const std::string& name) {
  State& s = state(ctx);
  if (!s.loaded) return;
  s.user["name"] = trim(name);
  saveNotice::save(ctx, s.user, kUserFile, kUserUnsaved);
}

void installMusicRule(GameContext& ctx) { state(ctx).musicRule = true; }

bool musicRuleInstalled(GameContext& ctx) { return state(ctx).musicRule; }

GAME_MODULE(levelData, &load);

}  // namespace updraft::levelData
