// The display tree's core: transforms, bounds, hit testing, visibility, group membership and
// removal, masks, and the plain shapes (rectangles, circles, lines) with their factories.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "display_internal.h"
#include "stage/app.h"
#include "stage/render.h"

namespace stage {
namespace detail {

// Places, measures, hit-tests and removes the objects of a tree in which groups own their children
// through shared pointers and each child points back with a raw parent_. Matrices are built on
// demand from the position, rotation and scale fields and multiplied up the parent chain; nothing
// is cached, so a changed field counts at the next query. A hit test checks the ancestors upward,
// then goes down through the children. Inserting and removing keep children_, parent_ and the
// removed_ marks of the whole subtree in step.
Point invApply(const Matrix& m, double x, double y) {
  double det = m.a * m.d - m.b * m.c;
  if (det == 0 || !std::isfinite(det)) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // The shift is undone first, then the 2x2 part. With scale 2 and tx 10, x = 30 gives px = 20 and
  // 2 * 20 / 4 = 10.
  double px = x - m.tx, py = y - m.ty;
  return {(m.d * px - m.c * py) / det, (-m.b * px + m.a * py) / det};
}

Bounds boxOf(const Matrix& m, double x0, double y0, double x1, double y1) {
  // All four corners are mapped because a rotation can make any of them the extreme one. A 10 x 4
  // box turned by 90 degrees spans -4..0 by 0..10.
  Point p[4] = {m.apply(x0, y0), m.apply(x1, y0), m.apply(x0, y1), m.apply(x1, y1)};
  Bounds b{p[0].x, p[0].y, p[0].x, p[0].y};
  for (int i = 1; i < 4; ++i) {
    b.xMin = std::min(b.xMin, p[i].x);
    b.yMin = std::min(b.yMin, p[i].y);
    b.xMax = std::max(b.xMax, p[i].x);
    b.yMax = std::max(b.yMax, p[i].y);
  }
  return b;
}

std::shared_ptr<Texture> loadTexture(const std::string& path) {
  if (!hasApp() || path.empty()) return nullptr;
  return app().renderer().texture(path);
}

}  // namespace detail

using detail::boxOf;
using detail::mul;

namespace {

Bounds unite(const Bounds& a, const Bounds& b) {
  return {std::min(a.xMin, b.xMin), std::min(a.yMin, b.yMin), std::max(a.xMax, b.xMax), std::max(a.yMax, b.yMax)};
}

}  // namespace

// ---- DisplayObject ----

DisplayObject::~DisplayObject() = default;

DisplayObject::Handlers& DisplayObject::handlers() {
  if (!handlers_) handlers_ = std::make_unique<Handlers>();
  return *handlers_;
}

void DisplayObject::setTouchHandler(TouchHandler h) {
  // Clearing a handler on an object that never had one allocates nothing.
  if (h || handlers_) handlers().touch = std::move(h);
}

void DisplayObject::setTapHandler(TapHandler h) {
  if (h || handlers_) handlers().tap = std::move(h);
}

const TouchHandler& DisplayObject::touchHandler() const {
  static const TouchHandler none;
  return handlers_ ? handlers_->touch : none;
}

const TapHandler& DisplayObject::tapHandler() const {
  static const TapHandler none;
  return handlers_ ? handlers_->tap : none;
}

DisplayObject::Matrix DisplayObject::localMatrix() const {
  double cs = 1, sn = 0;  // most objects are not turned: no sine and cosine for them
  if (rotation != 0) {
    double rad = rotation * M_PI / 180.0;
    cs = std::cos(rad);
    sn = std::sin(rad);
  }
  Matrix m;
  // Scale is applied first, then rotation, then the shift. With rotation 90 and xScale 2, the
  // local point (1, 0) lands at (x, y + 2).
  m.a = cs * xScale;
  m.b = sn * xScale;
  m.c = -sn * yScale;
  m.d = cs * yScale;
  m.tx = x;
  m.ty = y;
  return m;
}

DisplayObject::Matrix DisplayObject::contentMatrix() const {
  Matrix m = localMatrix();
  // Each parent's matrix goes on the left, so a point passes through the object's own transform
  // first and the root's last.
  for (const Group* p = parent_; p; p = p->parent_) m = mul(p->localMatrix(), m);
  return m;
}

Point DisplayObject::localToContent(double lx, double ly) const { return contentMatrix().apply(lx, ly); }

Point DisplayObject::contentToLocal(double cx, double cy) const { return detail::invApply(contentMatrix(), cx, cy); }

Bounds DisplayObject::boundsIn(const Matrix& m) const {
  Point o = originOffset();
  return boxOf(m, o.x, o.y, o.x + width(), o.y + height());
}

Bounds DisplayObject::contentBounds() const { return boundsIn(contentMatrix()); }

bool DisplayObject::hitInTree(double cx, double cy) const {
  if (!takesTouches()) return false;
  Point l = contentToLocal(cx, cy);
  Point o = originOffset();
  // Edges count as inside. A singular matrix makes l NaN, every comparison then fails, and the
  // object is not hit.
  return l.x >= o.x && l.x <= o.x + width() && l.y >= o.y && l.y <= o.y + height();
}

bool DisplayObject::hitTest(double cx, double cy) const {
  // Every ancestor must take touches and, when it clips, hold the point inside its clip.
  for (const Group* p = parent_; p; p = p->parent_) {
    if (!p->takesTouches()) return false;
    Bounds clip;
    if (p->clipRectLocal(clip)) {
      Point l = p->contentToLocal(cx, cy);
      if (!clip.contains(l.x, l.y)) return false;
    }
  }
  return hitInTree(cx, cy);
}

bool DisplayObject::visibleOnScreen() const {
  if (removed_) return false;
  const DisplayObject* top = this;
  for (const DisplayObject* o = this; o; o = o->parent_) {
    if (!o->isVisible || o->alpha <= 0) return false;
    top = o;
  }
  // With an app running, only what hangs under its stage is on screen.
  if (hasApp()) return top == app().stagePtr().get();
  return true;
}

double DisplayObject::effectiveAlpha() const {
  double a = 1;
  // Each alpha is clamped before it is multiplied in: 1.5 over a parent of 0.5 gives 0.5, not
  // 0.75.
  for (const DisplayObject* o = this; o; o = o->parent_) a *= std::clamp(o->alpha, 0.0, 1.0);
  return a;
}

void DisplayObject::removeSelf() {
  if (parent_) {
    parent_->remove(this);  // may free this object: nothing below touches it
    return;
  }
  // Without a parent there is no list to leave, so only the marks of this subtree are set.
  Group::setRemovedTree(this, true);
}

void DisplayObject::toFront() {
  if (!parent_) return;
  auto& v = parent_->children_;
  auto it = std::find_if(v.begin(), v.end(), [this](const ObjectPtr& c) { return c.get() == this; });
  // The others keep their order: B of [A, B, C] moves to the end, giving [A, C, B]. The last child
  // is the front one.
  if (it != v.end()) std::rotate(it, it + 1, v.end());
}

void DisplayObject::toBack() {
  if (!parent_) return;
  auto& v = parent_->children_;
  auto it = std::find_if(v.begin(), v.end(), [this](const ObjectPtr& c) { return c.get() == this; });
  if (it != v.end()) std::rotate(v.begin(), it, it + 1);
}

// ---- Group ----

void Group::setRemovedTree(DisplayObject* o, bool removed) {
  o->removed_ = removed;
  // The kind, not a dynamic_cast: this runs for every glyph of a text that is laid out again.
  if (o->kind() != Kind::Group) return;
  for (auto& c : static_cast<Group*>(o)->children_) setRemovedTree(c.get(), removed);
}

Group::~Group() {
  // A child that is also held elsewhere outlives the group, so its raw parent_ must be cleared and
  // its subtree marked as removed.
  for (auto& c : children_) {
    c->parent_ = nullptr;
    setRemovedTree(c.get(), true);
  }
}

// Takes the child out without marking it removed, which is what a move between groups needs. The
// erase may drop the last reference, so the caller must hold one of its own.
void Group::detach(DisplayObject* child) {
  auto& v = children_;
  auto it = std::find_if(v.begin(), v.end(), [child](const ObjectPtr& c) { return c.get() == child; });
  if (it == v.end()) return;
  child->parent_ = nullptr;
  v.erase(it);
}

void Group::insert(const ObjectPtr& child) { insert(children_.size() + 1, child); }

void Group::insert(size_t index, const ObjectPtr& child) {
  if (!child || child.get() == this) return;
  // A group never goes into its own subtree.
  for (const Group* p = parent_; p; p = p->parent_)
    if (p == child.get()) {
      SDL_Log("display: refused to insert a group into its own child");
      return;
    }
  ObjectPtr keep = child;  // the old parent may hold the last reference
  if (keep->parent_) keep->parent_->detach(keep.get());
  // Clamped after the detach, because a move within one group has just shortened the list.
  // Appending A to [A, B, C] passes index 4, which becomes 2 and gives [B, C, A].
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->parent_ = this;
  if (keep->removed_) setRemovedTree(keep.get(), false);  // re-inserted: alive again
}

void Group::remove(DisplayObject* child) {
  // Searched from the top: what goes is mostly the newest child (removeAll, a text laid out
  // again), so taking a group apart costs time linear in its children, not quadratic.
  auto it =
      std::find_if(children_.rbegin(), children_.rend(), [child](const ObjectPtr& c) { return c.get() == child; });
  if (it == children_.rend()) return;
  ObjectPtr keep = *it;  // keeps the child alive until it is marked
  // A reverse iterator's base() is one element further on, so the iterator is advanced first to
  // make base() point at the child itself.
  children_.erase(std::next(it).base());
  keep->parent_ = nullptr;
  setRemovedTree(keep.get(), true);
}

void Group::removeAll() {
  while (!children_.empty()) remove(children_.back().get());
}

size_t Group::indexOf(const DisplayObject* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return i;
  // The child count stands for "not found", so a caller must compare before using the result as an
  // index.
  return children_.size();
}

Bounds Group::boundsIn(const Matrix& m) const {
  if (children_.empty()) {
    Point o = m.apply(0, 0);
    // An empty group still yields a zero-size box at its origin, and that point widens the bounds
    // of a parent group.
    return {o.x, o.y, o.x, o.y};
  }
  // Starts from the first child rather than from a zero box, so the group's origin is not counted
  // in. Invisible children are measured too.
  Bounds b = children_[0]->boundsIn(mul(m, children_[0]->localMatrix()));
  for (size_t i = 1; i < children_.size(); ++i)
    b = unite(b, children_[i]->boundsIn(mul(m, children_[i]->localMatrix())));
  return b;
}

// Measured in the group's own space: the children's scales count, its own does not.
double Group::width() const { return boundsIn(Matrix{}).width(); }
double Group::height() const { return boundsIn(Matrix{}).height(); }
Bounds Group::contentBounds() const { return boundsIn(contentMatrix()); }

bool Group::hitInTree(double cx, double cy) const {
  if (!takesTouches()) return false;
  Bounds clip;
  if (clipRectLocal(clip)) {
    Point l = contentToLocal(cx, cy);
    if (!clip.contains(l.x, l.y)) return false;
  }
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if ((*it)->hitInTree(cx, cy)) return true;
  return false;
}

bool Group::hitTest(double cx, double cy) const { return DisplayObject::hitTest(cx, cy); }

void Group::setMask(const std::string& imagePath) {
  // The old mask is dropped before the new one is tried, so after a failed load the group is
  // unclipped instead of keeping the previous clip.
  maskPath_ = imagePath;
  maskLoaded_ = false;
  maskOpaque_ = {};
  // Only the mask's size and opaque rectangle count: it is never drawn, so it gets no texture.
  int w = 0, h = 0;
  if (!hasApp() || imagePath.empty() || !app().renderer().imageSize(imagePath, w, h)) {
    SDL_Log("display: mask image \"%s\" could not load; the group is not clipped", imagePath.c_str());
    return;
  }
  Bounds px = app().renderer().opaqueRect(imagePath);
  double hw = w / 2.0, hh = h / 2.0;
  // Shifts the rectangle so that the mask's centre is its origin. In a 100 x 60 image, an opaque
  // part of 10..90 by 5..55 becomes -40..40 by -25..25.
  maskOpaque_ = {px.xMin - hw, px.yMin - hh, px.xMax - hw, px.yMax - hh};
  maskLoaded_ = true;
}

void Group::clearMask() {
  maskPath_.clear();
  maskLoaded_ = false;
  maskOpaque_ = {};
}

bool Group::clipRectLocal(Bounds& out) const {
  if (!maskLoaded_ || maskPath_.empty()) return false;
  double x0 = maskX + maskScaleX * maskOpaque_.xMin, x1 = maskX + maskScaleX * maskOpaque_.xMax;
  double y0 = maskY + maskScaleY * maskOpaque_.yMin, y1 = maskY + maskScaleY * maskOpaque_.yMax;
  // A negative mask scale swaps the edges, so they are sorted again. With maskX 5, scale -1 and an
  // opaque span of -40..30, the ends 45 and -25 become -25..45.
  out = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  return true;
}

Bounds Group::maskContentBounds() const {
  Bounds clip;
  if (!clipRectLocal(clip)) return contentBounds();
  return boxOf(contentMatrix(), clip.xMin, clip.yMin, clip.xMax, clip.yMax);
}

// ---- Circle ----

Bounds Circle::boundsIn(const Matrix& m) const {
  double r = radius();
  Point o = originOffset();
  Point c = m.apply(o.x + r, o.y + r);
  // Half extents of the mapped ellipse, tighter than a box around mapped corners. A circle of
  // radius 10 turned by 45 degrees stays 10 here, where corners would give about 14.1.
  double ex = r * std::hypot(m.a, m.c), ey = r * std::hypot(m.b, m.d);
  return {c.x - ex, c.y - ey, c.x + ex, c.y + ey};
}

bool Circle::hitInTree(double cx, double cy) const {
  if (!takesTouches()) return false;
  double r = radius();
  Point l = contentToLocal(cx, cy);
  Point o = originOffset();
  double dx = l.x - (o.x + r), dy = l.y - (o.y + r);
  // Compared in local space, so a circle with unequal scales is hit as the ellipse it appears as.
  return dx * dx + dy * dy <= r * r;
}

bool Circle::hitTest(double cx, double cy) const { return DisplayObject::hitTest(cx, cy); }

// ---- Line ----

Line::Line(double x1, double y1, double x2, double y2) : DisplayObject(Kind::Line), dx_(x2 - x1), dy_(y2 - y1) {
  x = x1;
  y = y1;
  strokeWidth = 1;
}

double Line::width() const { return std::fabs(dx_); }
double Line::height() const { return std::fabs(dy_); }
// A line going left or up from its start has a negative offset. From (50, 50) to (20, 80) the
// offset is (-30, 0) and the size 30 x 30.
Point Line::originOffset() const { return {std::min(0.0, dx_), std::min(0.0, dy_)}; }

Bounds Line::boundsIn(const Matrix& m) const {
  // Only the two end points are measured; the stroke's thickness is not included.
  Point a = m.apply(0, 0), b = m.apply(dx_, dy_);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Bounds Line::contentBounds() const { return boundsIn(contentMatrix()); }

bool Line::hitInTree(double cx, double cy) const {
  if (!takesTouches()) return false;
  Point l = contentToLocal(cx, cy);
  if (!std::isfinite(l.x)) return false;
  double len2 = dx_ * dx_ + dy_ * dy_;
  double t = len2 > 0 ? std::clamp((l.x * dx_ + l.y * dy_) / len2, 0.0, 1.0) : 0.0;
  double ex = l.x - t * dx_, ey = l.y - t * dy_;
  // Strokes thinner than 1 are hit as if they were 1 wide, in local units.
  double half = std::max(strokeWidth / 2, 0.5);
  return ex * ex + ey * ey <= half * half;
}

// ---- Factories ----

namespace {
template <class T>
std::shared_ptr<T> placed(Group* parent, std::shared_ptr<T> obj) {
  // Without a parent the new object is in no tree, and the returned pointer is its only owner.
  if (parent) parent->insert(obj);
  return obj;
}
}  // namespace

std::shared_ptr<Group> newGroup(Group* parent) { return placed(parent, std::make_shared<Group>()); }

std::shared_ptr<Rect> newRect(Group* parent, double x, double y, double w, double h) {
  auto r = std::make_shared<Rect>(w, h);
  r->x = x;
  r->y = y;
  return placed(parent, r);
}

std::shared_ptr<Circle> newCircle(Group* parent, double x, double y, double radius) {
  auto c = std::make_shared<Circle>(radius);
  c->x = x;
  c->y = y;
  return placed(parent, c);
}

std::shared_ptr<Line> newLine(Group* parent, double x1, double y1, double x2, double y2) {
  return placed(parent, std::make_shared<Line>(x1, y1, x2, y2));
}

}  // namespace stage
