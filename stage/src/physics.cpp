// The physics world over Box2D. Every body mirrors a display object: at each step it is moved to
// the object's place on screen (the centre of its box in content coordinates, 100 content units to
// the metre) and turned to its rotation, then the world steps and the contacts it found are handed
// to the bodies' handlers. Bodies hold their objects weakly; a body whose object was removed or
// destroyed goes at the next step. Welds keep the welded object's offset from the other object in
// the welded object's parent coordinates and are applied by placing the object (applyWelds), so it
// follows exactly; a real b2WeldJoint joins the two bodies as well.
#include "stage/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace stage {

namespace {

constexpr double kUnitsPerMetre = 100;
constexpr double kPi = 3.14159265358979323846;

b2Vec2 toWorld(double x, double y) {
  return b2Vec2(static_cast<float>(x / kUnitsPerMetre), static_cast<float>(y / kUnitsPerMetre));
}

// Place of an object for its body: the centre of its own box, in content coordinates, and the
// angle (radians) of its frame on screen.
struct Pose {
  double x = 0, y = 0, angle = 0;
};

Pose poseOf(const DisplayObject& obj) {
  DisplayObject::Matrix m = obj.contentMatrix();
  Point o = obj.originOffset();
  Point c = m.apply(o.x + obj.width() / 2, o.y + obj.height() / 2);
  return {c.x, c.y, std::atan2(m.b, m.a)};
}

}  // namespace

struct BodyRec {
  uint64_t id = 0;
  std::weak_ptr<DisplayObject> obj;
  b2Body* body = nullptr;
  BodyDef def;
  CollisionHandler handler;
  bool placed = false;
  Pose last;
};

struct PhysicsCore;

struct JointState {
  PhysicsCore* owner = nullptr;
  std::weak_ptr<DisplayObject> a, b;
  double offX = 0, offY = 0;  // a's position less b's, in a's parent coordinates, at welding
  double angle0 = 0;          // b's angle in a's parent frame at welding (radians)
  double rotation0 = 0;       // a's rotation at welding (degrees)
  b2Joint* joint = nullptr;   // null when a or b has no body (or it went)
  bool alive = true;
};

struct PhysicsCore : public b2ContactListener, public b2DestructionListener {
  b2World world{b2Vec2(0, 0)};
  bool running = false;
  bool inStep = false;
  uint64_t nextId = 1;
  std::unordered_map<const DisplayObject*, std::unique_ptr<BodyRec>> bodies;
  std::unordered_map<uint64_t, BodyRec*> byId;
  std::vector<std::shared_ptr<JointState>> joints;

  struct Event {
    bool began;
    uint64_t a, b;
  };
  std::vector<Event> events;

  PhysicsCore() {
    world.SetContactListener(this);
    world.SetDestructionListener(this);
  }

  ~PhysicsCore() override {
    for (auto& j : joints) {
      j->alive = false;
      j->joint = nullptr;
      j->owner = nullptr;
    }
  }

  // Contacts: only those found by the world's step are events; contacts that end because a body
  // is destroyed (removal, replacement) are not reported.
  void record(b2Contact* c, bool began) {
    if (!inStep) return;
    auto* ra = reinterpret_cast<BodyRec*>(c->GetFixtureA()->GetBody()->GetUserData().pointer);
    auto* rb = reinterpret_cast<BodyRec*>(c->GetFixtureB()->GetBody()->GetUserData().pointer);
    if (!ra || !rb) return;
    events.push_back({began, ra->id, rb->id});
  }
  void BeginContact(b2Contact* c) override { record(c, true); }
  void EndContact(b2Contact* c) override { record(c, false); }

  // Box2D destroys the joints of a destroyed body; the weld keeps placing its object without it.
  void SayGoodbye(b2Joint* joint) override {
    auto* s = reinterpret_cast<JointState*>(joint->GetUserData().pointer);
    if (s) s->joint = nullptr;
  }
  void SayGoodbye(b2Fixture*) override {}

  void destroyRec(std::unordered_map<const DisplayObject*, std::unique_ptr<BodyRec>>::iterator it) {
    BodyRec* r = it->second.get();
    byId.erase(r->id);
    if (r->body) world.DestroyBody(r->body);
    bodies.erase(it);
  }

  BodyRec* live(const DisplayObject* obj) const {
    auto it = bodies.find(obj);
    if (it == bodies.end()) return nullptr;
    auto o = it->second->obj.lock();
    if (!o || o.get() != obj || o->removed()) return nullptr;
    return it->second.get();
  }

  // Moves a body to its object; answers false when the object is gone.
  bool sync(BodyRec& r) {
    auto obj = r.obj.lock();
    if (!obj || obj->removed()) return false;
    Pose p = poseOf(*obj);
    bool moved = !r.placed || p.x != r.last.x || p.y != r.last.y || p.angle != r.last.angle;
    if (moved) {
      r.body->SetTransform(toWorld(p.x, p.y), static_cast<float>(p.angle));
      r.last = p;
      r.placed = true;
    }
    if (r.body->GetType() == b2_dynamicBody) {
      // Owners move bodies; whatever the solver did last step is forgotten.
      r.body->SetLinearVelocity(b2Vec2(0, 0));
      r.body->SetAngularVelocity(0);
      if (moved) r.body->SetAwake(true);
    }
    return true;
  }

  void removeDeadBodies() {
    for (auto it = bodies.begin(); it != bodies.end();) {
      auto o = it->second->obj.lock();
      if (!o || o->removed()) {
        auto next = std::next(it);
        destroyRec(it);
        it = next;
      } else {
        ++it;
      }
    }
  }

  void dropJoint(JointState& s) {
    if (s.joint) {
      b2Joint* j = s.joint;
      s.joint = nullptr;
      world.DestroyJoint(j);
    }
    s.alive = false;
  }

  void removeJoint(const std::shared_ptr<JointState>& s) {
    dropJoint(*s);
    joints.erase(std::remove(joints.begin(), joints.end(), s), joints.end());
  }

  // Where b stands in a's parent coordinates: its position and its angle (radians).
  static Pose anchorOf(const DisplayObject& a, const DisplayObject& b) {
    if (a.parent() == b.parent()) return {b.x, b.y, b.rotation * kPi / 180.0};
    DisplayObject::Matrix m = b.contentMatrix();
    Point c = m.apply(0, 0);
    double angle = std::atan2(m.b, m.a);
    if (const Group* p = a.parent()) {
      c = p->contentToLocal(c.x, c.y);
      DisplayObject::Matrix pm = p->contentMatrix();
      angle -= std::atan2(pm.b, pm.a);
    }
    return {c.x, c.y, angle};
  }
};

struct Physics::Impl : PhysicsCore {};

Physics::Physics() : impl_(std::make_unique<Impl>()) {}

Physics::~Physics() = default;

void Physics::start() { impl_->running = true; }
void Physics::pause() { impl_->running = false; }
bool Physics::running() const { return impl_->running; }

void Physics::setGravity(double gx, double gy) {
  impl_->world.SetGravity(b2Vec2(static_cast<float>(gx), static_cast<float>(gy)));
}

void Physics::addBody(const ObjectPtr& obj, const BodyDef& def, CollisionHandler onCollision) {
  if (!obj) return;
  Impl& m = *impl_;
  auto old = m.bodies.find(obj.get());
  if (old != m.bodies.end()) m.destroyRec(old);

  auto rec = std::make_unique<BodyRec>();
  rec->id = m.nextId++;
  rec->obj = obj;
  rec->def = def;
  rec->handler = std::move(onCollision);

  Pose p = poseOf(*obj);
  b2BodyDef bd;
  bd.type = def.type == BodyType::Dynamic ? b2_dynamicBody : b2_staticBody;
  bd.position = toWorld(p.x, p.y);
  bd.angle = static_cast<float>(p.angle);
  bd.allowSleep = def.sleepingAllowed;
  bd.awake = true;
  bd.fixedRotation = true;
  bd.userData.pointer = reinterpret_cast<uintptr_t>(rec.get());
  rec->body = m.world.CreateBody(&bd);
  rec->last = p;
  rec->placed = true;

  // The shape is measured now, in content units: a circle of the given radius, or the object's box
  // as it is drawn (its width and height times the scales on the way to the screen).
  b2CircleShape circle;
  b2PolygonShape box;
  b2FixtureDef fd;
  if (def.radius) {
    circle.m_radius = static_cast<float>(std::max(*def.radius, 0.01) / kUnitsPerMetre);
    fd.shape = &circle;
  } else {
    DisplayObject::Matrix cm = obj->contentMatrix();
    double sx = std::hypot(cm.a, cm.b), sy = std::hypot(cm.c, cm.d);
    double hw = std::max(obj->width() * sx / 2, 0.01), hh = std::max(obj->height() * sy / 2, 0.01);
    box.SetAsBox(static_cast<float>(hw / kUnitsPerMetre), static_cast<float>(hh / kUnitsPerMetre));
    fd.shape = &box;
  }
  fd.density = static_cast<float>(def.density);
  fd.friction = static_cast<float>(def.friction);
  fd.restitution = static_cast<float>(def.bounce);
  fd.isSensor = def.isSensor;
  rec->body->CreateFixture(&fd);

  m.byId[rec->id] = rec.get();
  m.bodies[obj.get()] = std::move(rec);
}

void Physics::removeBody(const DisplayObject* obj) {
  auto it = impl_->bodies.find(obj);
  if (it != impl_->bodies.end()) impl_->destroyRec(it);
}

bool Physics::hasBody(const DisplayObject* obj) const { return impl_->live(obj) != nullptr; }

size_t Physics::bodyCount() const { return impl_->bodies.size(); }

WeldJoint Physics::newWeldJoint(const ObjectPtr& a, const ObjectPtr& b, double anchorX, double anchorY) {
  if (!a || !b || a == b) return WeldJoint();
  Impl& m = *impl_;
  auto s = std::make_shared<JointState>();
  s->owner = impl_.get();
  s->a = a;
  s->b = b;
  Pose pb = PhysicsCore::anchorOf(*a, *b);
  s->offX = a->x - pb.x;
  s->offY = a->y - pb.y;
  s->angle0 = pb.angle;
  s->rotation0 = a->rotation;

  BodyRec* ra = m.live(a.get());
  BodyRec* rb = m.live(b.get());
  if (ra && rb) {
    m.sync(*ra);
    m.sync(*rb);
    b2WeldJointDef jd;
    jd.Initialize(ra->body, rb->body, toWorld(anchorX, anchorY));
    // Welded bodies still report their overlaps as they are seen: welding does not end a contact,
    // and removing the weld does not begin one again.
    jd.collideConnected = true;
    jd.userData.pointer = reinterpret_cast<uintptr_t>(s.get());
    s->joint = m.world.CreateJoint(&jd);
  }
  m.joints.push_back(s);
  return WeldJoint(s);
}

void Physics::applyWelds() {
  Impl& m = *impl_;
  // A copy: placing objects runs no user code, but a dead weld is dropped from the list.
  auto list = m.joints;
  for (auto& s : list) {
    auto a = s->a.lock();
    auto b = s->b.lock();
    if (!a || !b || a->removed() || b->removed()) {
      m.removeJoint(s);
      continue;
    }
    Pose pb = PhysicsCore::anchorOf(*a, *b);
    double turn = pb.angle - s->angle0;
    if (turn == 0) {
      a->x = pb.x + s->offX;
      a->y = pb.y + s->offY;
    } else {
      // b has turned since the weld was made: a turns with it about b's position.
      double cs = std::cos(turn), sn = std::sin(turn);
      a->x = pb.x + cs * s->offX - sn * s->offY;
      a->y = pb.y + sn * s->offX + cs * s->offY;
      a->rotation = s->rotation0 + turn * 180.0 / kPi;
    }
  }
}

void Physics::step(double dtMs) {
  Impl& m = *impl_;
  m.removeDeadBodies();
  if (!m.running) return;
  for (auto& [obj, rec] : m.bodies) m.sync(*rec);

  m.events.clear();
  m.inStep = true;
  m.world.Step(static_cast<float>(std::max(dtMs, 0.0) / 1000.0), 8, 3);
  m.inStep = false;

  // Delivered after the step: handlers may add or remove bodies and objects. Each event goes to
  // both bodies' handlers; one whose body or object has gone since is skipped.
  std::vector<PhysicsCore::Event> events;
  events.swap(m.events);
  for (const auto& e : events) {
    for (int side = 0; side < 2; ++side) {
      uint64_t selfId = side == 0 ? e.a : e.b;
      uint64_t otherId = side == 0 ? e.b : e.a;
      auto si = m.byId.find(selfId);
      auto oi = m.byId.find(otherId);
      if (si == m.byId.end() || oi == m.byId.end()) continue;
      if (!si->second->handler) continue;
      auto self = si->second->obj.lock();
      auto other = oi->second->obj.lock();
      if (!self || !other || self->removed() || other->removed()) continue;
      CollisionHandler handler = si->second->handler;  // the handler may replace its own body
      Collision c;
      c.phase = e.began ? "began" : "ended";
      c.self = self.get();
      c.other = other.get();
      handler(c);
    }
  }
}

void WeldJoint::remove() {
  auto s = state_.lock();
  if (!s) return;
  if (s->owner) s->owner->removeJoint(s);
  else s->alive = false;
  state_.reset();
}

bool WeldJoint::active() const {
  auto s = state_.lock();
  return s && s->alive;
}

}  // namespace stage
