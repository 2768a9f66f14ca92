// The flow around a run: pause and resume (option key, pause button, back key, focus lost), the
// game-over panel's keys, auto-repeat and touch, replay, the way to the menu and the name entry.
#include <filesystem>

#include "panels/control.h"
#include "play_fixture.h"
#include "panels/keyboard.h"

namespace updraft::test {
namespace {

class FlowTest : public PlayTest {
 protected:
  // Misses a jump and waits for the game-over panel.
  void loseRun() {
    missNext();
    advance(1600);
    ASSERT_TRUE(s().parts().failPanel.shown());
  }
  void key(const std::string& k) {
    press(k);
    release(k);
  }
  void expectPlayingTexts() {
    EXPECT_EQ(s().parts().helpPlay->text(), "PRESS OK UP JUMP");
    EXPECT_EQ(s().parts().helpPause->text(), "PRESS OPTION TO PAUSE");
  }
  // Whether the world stands still (specks and platforms frozen).
  double worldSignature() {
    double sum = 0;
    for (auto& c : s().parts().world->children()) sum += c->x * 3 + c->y + c->alpha;
    for (auto& a : s().anchors()) sum += a->block->x;
    return sum;
  }
};

TEST_F(FlowTest, OptionKeyPausesAndResumeBringsEverythingBack) {
  enter(1);
  key("menu");
  EXPECT_TRUE(control::pauseShown(ctx()));
  EXPECT_EQ(s().run().state(), RunState::Paused);
  EXPECT_FALSE(s().keysListening());
  EXPECT_FALSE(app().physics().running());
  EXPECT_EQ(s().parts().helpPlay->text(), "PRESS RIGHT TO RESUME");
  EXPECT_EQ(s().parts().helpPause->text(), "PRESS LEFT TO BACK");
  advance(50);
  double frozen = worldSignature();
  advance(1000);
  EXPECT_DOUBLE_EQ(worldSignature(), frozen);
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/pause.png"));
  // A jump key while paused reaches the panel, not the scene.
  int jumps = playedCount("jump");
  key("up");
  EXPECT_EQ(playedCount("jump"), jumps);
  key("right");  // resume from the panel
  EXPECT_FALSE(control::pauseShown(ctx()));
  EXPECT_TRUE(s().run().inPlay());
  EXPECT_TRUE(app().physics().running());
  expectPlayingTexts();
  EXPECT_FALSE(s().keysListening());
  advance(300);
  EXPECT_TRUE(s().keysListening());
  advance(100);
  EXPECT_NE(worldSignature(), frozen);
  key("up");
  EXPECT_EQ(playedCount("jump"), jumps + 1);
}

TEST_F(FlowTest, BackKeyTwiceInARowPausesAndResumesEachTime) {
  enter(1);
  for (int round = 0; round < 2; ++round) {
    key("escape");
    EXPECT_TRUE(control::pauseShown(ctx())) << round;
    EXPECT_EQ(s().run().state(), RunState::Paused);
    advance(400);  // past the back lock
    key("escape");
    EXPECT_FALSE(control::pauseShown(ctx())) << round;
    EXPECT_TRUE(s().run().inPlay());
    expectPlayingTexts();
    advance(400);
    EXPECT_TRUE(s().keysListening()) << round;
    // The specks keep falling after the resume.
    double before = worldSignature();
    advance(100);
    EXPECT_NE(worldSignature(), before);
  }
}

TEST_F(FlowTest, PauseButtonAndFocusLossPause) {
  enter(1);
  auto b = s().parts().pauseButton->contentBounds();
  touch((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  EXPECT_TRUE(control::pauseShown(ctx()));
  advance(400);
  key("right");
  advance(400);
  EXPECT_TRUE(s().run().inPlay());
  app().dispatchSystem({"focusLost"});
  EXPECT_TRUE(control::pauseShown(ctx()));
  EXPECT_EQ(s().run().state(), RunState::Paused);
  // Nothing else changes: a second loss while paused keeps the one panel.
  app().dispatchSystem({"applicationSuspend"});
  EXPECT_EQ(s().run().state(), RunState::Paused);
}

TEST_F(FlowTest, TouchOnTheBackgroundJumps) {
  enter(1);
  int jumps = playedCount("jump");
  touch(1800, 900);  // outside the frame's centre part, on the shared background
  EXPECT_EQ(playedCount("jump"), jumps + 1);
  EXPECT_FALSE(s().run().canJump());
}

TEST_F(FlowTest, GameOverStartsWithoutHighlightAndWalksWithAutoRepeat) {
  enter(1);
  loseRun();
  EXPECT_EQ(s().parts().failPanel.chosen, 0);
  EXPECT_FALSE(s().parts().failPanel.choice->isVisible);
  int clicks = playedCount("button");
  key("center");  // OK with nothing chosen does nothing
  EXPECT_EQ(playedCount("button"), clicks);
  EXPECT_TRUE(s().parts().failPanel.shown());
  // Held "kup": menu, then every 300 ms one step up (replay, upload, menu).
  press("up");
  EXPECT_EQ(s().parts().failPanel.chosen, 1);
  EXPECT_TRUE(s().parts().failPanel.choice->isVisible);
  EXPECT_DOUBLE_EQ(s().parts().failPanel.choice->y, s().parts().failPanel.menu->y);
  advance(299);
  EXPECT_EQ(s().parts().failPanel.chosen, 1);
  advance(1);
  EXPECT_EQ(s().parts().failPanel.chosen, 2);
  advance(300);
  EXPECT_EQ(s().parts().failPanel.chosen, 3);
  advance(300);
  EXPECT_EQ(s().parts().failPanel.chosen, 1);
  EXPECT_EQ(playedCount("button"), clicks + 4);
  release("up");
  advance(1000);
  EXPECT_EQ(s().parts().failPanel.chosen, 1);
  // "kdown" from menu wraps to upload.
  key("down");
  EXPECT_EQ(s().parts().failPanel.chosen, 3);
  EXPECT_DOUBLE_EQ(s().parts().failPanel.choice->y, s().parts().failPanel.upload->y);
  // Touching a button hides the highlight.
  auto b = s().parts().failPanel.replay->contentBounds();
  touchPhase(stage::TouchPhase::Began, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  EXPECT_EQ(s().parts().failPanel.chosen, 0);
  EXPECT_FALSE(s().parts().failPanel.choice->isVisible);
  touchPhase(stage::TouchPhase::Ended, (b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  EXPECT_FALSE(s().parts().failPanel.shown());  // released on replay: the replay begins
  EXPECT_EQ(s().run().state(), RunState::Replaying);
}

TEST_F(FlowTest, ReplayMovesTheWorldBackAndPlaysAgain) {
  enter(1);
  landNext();
  landNext();
  advance(600);
  loseRun();
  EXPECT_GT(s().parts().world->y, 0);
  key("right");
  EXPECT_FALSE(s().parts().failPanel.shown());
  EXPECT_FALSE(static_cast<bool>(ctx().backHandler()));  // none while the world moves back
  EXPECT_EQ(s().run().score(), 0);
  EXPECT_EQ(s().parts().scoreText->text(), "00");
  EXPECT_EQ(s().run().wind(), 0);
  expectPlayingTexts();
  key("up");  // no jump while the world moves back
  EXPECT_FALSE(s().run().canJump());
  advance(500);
  EXPECT_DOUBLE_EQ(s().parts().world->y, 0);
  EXPECT_DOUBLE_EQ(s().parts().world->maskY, s().parts().worldMaskY);
  EXPECT_TRUE(s().run().canJump());
  EXPECT_TRUE(s().run().inPlay());
  EXPECT_TRUE(static_cast<bool>(ctx().backHandler()));
  EXPECT_TRUE(app().audio().isChannelPlaying(1) || !levelData::getMusic(ctx()));
  // The same platforms as before: no level was made for the replay.
  EXPECT_EQ(s().run().highestLevel(), 8);
  EXPECT_EQ(s().run().level(), 1);
  landNext();
  EXPECT_EQ(s().run().score(), 1);
  EXPECT_EQ(s().run().highestLevel(), 8);  // 2 is not above 8 - 5
}

// With the panel gone the option key pauses, also while the world still moves back; the replay
// then ends after the resume, with the keys back.
TEST_F(FlowTest, OptionKeyDuringTheReplayPausesAndTheReplayEndsAfterTheResume) {
  enter(1);
  landNext();
  advance(600);
  loseRun();
  key("right");
  advance(100);
  double worldY = s().parts().world->y;
  ASSERT_GT(worldY, 0);
  int buttons = playedCount("button");
  key("menu");
  EXPECT_TRUE(control::pauseShown(ctx()));
  EXPECT_EQ(playedCount("button"), buttons + 1);
  EXPECT_EQ(s().run().state(), RunState::Paused);
  advance(1000);
  EXPECT_DOUBLE_EQ(s().parts().world->y, worldY);  // the world's way back stands too
  key("right");
  EXPECT_FALSE(control::pauseShown(ctx()));
  advance(450);
  EXPECT_DOUBLE_EQ(s().parts().world->y, 0);
  EXPECT_TRUE(s().run().inPlay());
  EXPECT_TRUE(s().run().canJump());
  EXPECT_TRUE(s().keysListening());
  int jumps = playedCount("jump");
  key("up");
  EXPECT_EQ(playedCount("jump"), jumps + 1);
}

TEST_F(FlowTest, LeftKeyAndBackKeyGoToTheMenu) {
  enter(1);
  loseRun();
  key("escape");
  EXPECT_EQ(app().scenes().current(), "menu");
  advance(50);
  EXPECT_EQ(app().scenes().scene("play1"), nullptr);  // removed 10 ms after it was left
  enter(1);
  loseRun();
  key("left");
  EXPECT_EQ(app().scenes().current(), "menu");
}

TEST_F(FlowTest, NameEntryEmptyNameSendsNothingAndBackCancels) {
  enter(1);
  loseRun();
  key("down");  // upload
  key("center");
  EXPECT_EQ(s().run().state(), RunState::NameEntry);
  EXPECT_TRUE(keyboard::isShown(ctx()));
  EXPECT_EQ(s().parts().helpPlay->text(), "");
  EXPECT_EQ(s().parts().helpPause->text(), "");
  EXPECT_FALSE(s().keysListening());
  advance(500);
  std::filesystem::create_directories("/tmp/play_shots");
  EXPECT_TRUE(screenshot("/tmp/play_shots/keyboard.png"));
  // Back closes the keyboard; the panel stays, help lines empty, back handler on go to menu.
  key("escape");
  advance(800);
  EXPECT_FALSE(keyboard::isShown(ctx()));
  EXPECT_TRUE(s().parts().failPanel.shown());
  EXPECT_EQ(s().parts().helpPlay->text(), "");
  EXPECT_TRUE(s().keysListening());
  // Again, and confirm an empty name with the keyboard's OK key: nothing is sent.
  EXPECT_EQ(s().parts().failPanel.chosen, 3);  // the highlight stayed on upload
  key("down");
  EXPECT_EQ(s().parts().failPanel.chosen, 2);
  key("up");
  EXPECT_EQ(s().parts().failPanel.chosen, 3);
  key("center");
  advance(500);
  ASSERT_TRUE(keyboard::isShown(ctx()));
  auto ok = keyboard::keyImage(ctx(), "OK")->contentBounds();
  touch((ok.xMin + ok.xMax) / 2, (ok.yMin + ok.yMax) / 2);
  advance(800);
  EXPECT_FALSE(keyboard::isShown(ctx()));
  EXPECT_EQ(s().run().state(), RunState::GameOver);
  EXPECT_EQ(s().parts().helpPlay->text(), "PRESS RIGHT TO REPLAY");
  EXPECT_EQ(s().parts().helpPause->text(), "PRESS LEFT TO BACK");
  EXPECT_EQ(levelData::getName(ctx()), "");
  EXPECT_TRUE(s().keysListening());
  advance(400);
  key("escape");
  EXPECT_EQ(app().scenes().current(), "menu");
}

}  // namespace
}  // namespace updraft::test
