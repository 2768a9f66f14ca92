// The run of the play scene as rules and numbers, apart from anything drawn: what the run is doing,
// the score, the level the player stands on, the wind, the countdown of the timed modes and every
// platform of the climb as data (where it lies, how its block slides, its clock pickup). The play
// scene shows a run and tells it what happened (a jump, the top of the jump, a landing, the end of a
// missed jump); the run answers what that means. It draws its random numbers from the generator it
// is given, in the order the scene has always drawn them, so that a seed gives the same climb.
#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "play/modeRules.h"
#include "sprites/slide.h"
#include "stage/random.h"

namespace updraft {

// What the run is doing.
enum class RunState {
  Intro,      // the field and the world come in; no jump yet
  Standing,   // welded on a block: a press jumps
  Rising,     // on the way up (and the short dead time at the top)
  Falling,    // coming down: a block of the next level may catch the player
  Landed,     // caught by a block, welded onto it a moment later
  Missed,     // the fall ended without a landing: the fall effect shakes the world
  Returning,  // timed modes: the world brings the player back onto its last platform
  GameOver,   // the game-over panel
  NameEntry,  // the keyboard over the game-over panel, for the name of an upload
  Uploading,  // the score on its way to the server
  Replaying,  // the world moves back to level 1 for the next run
  Paused,     // the pause panel is over the run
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

class PlayRun {
 public:
  static constexpr double kPlatformWidth = 180;
  static constexpr int kLevelsAhead = 5;  // levels kept made above the one the player stands on

  PlayRun(const ModeRules& rules, stage::Random& rng);

  const ModeRules& rules() const { return *rules_; }
  RunState state() const { return state_; }
  // Standing, in the air, landing, missing or coming back: the run is being played.
  bool inPlay() const;
  int score() const { return score_; }
  int level() const { return level_; }                    // the level the player stands on (or left)
  int platformNumber() const { return platformNumber_; }  // timed modes: its platform, from 1
  int highestLevel() const { return highestLevel_; }
  int wind() const { return wind_; }          // sideways push of a jump: 0, -200 or 200
  int timeLeft() const { return timeLeft_; }  // tenths of a second
  void setTimeLeft(int tenths) { timeLeft_ = tenths; }

  // Every platform made so far, in the order made, and the range of one level's among them.
  const std::vector<PlatformPlan>& platforms() const { return platforms_; }
  PlatformPlan& platform(size_t index) { return platforms_.at(index); }
  std::pair<size_t, size_t> levelPlatforms(int level) const;  // [first, end)

  // Level 1: one still platform from a random end point, its block in the middle.
  void makeFirstLevel();
  // The first level's block starts sliding when the run is shown: toward its right turning point?
  bool firstSlideTowardRight();
  // One more level above the highest: one platform, or from level 14 on sometimes two with a gap
  // between; easing and travel time by the level and the mode. Its platforms start sliding at
  // slide time `now`. Returns the level made.
  int makeLevel(double now);

  // The steps of a run, as the scene sees them happen.
  void introStarts();
  void introEnded();
  bool canJump() const { return state_ == RunState::Standing; }
  void jumped();
  void fallBegins();  // the dead time at the top of the jump is over
  // Whether a block of `level` catches the falling player.
  bool catches(int level) const { return state_ == RunState::Falling && level == level_ + 1; }
  // A landing on platforms()[index]: one more point and a level up. Returns the wind's new row
  // (0: calm, 1: from the right, 2: from the left) when the wind is set anew.
  std::optional<int> landed(size_t index);
  // The player is welded on the block it landed on: true when a level must be made above.
  bool welded();
  void missed();
  void returnStarts();
  void returned();
  void gameOver();
  void nameEntry();
  void uploading();
  void backToGameOver();  // the keyboard closed without a name, or the upload failed
  void replayStarts();
  void replayEnded();
  void pause();
  void resume();
  // The wind's angle for a row, for the arrows.
  static double windAngle(int row);

  // The countdown: a tenth of a second gone; true when the time is up.
  bool tick();
  void clockPicked() { timeLeft_ += 50; }
  void resetTime() { timeLeft_ = rules_->startTenths; }

 private:
  std::optional<int> setWind();
  void addPlatform(int laneMin, int laneMax, double centreX, int level, int travelMs, stage::Ease ease, double now);

  const ModeRules* rules_;
  stage::Random& rng_;
  RunState state_ = RunState::Intro;
  RunState resumeTo_ = RunState::Intro;
  int score_ = 0, level_ = 1, platformNumber_ = 1, highestLevel_ = 0, wind_ = 0;
  int timeLeft_ = 0;
  std::vector<PlatformPlan> platforms_;
  std::vector<size_t> levelStart_;  // per level: its first platform in platforms_
};

}  // namespace updraft
