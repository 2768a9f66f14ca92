/*
 * Keeps the rules and numbers of one run without drawing anything: the scene reports each event,
 * and the run changes its state, score, wind and clock. Level data is appended to one flat list,
 * with levelStart_ marking where each level begins, so makeFirstLevel must come before makeLevel.
 * A jump passes through jumped, fallBegins, then landed and welded, or missed and the return.
 * Platforms outlive a game over, so a replay climbs the same levels again.
 */
#include "play/run.h"

#include <cmath>

namespace updraft {

namespace {

constexpr double kMiddleX = 960;  // mirror centre of a level's single platform

// The easings a level from 32 on draws from.
const stage::Ease kEasings[5] = {stage::Ease::Linear, stage::Ease::InOutQuad, stage::Ease::InOutQuart,
                                 stage::Ease::InOutQuint, stage::Ease::InOutSine};

}  // namespace

PlayRun::PlayRun(const ModeRules& rules, stage::Random& rng) : rules_(&rules), rng_(rng) {
  timeLeft_ = rules.timed ? rules.startTenths : 0;
}

// Paused, Intro and Replaying count as not in play; PlayScene::key admits the last two itself when
// the option key is pressed.
bool PlayRun::inPlay() const {
  switch (state_) {
    case RunState::Standing:
    case RunState::Rising:
    case RunState::Falling:
    case RunState::Landed:
    case RunState::Missed:
    case RunState::Returning: return true;
    default: return false;
  }
}

// Gives a half-open index range, first to one past the last, and an empty {0, 0} for a level not
// made. The newest level has no successor in levelStart_, so the end of platforms_ closes it.
std::pair<size_t, size_t> PlayRun::levelPlatforms(int level) const {
  if (level < 1 || level >= static_cast<int>(levelStart_.size())) return {0, 0};
  size_t end = level + 1 < static_cast<int>(levelStart_.size()) ? levelStart_[level + 1] : platforms_.size();
  return {levelStart_[level], end};
}

void PlayRun::makeFirstLevel() {
  PlatformPlan plan;
  plan.laneX = static_cast<float>(rng_.random(300, 620));
  plan.centreX = static_cast<float>(kMiddleX);
  plan.level = 1;
  Travel travel = travelOf(plan.laneX, kMiddleX, kPlatformWidth);
  plan.slide.left = static_cast<float>(travel.left);
  plan.slide.right = static_cast<float>(travel.right);
  plan.slide.from = (travel.left + travel.right) / 2;
  if (rules_->clocks) {
    plan.hasClock = true;
    plan.clockX = static_cast<float>(kMiddleX);
  }
  // Levels count from 1, so slot 0 is filler; slot 1 points at index 0, which holds only while
  // platforms_ is still empty.
  levelStart_.assign(2, 0);
  platforms_.push_back(plan);
  highestLevel_ = 1;
}

bool PlayRun::firstSlideTowardRight() { return rng_.random(0, 1) == 1; }

void PlayRun::addPlatform(int laneMin, int laneMax, double centreX, int level, int travelMs, stage::Ease ease,
                          double now) {
  PlatformPlan plan;
  plan.laneX = static_cast<float>(rng_.random(laneMin, laneMax));
  plan.centreX = static_cast<float>(centreX);
  plan.level = level;
  Travel travel = travelOf(plan.laneX, centreX, kPlatformWidth);
  Slide& s = plan.slide;
  s.left = static_cast<float>(travel.left);
  s.right = static_cast<float>(travel.right);
  s.time = static_cast<float>(travelMs);
  s.easing = ease;
  // Rounding inward keeps the whole-number start within the travel: limits 400.5 and 800.5 give
  // 401 to 800.
  double startX = rng_.random(static_cast<int>(std::ceil(travel.left)), static_cast<int>(std::floor(travel.right)));
  bool towardRight = rng_.random(0, 1) == 1;
  s.start(startX, towardRight, now);
  // Must run before the push, while size() is still the new platform's index. A pair's second
  // platform finds the slot present and leaves the level's start alone.
  if (static_cast<int>(levelStart_.size()) <= level) levelStart_.resize(level + 1, platforms_.size());
  if (rules_->clocks && level % 3 == 0) {
    plan.hasClock = true;
    plan.clockX = static_cast<float>(s.from);
  }
  platforms_.push_back(plan);
}

int PlayRun::makeLevel(double now) {
  int n = highestLevel_ + 1;
  int count = n < 14 ? 1 : rng_.random(1, 2);
  stage::Ease ease;
  if (n <= 6) ease = stage::Ease::Linear;
  else if (n <= 13) ease = stage::Ease::InOutQuad;
  else if (n <= 19) ease = stage::Ease::InOutQuart;
  else if (n <= 31) ease = rng_.random(1, 2) == 1 ? stage::Ease::InOutQuad : stage::Ease::InOutQuart;
  else ease = kEasings[rng_.random(1, 5) - 1];

  if (count == 1) {
    // Below level 14 the mode picks the lane; above, a single platform may stand anywhere.
    bool modeLane = n < 14;
    int lo = modeLane ? rules_->lane4Min : 300, hi = modeLane ? rules_->lane4Max : 620;
    int travel = rng_.random(rules_->travelMin, rules_->travelMax);
    addPlatform(lo, hi, kMiddleX, n, travel, ease, now);
  } else {
    // Two shorter platforms with a gap in the middle; their blocks take longer.
    int travel = rng_.random(rules_->travelMin, rules_->travelMax) + 600;
    // The pair is symmetric: centres 615 and 1305 both lie 345 from the middle, and the second
    // lane range is the first moved by 690.
    addPlatform(320, 370, 615, n, travel, ease, now);
    travel = rng_.random(rules_->travelMin, rules_->travelMax) + 600;
    addPlatform(1010, 1060, 1305, n, travel, ease, now);
  }
  highestLevel_ = n;
  return n;
}

void PlayRun::introStarts() { state_ = RunState::Intro; }

void PlayRun::introEnded() {
  if (state_ == RunState::Intro) state_ = RunState::Standing;
  // An intro may end while paused; without this, resuming would go back to an intro already over.
  if (resumeTo_ == RunState::Intro) resumeTo_ = RunState::Standing;
}

void PlayRun::jumped() { state_ = RunState::Rising; }

void PlayRun::fallBegins() {
  // The check keeps a late call from overwriting a landing or a game over.
  if (state_ == RunState::Rising) state_ = RunState::Falling;
}

std::optional<int> PlayRun::landed(size_t index) {
  // The score rises before setWind reads it, so the seventh landing already brings the wind of row
  // 1.
  level_ += 1;
  score_ += 1;
  if (rules_->timed) platformNumber_ = static_cast<int>(index) + 1;
  state_ = RunState::Landed;
  return setWind();
}

std::optional<int> PlayRun::setWind() {
  int s = score_;
  int row;
  // From 20 on only multiples of 3 draw anew; otherwise the wind stays and nullopt is returned.
  // Score 20 thus keeps 200 from row 2, and 21 draws.
  if (s >= 1 && s <= 6) row = 0;
  else if (s >= 7 && s <= 13) row = 1;
  else if (s >= 14 && s <= 19) row = 2;
  else if (s >= 20 && s % 3 == 0) row = rng_.random(1, 3) - 1;
  else return std::nullopt;
  static const int kWind[3] = {0, -200, 200};
  wind_ = kWind[row];
  return row;
}

double PlayRun::windAngle(int row) {
  static const double kAngle[3] = {0, 90, -90};
  return kAngle[row];
}

bool PlayRun::welded() {
  state_ = RunState::Standing;
  // True when fewer than kLevelsAhead made levels remain above the player, which tells the caller
  // to add one.
  return level_ > highestLevel_ - kLevelsAhead;
}

void PlayRun::missed() { state_ = RunState::Missed; }

void PlayRun::returnStarts() { state_ = RunState::Returning; }

void PlayRun::returned() {
  if (state_ == RunState::Returning) state_ = RunState::Standing;
}

// The score stays, since the panel and the upload still read it; replayStarts clears it.
void PlayRun::gameOver() {
  state_ = RunState::GameOver;
  level_ = 1;
  platformNumber_ = 1;
}

void PlayRun::nameEntry() { state_ = RunState::NameEntry; }

void PlayRun::uploading() { state_ = RunState::Uploading; }

void PlayRun::backToGameOver() { state_ = RunState::GameOver; }

void PlayRun::replayStarts() {
  state_ = RunState::Replaying;
  score_ = 0;
  wind_ = 0;
}

void PlayRun::replayEnded() {
  state_ = RunState::Standing;
  if (rules_->timed) platformNumber_ = 1;
  // Every clock hangs again for the next run.
  for (auto& p : platforms_) p.clockTaken = false;
}

void PlayRun::pause() {
  // A second pause must not store Paused as the state to resume to, or the run could never leave
  // it.
  if (state_ != RunState::Paused) resumeTo_ = state_;
  state_ = RunState::Paused;
}

void PlayRun::resume() {
  if (state_ == RunState::Paused) state_ = resumeTo_;
}

bool PlayRun::tick() {
  timeLeft_ -= 1;
  return timeLeft_ <= 0;
}

}  // namespace updraft
