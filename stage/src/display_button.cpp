// Buttons: a normal and a pressed image centred on the button's x, y. A touch that begins on the
// button takes the touch focus; the button shows pressed while that finger is over it and calls
// onRelease when the finger lifts over it.
#include "stage/app.h"
#include "stage/display.h"

namespace stage {

Button::Button(const std::string& normalImage, const std::string& pressedImage) {
  normal_ = std::make_shared<Image>(normalImage);
  over_ = std::make_shared<Image>(pressedImage.empty() ? normalImage : pressedImage);
  over_->isVisible = false;
  insert(normal_);
  insert(over_);
  setTouchHandler([this](const TouchEvent& e) {
    switch (e.phase) {
      case TouchPhase::Began: {
        if (!isEnabled) return false;
        tracking_ = true;
        touchId_ = e.id;
        setPressed(true);
        if (hasApp()) app().setFocus(this, e.id);
        if (onPress) {
          auto f = onPress;  // the handler may replace onPress or remove the button
          f();
        }
        return true;
      }
      case TouchPhase::Moved:
        if (!tracking_ || e.id != touchId_) return false;
        setPressed(hitTest(e.x, e.y));
        return true;
      case TouchPhase::Ended:
      case TouchPhase::Cancelled: {
        if (!tracking_ || e.id != touchId_) return false;
        bool over = e.phase == TouchPhase::Ended && hitTest(e.x, e.y);
        tracking_ = false;
        setPressed(false);
        if (hasApp() && app().focus(e.id) == this) app().setFocus(nullptr, e.id);
        if (over && isEnabled && onRelease) {
          auto f = onRelease;
          f();  // last: it may remove the button
        }
        return true;
      }
    }
    return false;
  });
}

void Button::setPressed(bool pressed) {
  pressed_ = pressed;
  bool showOver = pressed && over_->loaded();
  normal_->isVisible = !showOver;
  over_->isVisible = showOver;
}

double Button::width() const { return normal_->width(); }
double Button::height() const { return normal_->height(); }

std::shared_ptr<Button> newButton(Group* parent, const std::string& normalImage, const std::string& pressedImage,
                                  double x, double y) {
  auto b = std::make_shared<Button>(normalImage, pressedImage);
  b->x = x;
  b->y = y;
  if (parent) parent->insert(b);
  return b;
}

}  // namespace stage
