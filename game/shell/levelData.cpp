#include "shell/levelData.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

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

json gSetting;
json gUser;
bool gLoaded = false;
bool gMusicRule = false;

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
json readRecord(const char* file, const json& defaults, const char* unsaved) {
  auto read = getTable(file);
  if (!read || !read->is_object()) {
    saveNotice::save(defaults, file, unsaved);
    return defaults;
  }
  json record = *read;
  bool repaired = false;
  for (auto& [key, def] : defaults.items()) {
    auto it = record.find(key);
    bool ok = it != record.end() &&
              ((def.is_boolean() && it->is_boolean()) || (def.is_number() && it->is_number()) ||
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
  if (repaired) saveNotice::save(record, file, unsaved);
  return record;
}

std::string bestKey(int mode) {
  if (mode < 1 || mode > 3) mode = 1;
  return "bestS" + std::to_string(mode);
}

void writeSetting() { saveNotice::save(gSetting, kSettingFile, kSettingUnsaved); }

int soundGate(const stage::Sound& s, const stage::PlayOptions& o) {
  if (!getSound()) return 0;
  if (o.isBg && gMusicRule && !getMusic()) return 0;
  return stage::app().audio().playDirect(s, o);
}
}  // namespace

void load() {
  gMusicRule = false;
  gSetting = readRecord(kSettingFile, defaultSetting(), kSettingUnsaved);
  stage::app().audio().setPlayHook(soundGate);
  gUser = readRecord(kUserFile, defaultUser(), kUserUnsaved);
  gLoaded = true;
}

bool loaded() { return gLoaded; }

int getBest(int mode) {
  if (!gLoaded) return 0;
  double v = gSetting.value(bestKey(mode), 0.0);
  return static_cast<int>(std::floor(v));
}

void setBest(int value, int mode) {
  if (!gLoaded) return;
  auto key = bestKey(mode);
  double stored = gSetting.value(key, 0.0);
  if (value > stored) gSetting[key] = value;
  writeSetting();
}

bool getSound() { return gLoaded ? gSetting.value("isSound", true) : true; }

void setSound(bool on) {
  if (!gLoaded) return;
  gSetting["isSound"] = on;
  writeSetting();
}

bool getMusic() { return gLoaded ? gSetting.value("isMusic", true) : true; }

void setMusic(bool on) {
  if (!gLoaded) return;
  gSetting["isMusic"] = on;
  writeSetting();
}

std::string getName() { return gLoaded ? gUser.value("name", std::string()) : std::string(); }

void setName(const std::string& name) {
  if (!gLoaded) return;
  gUser["name"] = trim(name);
  saveNotice::save(gUser, kUserFile, kUserUnsaved);
}

void installMusicRule() { gMusicRule = true; }

bool musicRuleInstalled() { return gMusicRule; }

void unload() {
  if (stage::hasApp()) stage::app().audio().setPlayHook(nullptr);
  gLoaded = false;
  gMusicRule = false;
  gSetting = json();
  gUser = json();
}

GAME_MODULE(levelData, &load, &unload);

}  // namespace updraft::levelData
