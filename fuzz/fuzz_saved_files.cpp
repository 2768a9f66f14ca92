// Fuzzes the saved files the game reads at start: the input's bytes are written as "setting.json",
// "user.json" and "keycontroler.json" and the modules load them as at start-up. Checks that load
// never fails, that the repaired files hold every key with its type, that a second load reads what
// the first one wrote, and that the mapping written back reads the same.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_app.h"
#include "fuzz_check.h"
#include "input/keyControler.h"
#include "shell/globalFunc.h"
#include "shell/levelData.h"

using namespace updraft;

namespace {

struct Saved {
  int best[3];
  bool sound, music;
  std::string name;
  bool operator==(const Saved& o) const {
    return best[0] == o.best[0] && best[1] == o.best[1] && best[2] == o.best[2] && sound == o.sound &&
           music == o.music && name == o.name;
  }
};

Saved current(GameContext& game) {
  return {{levelData::getBest(game, 1), levelData::getBest(game, 2), levelData::getBest(game, 3)},
          levelData::getSound(game),
          levelData::getMusic(game),
          levelData::getName(game)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzapp::app();
  GameContext& game = fuzzapp::freshContext();  // nothing loaded yet, as at a start of the game
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* f : {"setting.json", "user.json", "keycontroler.json"}) fuzzapp::writeDoc(f, bytes);

  levelData::load(game);
  Saved first = current(game);
  auto setting = getTable("setting.json");
  FUZZ_CHECK(setting && setting->is_object());
  for (const char* k : {"isSound", "isMusic"}) FUZZ_CHECK(setting->contains(k) && (*setting)[k].is_boolean());
  for (const char* k : {"bestS1", "bestS2", "bestS3"}) FUZZ_CHECK(setting->contains(k) && (*setting)[k].is_number());
  auto user = getTable("user.json");
  FUZZ_CHECK(user && user->is_object() && user->contains("name") && (*user)["name"].is_string());

  // What the first load kept or repaired reads the same the next time.
  levelData::load(game);
  FUZZ_CHECK(current(game) == first);

  // Writes after a damaged load keep working.
  levelData::setBest(game, first.best[0] < INT_MAX ? first.best[0] + 1 : first.best[0], 1);
  levelData::setName(game, first.name);
  levelData::load(game);
  Saved after = current(game);
  FUZZ_CHECK(after.best[0] >= first.best[0] && after.best[1] == first.best[1]);
  FUZZ_CHECK(after.name == trim(first.name));

  keyControler::load(game);
  if (keyControler::hasMapping(game)) {
    auto m = *keyControler::mapping(game);
    for (auto& k : keyControler::logicalKeys()) {
      const std::string& raw = m.keys.at(k.key);
      std::string hit = keyControler::check(game, raw);
      FUZZ_CHECK(!hit.empty());  // some logical key (the first in set-up order) answers it
    }
    keyControler::saveMapping(game);
    keyControler::load(game);
    FUZZ_CHECK(keyControler::hasMapping(game));
    FUZZ_CHECK(keyControler::mapping(game)->keys == m.keys && keyControler::mapping(game)->isPhone == m.isPhone);
  }
  return 0;
}
