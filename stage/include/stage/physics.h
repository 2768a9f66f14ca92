// A Box2D world for collision detection. Bodies belong to display objects and live in content
// coordinates: at every step each body takes its object's position on screen (so bodies inside a
// scrolling group collide as they look) and its rotation. Bodies are never driven by the solver;
// their owners move them (tweens, code). A weld joint holds one object rigidly at its offset from
// another: after the owners have moved things, the welded object is placed exactly, so it follows
// without lag or drift. Collision events ("began", "ended") are gathered during the step and
// delivered after it, so handlers may remove bodies or objects. Events follow the overlaps as seen
// on screen: welding two bodies neither ends nor begins their contact. A body's shape is measured
// when it is added (a circle's radius and the object's drawn box, in content units; 100 content
// units make one metre of the world, and gravity is in metres per second squared).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stage/display.h"

namespace stage {

enum class BodyType { Static, Dynamic };

struct BodyDef {
  BodyType type = BodyType::Static;
  std::optional<double> radius;  // a circle about the object's centre; otherwise its box
  bool isSensor = false;
  double density = 1, friction = 0.3, bounce = 0;
  bool sleepingAllowed = true;
};

struct Collision {
  std::string phase;  // "began" or "ended"
  DisplayObject* self = nullptr;
  DisplayObject* other = nullptr;  // the other body's object (its name tells what it is)
};
using CollisionHandler = std::function<void(const Collision&)>;

struct JointState;
class WeldJoint {
 public:
  WeldJoint() = default;
  explicit WeldJoint(std::weak_ptr<JointState> s) : state_(std::move(s)) {}
  void remove();  // safe when already gone
  bool active() const;

 private:
  std::weak_ptr<JointState> state_;
};

class Physics {
 public:
  Physics();
  ~Physics();
  void start();
  void pause();
  bool running() const;
  void setGravity(double gx, double gy);

  // Gives obj a body; replaces an earlier one. The handler hears the collisions of this body.
  void addBody(const ObjectPtr& obj, const BodyDef& def, CollisionHandler onCollision = {});
  void removeBody(const DisplayObject* obj);
  bool hasBody(const DisplayObject* obj) const;
  size_t bodyCount() const;
  // Welds `a` to `b` at the anchor point (content coordinates): a keeps its offset from b.
  WeldJoint newWeldJoint(const ObjectPtr& a, const ObjectPtr& b, double anchorX, double anchorY);

  // Main loop: places welded objects (every frame, also while paused) ...
  void applyWelds();
  // ... and, when running, syncs bodies from objects, steps the world by dtMs, delivers events.
  void step(double dtMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace stage
