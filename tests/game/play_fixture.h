// A fixture for the play scene's tests: the game started headless up to the menu, the default key
// mapping in place (arrows, "center" for OK, "menu" for option; the desktop back key is "escape"),
// and helpers to enter a mode, to place blocks for a landing or a miss, and to jump.
#pragma once
#include <cmath>
#include <string>

#include "autoplayer.h"
#include "harness.h"
#include "input/keyControler.h"
#include "play/play.h"
#include "shell/context.h"
#include "shell/levelData.h"

namespace updraft::test {

class PlayTest : public GameTest {
 protected:
  static constexpr double kFrame = 1000.0 / 60;

  // A saved key mapping, so the menu opens without the first-start key set-up.
  void beforeStartUp() override {
    writeDoc("keycontroler.json",
             R"({"kup":"up","kdown":"down","kleft":"left","kright":"right","kok":"center","koption":"menu"})");
  }
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_TRUE(toMenu());
    ASSERT_TRUE(keyControler::hasMapping(ctx()));
    keyControler::finishSetUp(ctx());
  }

  // Enters play<mode> and waits for the end of the intro (400 + 500 ms).
  PlayScene& enter(int mode) {
    ctx().mode = mode;
    std::string name = "play" + std::to_string(mode);
    app().scenes().gotoScene(name);
    advance(1000);
    scene_ = dynamic_cast<PlayScene*>(app().scenes().scene(name));
    EXPECT_NE(scene_, nullptr);
    return *scene_;
  }
  PlayScene& s() { return *scene_; }
  const Player& player() { return *scene_->parts().player; }

  // The first anchor of a level.
  AnchorPtr level(int dong) {
    auto on = s().anchorsOf(dong);
    return on.empty() ? nullptr : on.front();
  }

  // Stops a block's sliding for good and puts it at x (tests then move it by hand).
  void hold(Anchor& a, double x) {
    a.stopSliding();
    a.block->x = x;
  }

  // Places every block of the next level so that the player comes down onto it: held 400 units
  // beside the player's x while it rises past the block, brought under it 450 ms into the jump
  // (the player is above the block then) and met about 576 ms into the jump.
  void landNext() {
    int next = s().run().level() + 1;
    double px = player().x;
    for (auto& a : s().anchorsOf(next)) hold(*a, px + 400);
    jumpKey();
    advance(450);
    for (auto& a : s().anchorsOf(next)) a->block->x = px + 0.4 * s().run().wind();
    advance(250);
  }

  // Keeps every block of the next level far away from the player, then jumps.
  void missNext() {
    int next = s().run().level() + 1;
    for (auto& a : s().anchorsOf(next)) hold(*a, player().x > 960 ? a->block->leftStop.x : a->block->rightStop.x);
    jumpKey();
  }

  void jumpKey() {
    press("up");
    release("up");
  }

  // Lets the autoplayer press OK.
  std::function<void()> okPress() {
    return [this] {
      press("center");
      release("center");
    };
  }

  // Last sound played (its file path), "" when none.
  std::string lastSound() const {
    auto& log = const_cast<PlayTest*>(this)->app().audio().playLog();
    return log.empty() ? "" : log.back().path;
  }
  int playedCount(const std::string& file) {
    int n = 0;
    for (auto& r : app().audio().playLog())
      if (r.path.find(file) != std::string::npos) ++n;
    return n;
  }

  PlayScene* scene_ = nullptr;
};

}  // namespace updraft::test
