// Test harness for the game: a fixture that runs the real game headless.
//
//   class MenuTest : public GameTest {};
//   TEST_F(MenuTest, Opens) {
//     ASSERT_TRUE(toMenu());             // load scene done, `menu` is current
//     press("down"); release("down");    // raw key events, as the platform names keys
//     advance(300);                      // virtual milliseconds
//     EXPECT_NE(findText("PLAY"), nullptr);
//   }
//
// Each test gets a fresh headless App (software renderer, dummy audio, virtual clock, random seed
// 1), a temporary document directory removed afterwards, the repository's assets/ as asset root,
// and the game's start-up already run (the `load` scene is current). To put saved files in place
// before start-up, override beforeStartUp() and call writeDoc() there. With `GameTest::windowed`
// set, the App opens a real window of the frame's size on $DISPLAY instead (GL where the X server
// has it), so screenshots show the GL renderer's pictures.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stage/app.h"
#include "shell/context.h"
#include "text/libBmf.h"

namespace updraft::test {

class GameTest : public ::testing::Test {
 public:
  // Every App of this program in a window (see the top of this file).
  static inline bool windowed = false;

 protected:
  void SetUp() override;
  void TearDown() override;

  // Called after the App exists and before the game's start-up (write saved files here).
  virtual void beforeStartUp() {}
  // False: SetUp makes the App but does not run the start-up (call startGame() yourself).
  bool runStartUp = true;
  // Size of the offscreen frame in pixels (set in the constructor; screenshots have this size).
  int frameWidth = 1280, frameHeight = 720;
  void startGame();

  stage::App& app() { return *app_; }
  // The game's context of this test's app (after start-up; a call before it is a fault of the test).
  GameContext& ctx() const {
    EXPECT_NE(ctx_, nullptr) << "the game's context is asked for before start-up";
    return *ctx_;
  }
  const std::string& docDir() const { return docDir_; }

  // Advances the virtual clock by ms milliseconds.
  void advance(double ms);
  // Injects a raw key "down" / "up" event; answers whether a listener handled it.
  bool press(const std::string& key);
  bool release(const std::string& key);
  // A tap at a content point (touch began + ended + tap), and single touch phases.
  void touch(double x, double y);
  void touchPhase(stage::TouchPhase phase, double x, double y);
  // Centre of an object on screen, and a tap there.
  static stage::Point centre(const stage::DisplayObject& o) {
    auto b = o.contentBounds();
    return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
  }
  void touchObject(const stage::DisplayObject& o) {
    auto p = centre(o);
    touch(p.x, p.y);
  }

  // Bitmap texts in the display tree whose text equals `text` (shown ones only unless all = true).
  std::vector<BitmapText*> findTexts(const std::string& text, bool all = false) const;
  BitmapText* findText(const std::string& text, bool all = false) const;
  // Every bitmap text shown now (for messages when an expectation fails).
  std::vector<std::string> shownTexts() const;

  // Writes the frame as a PNG. It is drawn batched and unbatched, and the two pictures are expected
  // to be the same within the renderer's rounding.
  bool screenshot(const std::string& path);
  // A saved file of the document directory: raw text, or decoded JSON (nullopt when missing/invalid).
  // These four first wait for the files the game writes in the background (settleWrites()).
  std::optional<std::string> readDocRaw(const std::string& name) const;
  std::optional<nlohmann::json> readDoc(const std::string& name) const;
  void writeDoc(const std::string& name, const std::string& content) const;
  bool docExists(const std::string& name) const;
  // Waits until every file the game has handed to the background writer has landed.
  void settleWrites() const;

  // Advances in 10 ms steps until the `menu` scene is current (registers a blank `menu` scene
  // first when nobody registered one); answers whether it got there within maxMs.
  bool toMenu(double maxMs = 5000);
  // Advances in steps until the named scene is current; answers whether it got there.
  bool toScene(const std::string& name, double maxMs = 5000);

 private:
  std::unique_ptr<stage::App> app_;
  GameContext* ctx_ = nullptr;  // owned by app_
  std::string docDir_;
  bool started_ = false;
};

}  // namespace updraft::test
