// The play scene: one scene class for the three modes, registered as `play1`, `play2` and `play3`.
// The player stands welded on the sliding block of a platform; a press makes it jump straight up,
// drifting with the wind; coming down onto a block of the next level welds it there, scores one and
// scrolls the world down a level. A miss ends the run (classic) or costs time (speed and time mode,
// whose 20-second clock ends the run). Also the run's panels and flow: help lines, pause hooks, the
// game-over panel with its key navigation, replay, return to the menu and the score upload.
// What differs between modes lives in ModeRules (modeRules.h).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "input/buttons.h"
#include "sprites/character.h"
#include "play/modeRules.h"
#include "stage/app.h"
#include "text/libBmf.h"

namespace updraft {

// The game-over panel: a dim veil, the popup, title, score and best texts, three buttons and the
// choice highlight.
struct FailPanel {
  stage::GroupPtr group;
  std::shared_ptr<stage::Rect> bg;
  std::shared_ptr<stage::Image> popup;
  TextPtr title, score, best;
  std::shared_ptr<stage::Button> menu, replay, upload;
  std::vector<std::shared_ptr<stage::Button>> arrButton;  // menu (1), replay (2), upload (3)
  std::shared_ptr<stage::Image> choice;  // highlight over the chosen button
  int count = 0;                         // chosen index, 0 for none
  stage::TimerHandle timer;              // auto-repeat of "kup" / "kdown"
  std::vector<stage::Point> home;        // rest places of the buttons
  bool shown() const { return group && group->alpha >= 1; }
};

// One platform as data: what builds its anchor again (its end point, mirror centre and level), its
// slide, and the clock over it in time mode. Every platform of the climb is kept like this; only
// the levels near the player (and those a replay moves over the screen) are built as objects.
struct PlatformPlan {
  Slide slide;
  float laneX = 0, centreX = 0;  // end point and mirror centre x of the anchor
  float clockX = 0;              // x of its clock
  int level = 0;
  bool hasClock = false, clockTaken = false;
};

class PlayScene : public stage::Scene {
 public:
  enum class State { Intro, Playing, Paused, GameOver, NameEntry, Uploading, Replaying };

  void create(const stage::SceneParams&) override;
  void show(stage::Phase phase, const stage::SceneParams&) override;
  void hide(stage::Phase phase) override;
  void destroy() override;
  bool key(const stage::KeyEvent& e) override;

  // The play scene now shown (null when none); the system-event listener forwards to it.
  static PlayScene* active();

  // Run.
  void jump();                // a press: jumps when standing
  void createAnchor();        // adds one level of platforms above the highest one
  void showFail();            // the game-over step
  // Flow.
  void hideHelp();            // shows both help lines and fades them after 2000 ms
  void showP();               // opens the pause panel
  void hideP();               // closes it (back key)
  void replay();
  void gotoMenu();
  void startUpload();
  // Focus lost or background: pauses a run being played as the option key does.
  void onSystemEvent(const stage::SystemEvent& e);

  const ModeRules& rules() const { return *rules_; }
  State state() const { return state_; }
  int scoreCount() const { return static_cast<int>(score->values.at("count")); }
  int timeCount() const { return static_cast<int>(timecount->values.at("count")); }
  void setTimeCount(int tenths) { timecount->values["count"] = tenths; }
  bool keysListening() const { return takingKeys(); }
  bool countdownRunning() const { return timerPlay.active(); }
  // Levels now awake (near the player), for tests and benchmarks.
  const std::vector<int>& awakeLevels() const { return awakeLevels_; }
  // Every platform made so far, in the order made (an anchor's `i` is its place here + 1).
  const std::vector<PlatformPlan>& platforms() const { return platforms_; }
  // The built anchor of platforms()[index]; null while its level is kept only as data.
  AnchorPtr anchor(size_t index) const;
  // Every built anchor in the order made, those of one level, and every built clock.
  std::vector<AnchorPtr> anchors() const;
  std::vector<AnchorPtr> anchorsOf(int level) const;
  std::vector<std::shared_ptr<stage::Image>> clocks() const;
  // The slide time (the clock the blocks slide on).
  double slideNow() const { return slideClock_.now(); }
  static constexpr int kAwakeBelow = 4, kAwakeAbove = 5;

  // The view's parts (public so tests can look at the game as a player would).
  stage::GroupPtr gBg, gObj, gHelpLayer;
  std::shared_ptr<stage::Rect> over;
  FailPanel gFail;
  TextPtr helpPlay, helpPause;
  int madDong = 0;
  PlayerPtr mainObj;
  int hx = 0;
  TextPtr score, bestScore, timecount;
  std::shared_ptr<stage::Sprite> arrow, arrow1;
  std::vector<std::shared_ptr<stage::Sprite>> unders;
  std::shared_ptr<stage::Image> frameCenter, frameLeft, frameRight;
  std::shared_ptr<stage::Button> btnpause;
  std::vector<stage::Ease> easing;
  stage::TimerHandle timerPlay;  // the running countdown
  stage::TimerHandle timerHelp;  // the pending fade of the help lines
  std::vector<stage::TransitionHandle> helpFades;  // the fades it started
  double dMaskY = 0;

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
  void setWind(int s);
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
  // Levels whose platforms slide, collide and are drawn: those near the player's level. The
  // others are kept only as data (PlatformPlan), so neither a frame's cost nor the memory grows with
  // the levels climbed.
  void keepAwake(int lo, int hi);       // wakes the levels lo..hi
  void sleepOutside(int lo, int hi);    // puts every awake level outside lo..hi back to data
  // The replay draws the levels that the world, moving back, brings onto the screen (without
  // bodies), and drops them again once they have passed (only the few on screen at a time).
  void showPassingLevels();
  void hidePassingLevels();
  // Builds a level's anchors and clocks from their data (with or without bodies), or drops them
  // back to data. Built again, a level stands where its slides have taken it meanwhile.
  void buildLevel(int level, bool bodies);
  void dropLevel(int level);
  std::pair<size_t, size_t> levelPlatforms(int level) const;  // [first, end) in platforms_
  // A built level's objects go just below the player.
  void attachToWorld(const stage::ObjectPtr& obj);
  bool isAwake(int level) const;
  std::shared_ptr<Anchor> makePlatform(int laneMin, int laneMax, double centreX, double y, int n, double time,
                                       stage::Ease ease);
  // Flow steps.
  void panelKey(Button k);
  void moveChoice(int step);
  void showChoice();
  void setHelp(const std::string& play, const std::string& pause);
  void pauseHooksShow();
  void pauseHooksHide();
  void joltStep(int k);
  void playSound(const std::string& key);
  void playMusic();

  const ModeRules* rules_ = &modeRules(1);
  State state_ = State::Intro;
  State beforePause_ = State::Playing;
  // Pending steps of the current jump, cancelled when the run ends under them (time out).
  stage::TimerHandle scrollTimer_, fallStartTimer_, fallEffectTimer_, weldTimer_;
  Anchor* weldAnchor_ = nullptr;  // the block paused by a landing until its weld
  bool shaking_ = false;
  double shakeBaseX_ = 0, shakeBaseY_ = 0;
  bool returning_ = false;
  struct BuiltPlatform {
    size_t index = 0;  // in platforms_
    AnchorPtr anchor;
    std::shared_ptr<stage::Image> clock;  // time mode, on every third level
  };
  std::vector<PlatformPlan> platforms_;
  std::vector<size_t> levelStart_;  // per level: its first platform in platforms_
  std::vector<BuiltPlatform> built_;
  std::vector<int> awakeLevels_;
  std::vector<int> passingLevels_;  // levels drawn during the replay that are not awake
  SlideClock slideClock_;           // stands while the pause panel holds every slide
};

}  // namespace updraft
