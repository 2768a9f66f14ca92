// Fixture of the panel, keyboard and network tests: the game started headless, every module loaded
// by the loading step (fonts, sounds, panels, keyboard, banner), the default key mapping in place and
// the key set-up settled, and a blank scene current so that no real screen takes keys or touches.
#pragma once
#include <algorithm>
#include <memory>
#include <string>

#include "harness.h"
#include "input/keyControler.h"
#include "shell/context.h"
#include "shell/load.h"

namespace updraft::test {

// A scene that shows nothing but a touch target over the whole content area, counting its touches.
class TargetScene : public stage::Scene {
 public:
  static inline int touches = 0;
  void create(const stage::SceneParams&) override {
    auto r = stage::newRect(&view(), 960, 540, 1920, 1080);
    r->setFillColor(0.1, 0.3, 0.5);
    r->setTouchHandler([](const stage::TouchEvent& e) {
      if (e.phase == stage::TouchPhase::Began) ++touches;
      return true;
    });
  }
};

class PanelsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (HasFatalFailure()) return;
    TargetScene::touches = 0;
    auto& scenes = app().scenes();
    scenes.registerScene("blank", [] { return std::make_unique<TargetScene>(); });
    scenes.registerScene("blank2", [] { return std::make_unique<TargetScene>(); });
    if (!scenes.has("menu")) scenes.registerScene("menu", [] { return std::make_unique<TargetScene>(); });
    load::loadEverything(ctx());
    keyControler::setMapping(ctx(), keyControler::defaultMapping(), false);
    keyControler::finishSetUp(ctx());
    scenes.gotoScene("blank");
    advance(20);
    app().audio().clearLog();
  }

  // Plays recorded so far whose file name contains `part` ("button", "bg1").
  int plays(const std::string& part) const {
    const auto& log = const_cast<PanelsTest*>(this)->app().audio().playLog();
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [&](const stage::PlayRecord& r) { return r.path.find(part) != std::string::npos; }));
  }
  int clicks() const { return plays("button"); }
  // A press and release of a raw key.
  void tapKey(const std::string& key) {
    press(key);
    release(key);
  }
};

}  // namespace updraft::test
