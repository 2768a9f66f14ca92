// Scroll views: a window over a content group that a finger drags, within limits set by the
// content's size and the paddings; animated scrolls go through the app's transitions.
#include <algorithm>

#include "display_internal.h"
#include "stage/app.h"

namespace stage {

// Scrolls by moving one child group, content_, behind a fixed window. contentPosition() and
// moveContentTo() convert between the content's own x, y and a position counted from the window's
// top left corner. A drag stores finger and content positions at Began, and each Moved sets the
// content from those, clamped to the scroll limits. Programmed scrolls jump or run as a transition
// on content_; a new scroll or drag cancels the running one first, so that two never steer the
// content together.
ScrollView::ScrollView(double width, double height) : w_(width), h_(height) {
  anchorX = anchorY = 0.5;
  content_ = std::make_shared<Group>();
  insert(content_);
  moveContentTo(0, 0);
  setTouchHandler([this](const TouchEvent& e) { return onTouchEvent(e); });
}

Point ScrollView::contentPosition() const { return {content_->x + anchorX * w_, content_->y + anchorY * h_}; }

void ScrollView::moveContentTo(double px, double py) {
  content_->x = px - anchorX * w_;
  content_->y = py - anchorY * h_;
}

double ScrollView::minScrollX() const {
  Bounds b = content_->boundsIn(DisplayObject::Matrix{});
  // With w_ 300, content reaching to 1000 and padding 20, the limit is -720. Content that fits
  // would give a limit above maxScrollX(); the min then makes both equal, which also keeps the
  // clamp's bounds in order.
  return std::min(maxScrollX(), w_ - (std::max(b.xMax, 0.0) + rightPadding));
}

double ScrollView::minScrollY() const {
  Bounds b = content_->boundsIn(DisplayObject::Matrix{});
  return std::min(maxScrollY(), h_ - (std::max(b.yMax, 0.0) + bottomPadding));
}

void ScrollView::scrollToPosition(std::optional<double> x, std::optional<double> y, double timeMs) {
  if (!x && !y) return;
  Point now = contentPosition();
  if (timeMs <= 0 || !hasApp()) {
    if (hasApp()) app().transitions().cancel(content_.get());
    moveContentTo(x.value_or(now.x), y.value_or(now.y));
    return;
  }
  app().transitions().cancel(content_.get());
  TweenParams p;
  // Only the axes asked for are set, converted to the content's own coordinates.
  if (x) p.x = *x - anchorX * w_;
  if (y) p.y = *y - anchorY * h_;
  p.time = timeMs;
  p.easing = Ease::OutQuad;
  app().transitions().to(content_, p);
}

void ScrollView::takeFocus(const TouchEvent& e) {
  if (hasApp()) {
    // The object that followed this finger so far hears that it lost it.
    DisplayObject* prev = app().focus(e.id);
    if (prev && prev != this && prev->touchHandler()) {
      TouchEvent c = e;
      c.phase = TouchPhase::Cancelled;
      c.target = prev;
      // The call goes through a copy, so the handler survives even if it replaces itself
      // meanwhile.
      auto h = prev->touchHandler();
      h(c);
    }
  }
  // A made-up Began takes this point as the start of the drag, so the content does not jump by the
  // distance the finger has already gone.
  TouchEvent b = e;
  b.phase = TouchPhase::Began;
  b.target = this;
  onTouchEvent(b);
}

bool ScrollView::onTouchEvent(const TouchEvent& e) {
  switch (e.phase) {
    case TouchPhase::Began: {
      if (hasApp()) app().transitions().cancel(content_.get());
      dragging_ = true;
      touchId_ = e.id;
      // Local coordinates keep the content under the finger in a scaled view: at scale 2, 20 units
      // of finger travel move it by 10.
      Point l = contentToLocal(e.x, e.y);
      touchStartX_ = l.x;
      touchStartY_ = l.y;
      Point p = contentPosition();
      dragStartX_ = p.x;
      dragStartY_ = p.y;
      if (hasApp()) app().setFocus(this, e.id);
      break;
    }
    case TouchPhase::Moved: {
      if (!dragging_ || e.id != touchId_) return false;
      Point l = contentToLocal(e.x, e.y);
      Point p = contentPosition();
      // Counted from the start of the drag, not from the last move, so travel past a limit does
      // not add up. The limits are read anew each time, as the content may have grown.
      if (!horizontalScrollDisabled) p.x = std::clamp(dragStartX_ + (l.x - touchStartX_), minScrollX(), maxScrollX());
      if (!verticalScrollDisabled) p.y = std::clamp(dragStartY_ + (l.y - touchStartY_), minScrollY(), maxScrollY());
      moveContentTo(p.x, p.y);
      break;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      if (!dragging_ || e.id != touchId_) return false;
      dragging_ = false;
      // The focus may have passed to another object meanwhile, and that one must keep it.
      if (hasApp() && app().focus(e.id) == this) app().setFocus(nullptr, e.id);
      break;
  }
  if (onScroll) {
    auto f = onScroll;  // last: the callback may hand the finger on or remove the view
    f(e.phase, e.x, e.y);
  }
  return true;
}

// Measures the window, not the children as a plain group would, so long content does not enlarge
// the view.
Bounds ScrollView::boundsIn(const Matrix& m) const { return DisplayObject::boundsIn(m); }

Bounds ScrollView::contentBounds() const { return boundsIn(contentMatrix()); }

bool ScrollView::hitInTree(double cx, double cy) const { return DisplayObject::hitInTree(cx, cy); }

bool ScrollView::hitTest(double cx, double cy) const { return DisplayObject::hitTest(cx, cy); }

bool ScrollView::clipRectLocal(Bounds& out) const {
  Point o = originOffset();
  Bounds win{o.x, o.y, o.x + w_, o.y + h_};
  Bounds mask;
  if (Group::clipRectLocal(mask)) {
    win = {std::max(win.xMin, mask.xMin), std::max(win.yMin, mask.yMin), std::min(win.xMax, mask.xMax),
           std::min(win.yMax, mask.yMax)};
    // A mask wholly outside the window would give an inverted box. Window 0..100 and mask 150..200
    // give 150..100, which collapses to zero width at 150.
    if (win.xMax < win.xMin) win.xMax = win.xMin;
    if (win.yMax < win.yMin) win.yMax = win.yMin;
  }
  out = win;
  return true;
}

std::shared_ptr<ScrollView> newScrollView(Group* parent, double x, double y, double w, double h) {
  auto v = std::make_shared<ScrollView>(w, h);
  v->x = x;
  v->y = y;
  if (parent) parent->insert(v);
  return v;
}

}  // namespace stage
