// The play scene: one scene class for the three modes, registered as `play1`, `play2` and `play3`.
// The player stands welded on the sliding block of a platform; a press makes it jump straight up,
// drifting with the wind; coming down onto a block of the next level welds it there, scores one and
// scrolls the world down a level. A miss ends the run (classic) or costs time (speed and time mode,
// whose 20-second clock ends the run). Also the run's panels and flow: help lines, pause hooks, the
// game-over panel with its key navigation, replay, return to the menu and the score upload.
// What differs between modes lives in ModeRules (modeRules.h); the rules and numbers of a run live
// in PlayRun (run.h), which the scene shows and tells what happened.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "input/buttons.h"
#include "panels/control.h"
#include "sprites/character.h"
#include "play/modeRules.h"
#include "play/run.h"
#include "play/shown.h"
#include "shell/context.h"
#include "stage/app.h"
#include "text/libBmf.h"

namespace updraft {

// The game-over panel: a dim veil, the popup, title, score and best texts, three buttons and the
// highlight of the button chosen by key.
struct FailPanel {
  Shown<stage::Group> group;
  Shown<stage::Rect> veil;
  Shown<stage::Image> popup;
  Shown<BitmapText> title, score, best;
  Shown<stage::Button> menu, replay, upload;
  std::vector<Shown<stage::Button>> buttons;  // menu (1), replay (2), upload (3)
  Shown<stage::Image> choice;                 // highlight over the chosen button
  int chosen = 0;                             // chosen button's number, 0 for none
  stage::TimerHandle keyRepeat;               // auto-repeat of a held up or down key
  std::vector<stage::Point> home;             // rest places of the buttons
  bool shown() const { return group && group->alpha >= 1; }
};

// What the play scene shows. Read-only through parts(), for tests that look at the game as a player
// would.
struct PlayParts {
  Shown<stage::Group> field;      // the frame, the HUD and the wind arrows
  Shown<stage::Group> world;      // the platforms, the player, the specks; scrolls a level per jump
  Shown<stage::Group> helpLayer;  // the help lines, on top
  Shown<stage::Rect> flash;       // the grey flash of the fall effect
  FailPanel failPanel;
  Shown<BitmapText> helpPlay, helpPause;
  Shown<BitmapText> scoreText, bestText, clockText;
  Shown<stage::Sprite> windArrows[2];       // the lower and the upper arrow
  std::vector<Shown<stage::Sprite>> glows;  // the two effects under the frame
  Shown<stage::Image> frameCentre, frameLeft, frameRight;
  Shown<stage::Button> pauseButton;
  Shown<Player> player;
  double worldMaskY = 0;  // the world mask's rest place
};

class PlayScene : public stage::Scene {
 public:
  explicit PlayScene(GameContext& ctx) : ctx_(ctx) {}
  void create(const stage::SceneParams&) override;
  void show(stage::Phase phase, const stage::SceneParams&) override;
  void hide(stage::Phase phase) override;
  void destroy() override;
  bool key(const stage::KeyEvent& e) override;

  // The play scene now shown (null when none); the system-event listener forwards to it.
  static PlayScene* active(GameContext& context);

  // Run.
  void jump();          // a press: jumps when standing
  void addLevel();      // adds one level of platforms above the highest one
  void showGameOver();  // the game-over step
  // Flow.
  void showHelp();    // shows both help lines and fades them after 2000 ms
  void openPause();   // opens the pause panel
  void closePause();  // closes it (back key)
  void replay();
  void gotoMenu();
  void startUpload();
  // Focus lost or background: pauses a run being played as the option key does.
  void onSystemEvent(const stage::SystemEvent& e);

  // The run shown, and what shows it.
  const PlayRun& run() const { return *run_; }
  const PlayParts& parts() const { return parts_; }
  // Sets the time left of a timed run (tenths of a second), as a clock pickup would.
  void setTimeLeft(int tenths) { run_->setTimeLeft(tenths); }
  bool keysListening() const { return takingKeys(); }
  bool countdownRunning() const { return countdown_.active(); }
  // Levels built with bodies (those near the player), for tests and benchmarks.
  const std::vector<int>& nearLevels() const { return nearLevels_; }
  // Every platform made so far, in the order made (an anchor's `number` is its place here + 1).
  const std::vector<PlatformPlan>& platforms() const { return run_->platforms(); }
  // The built anchor of platforms()[index]; null while its level is kept only as data.
  AnchorPtr anchor(size_t index) const;
  // Every built anchor in the order made, those of one level, and every built clock.
  std::vector<AnchorPtr> anchors() const;
  std::vector<AnchorPtr> anchorsOf(int level) const;
  std::vector<std::shared_ptr<stage::Image>> clocks() const;
  // The slide time (the clock the blocks slide on).
  double slideNow() const { return slideClock_.now(); }
  static constexpr int kNearBelow = 4, kNearAbove = 5;

 private:
  // Run steps.
  void buildField();
  void buildFailPanel();
  void startIntro();
  void startSpecks();
  void spawnSpeck();
  void onCollision(const stage::Collision& c);
  void land(Anchor& anchor);
  void pickClock(stage::DisplayObject& clock);
  void ring(double x, double y, const stage::Color& c);
  void turnWindArrows(double angle);
  void fallEffect();
  void burstBits();
  void shakeStep(int k);
  void afterShake();
  void returnToPlatform();
  void startCountdown();
  void tick();
  void timeOut();
  void cancelPendingSteps();
  void resetClockText();
  // Writes the clock text and keeps its last drawn glyph's right edge in place (a trailing space
  // or a character the font lacks takes no room at the right).
  void setClockText(const std::string& text);
  // The small labels of the HUD (SCORE, BEST, and TIME or the mode's name in the clock's bay).
  void buildHudLabels(const stage::Bounds& frame);
  // Levels whose platforms are built, collide and are drawn: those near the player's level. The
  // others are kept only as data (PlatformPlan), so neither a frame's cost nor the memory grows with
  // the levels climbed.
  void buildNear(int lo, int hi);    // builds the levels lo..hi, with bodies
  void dropOutside(int lo, int hi);  // drops every built level outside lo..hi back to data
  // The replay draws the levels that the world, moving back, brings onto the screen (without
  // bodies), and drops them again once they have passed (only the few on screen at a time).
  void showPassingLevels();
  void hidePassingLevels();
  // Builds a level's anchors and clocks from their data (with or without bodies), or drops them
  // back to data. Built again, a level stands where its slides have taken it meanwhile.
  void buildLevel(int level, bool bodies);
  void dropLevel(int level);
  // Builds the anchor (and clock) of a platform the run has just made, sliding from where it says.
  void buildNewPlatform(size_t index);
  // A built level's objects go just below the player.
  void attachToWorld(const stage::ObjectPtr& obj);
  bool isNear(int level) const;
  AnchorOptions anchorLook(const PlatformPlan& plan) const;
  // Flow steps.
  void panelKey(Button k);
  void moveChoice(int step);
  void showChoice();
  void setHelp(const std::string& play, const std::string& pause);
  void pauseHooksShow();
  void pauseHooksHide();
  control::Options pauseHooks();  // both, as the pause panel's options
  void joltStep(int k);
  void playSound(const std::string& key);
  void playMusic();

  GameContext& ctx_;
  std::unique_ptr<PlayRun> run_;
  PlayParts parts_;
  stage::TimerHandle countdown_;                    // the running countdown
  stage::TimerHandle helpFadeTimer_;                // the pending fade of the help lines
  std::vector<stage::TransitionHandle> helpFades_;  // the fades it started
  // Pending steps of the current jump, cancelled when the run ends under them (time out).
  stage::TimerHandle scrollTimer_, fallStartTimer_, fallEffectTimer_, weldTimer_;
  Anchor* weldAnchor_ = nullptr;  // the block paused by a landing until its weld
  double shakeBaseX_ = 0, shakeBaseY_ = 0;
  struct BuiltPlatform {
    size_t index = 0;  // in the run's platforms
    AnchorPtr anchor;
    std::shared_ptr<stage::Image> clock;  // time mode, on every third level
  };
  std::vector<BuiltPlatform> built_;
  std::vector<int> nearLevels_;
  std::vector<int> passingLevels_;  // levels drawn during the replay that are not near
  SlideClock slideClock_;           // stands while the pause panel holds every slide
};

}  // namespace updraft
