// The factory of the game's animated and physical objects: the player sprite in its two looks, the
// wind arrow, the under-effect, the clock pickup of time mode and the anchor, a moving platform whose
// block slides to and fro between two turning points and onto which the player is welded. The module
// keeps no state; each operation builds one object and hands it to the caller, who owns it.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "look/palette.h"
#include "sprites/slide.h"
#include "stage/display.h"
#include "stage/easing.h"
#include "stage/physics.h"
#include "stage/transition.h"

namespace updraft {

class GameContext;

// The player sprite (what the run is doing is the run's, not the sprite's).
class Player : public stage::Sprite {
 public:
  using stage::Sprite::Sprite;
  int look = 1;            // 1 or 2: which of the two player sheets it wears
  stage::WeldJoint joint;  // the weld that holds it on a block (inactive while it flies)
  bool hasJoint() const { return joint.active(); }
};
using PlayerPtr = std::shared_ptr<Player>;

class Anchor;

// The sliding block of an anchor; `name` is "topRect".
class Block : public stage::Rect {
 public:
  using stage::Rect::Rect;
  stage::Point leftStop, rightStop;  // turning points of the block's centre (x, level y)
  double time = 3000;                // milliseconds for 800 units of travel
  stage::Ease easing = stage::Ease::Linear;
  Anchor* anchor = nullptr;  // the anchor that holds it
};
using BlockPtr = std::shared_ptr<Block>;

struct AnchorOptions {
  std::optional<stage::Point> center;  // mirror point of the other end; default (content centre x, y)
  double width = 180;                  // platform width; the block is drawn 5 narrower
  stage::Color color = palette::kCyan;
  bool isCenter = false;         // block starts midway instead of at a random place
  std::optional<double> startX;  // block starts here (an anchor built again from its data)
  bool body = true;              // the block gets its static body
};

struct SlideOptions {
  double time = 3000;  // milliseconds for 800 units of travel
  stage::Ease easing = stage::Ease::Linear;
};

// The clock a block's slide runs on: the app's time less the spans its owner held every slide still
// (the play scene's pause panel freezes every slide with the tweens).
class SlideClock {
 public:
  double now() const;  // milliseconds
  void pause();        // from now on the slide time stands
  void resume();       // and runs on from where it stood
  bool paused() const { return paused_; }

 private:
  double heldMs_ = 0, pausedAt_ = 0;
  bool paused_ = false;
};

// A moving platform: two end circles, the line between them and the sliding block. Its own x, y
// stay 0, so its members' coordinates are those of the group that holds it. The block's place is
// its slide (slide.h) read at the slide time, once a frame while the anchor is shown; so the owner
// can drop the anchor and build it again later from slide(), standing where its slide has taken it
// meanwhile (continueSlide).
class Anchor : public stage::Group {
 public:
  std::shared_ptr<stage::Circle> left, right;
  std::shared_ptr<stage::Line> line;
  BlockPtr block;
  double lineY = 0;                        // the level line y
  int level = 0;                           // level number (set by the play scene)
  int number = 0;                          // position in the play scene's list of platforms + 1 (timed modes)
  const SlideClock* slideClock = nullptr;  // the owner's; the app's clock when null

  // Stores time and easing on the block and starts the endless ping-pong, the first leg toward
  // the right turning point or the left one.
  void startSliding(const SlideOptions& options, bool towardRight);
  // Continues a slide given as data: the block stands where the legs have taken it by now.
  void continueSlide(const Slide& slide);
  // Stops the slide for good: the block stays where it stands (and where it is put by hand).
  void stopSliding();
  // The slide as data now (the running leg, or the block standing still where it is).
  Slide slide() const;
  // Puts the block where its slide has taken it at the slide time now (done once a frame).
  void place();
  // Places the player on the block (centred or by the off-centre rule) and welds it there.
  void add(const PlayerPtr& player, bool centred);
  // Gives the block its static body, or takes it away (an anchor only drawn, nothing lands on it).
  void setBody(bool on);
  // Holds the block's current leg where it stands, and lets it run on.
  void pauseSlide();
  void resumeSlide();
  bool sliding() const { return slide_.moving; }
  bool slidePaused() const { return slide_.held; }
  // Which turning point the running leg goes to (true: R).
  bool legTowardR() const { return slide_.towardR; }
  // Milliseconds left of the running leg.
  double legRemainingMs() const;
  // Block x after `afterMs` more milliseconds of sliding: the running leg and the full legs after it.
  double predictX(double afterMs) const;

 private:
  // Between two frames the block stands where the last frame put it, unless its leg has ended
  // since: then it stands at the turning point it reached.
  void settle();
  // Places the block at every frame from now on, where the tweens write their objects: a tween
  // that moves nothing and ends with the block (it pauses with every tween under a pause panel).
  void keepPlaced();
  double slideNow() const;
  Slide slide_;
  stage::TransitionHandle placer_;
};
using AnchorPtr = std::shared_ptr<Anchor>;

namespace character {

// The player sprite (the module's `new`) in look 1 or 2 (anything else: 1), stopped, on sequence "action2".
PlayerPtr newPlayer(int look = 1);
// The wind arrow, stopped, on its one sequence.
std::shared_ptr<stage::Sprite> newArrow();
// The under-effect, stopped.
std::shared_ptr<stage::Sprite> newUnderEffect();
// The clock pickup inside `group` at (x, y), tinted red-orange, named "clock", with a static sensor
// circle of radius 29 (unless `body` is false).
std::shared_ptr<stage::Image> newClock(stage::Group& group, double x, double y);
std::shared_ptr<stage::Image> newClock(stage::Group* group, double x, double y, bool body);
// An anchor from end point (x, y); not inserted anywhere and not sliding until startSliding().
AnchorPtr newAnchor(double x, double y, const AnchorOptions& options = {});
// Gives a clock back its sensor body, or takes it away (a clock of a level drawn only while a replay passes it).
void setClockBody(const std::shared_ptr<stage::Image>& clock, bool on);
// Module load: gives the context its maker of the player sprite (the loading icon is one).
void load(GameContext& context);

}  // namespace character

}  // namespace updraft
