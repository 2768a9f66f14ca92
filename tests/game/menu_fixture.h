// Fixture of the menu and key-configuration tests: the real game started headless through its
// loading scene into the real `menu` scene. By default a configured key mapping is saved before
// start-up (arrows, "enter" for OK, "m" for option; the desktop back key is "escape"), so the menu
// comes up at once; set `mapping` to "" in the constructor for the first start.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>

#include "harness.h"
#include "panels/control.h"
#include "panels/keyConfig.h"
#include "input/keyControler.h"
#include "menu/menu.h"
#include "shell/context.h"

namespace updraft::test {

inline const char* kSavedMapping =
    R"({"kup":"up","kdown":"down","kleft":"left","kright":"right","kok":"enter","koption":"m"})";

class MenuTest : public GameTest {
 protected:
  std::string mapping = kSavedMapping;  // "keycontroler.json" before start-up; "" for none
  std::string settings;                 // "setting.json" before start-up; "" for the defaults

  void beforeStartUp() override {
    if (!mapping.empty()) writeDoc("keycontroler.json", mapping);
    if (!settings.empty()) writeDoc("setting.json", settings);
  }

  MenuScene* menu() const { return MenuScene::active(ctx()); }

  // The menu reached, its intro over and its key listener attached (500 ms after the show).
  void toReadyMenu() {
    ASSERT_TRUE(toMenu());
    ASSERT_NE(menu(), nullptr);
    advance(600);
    ASSERT_TRUE(menu()->keysAttached());
    app().audio().clearLog();
  }

  void tapKey(const std::string& key) {
    press(key);
    release(key);
  }
  int plays(const std::string& part) const {
    const auto& log = const_cast<MenuTest*>(this)->app().audio().playLog();
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [&](const stage::PlayRecord& r) { return r.path.find(part) != std::string::npos; }));
  }
  int clicks() const { return plays("button"); }

  // Whether the highlight shows and sits on the button (same vertical centre).
  bool highlightedOn(const ButtonPtr& b) const {
    auto* m = menu();
    if (!m || m->choice.image->alpha <= 0 || m->choice.select != b) return false;
    return std::abs(centre(*m->choice.image).y - centre(*b).y) < 0.5;
  }
  bool highlightShown() const { return menu() && menu()->choice.image->alpha > 0; }
  bool pageShown(int p) const { return menu() && menu()->pages.page[p].group->alpha >= 1; }
  std::string helpLine() const { return menu() ? menu()->help->text() : ""; }

  // Where screenshots go: a folder beside the test binary.
  std::string shotPath(const std::string& name) const {
    std::filesystem::create_directories("screenshots");
    return "screenshots/" + name + ".png";
  }
};

}  // namespace updraft::test
