// The display tree: groups, images, rectangles, circles, lines, sprites cut from image sheets,
// buttons with a normal and a pressed image, and scroll views. Every object belongs to its parent
// group; removing a group removes its children. Positions are in the parent's coordinates (content
// units), the anchor fractions say which point of the object its x, y is (0.5, 0.5 = centre).
// Groups may clip their children with a mask image, and any object can be drawn additively.
// Touch: an object with a touch handler receives touches that hit it (top-most first, until one
// answers handled); setFocus sends every later phase of that touch to one object.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stage/types.h"

namespace stage {

class Group;
class Texture;

enum class BlendMode : std::uint8_t { Normal, Add };
enum class TouchPhase { Began, Moved, Ended, Cancelled };

struct TouchEvent {
  TouchPhase phase = TouchPhase::Began;
  double x = 0, y = 0;                    // content coordinates now
  double xStart = 0, yStart = 0;          // content coordinates where the touch began
  int id = 0;                             // one id per finger (the mouse is 0)
  class DisplayObject* target = nullptr;  // the object receiving it
};
using TouchHandler = std::function<bool(const TouchEvent&)>;  // answers handled
using TapHandler = std::function<bool(double x, double y)>;

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
 public:
  // What the object is drawn as, so the renderer picks its drawing without trying casts (boxes:
  // rectangles and any other plain object). Fixed when the object is made.
  enum class Kind : std::uint8_t { Box, Group, Image, Sprite, Circle, Line };

  DisplayObject() = default;
  virtual ~DisplayObject();

  // Transform and look; public so that game code and tweens can set them directly. What the
  // renderer reads of every object it draws comes first and together (down to the stroke), so
  // that drawing an object touches as few cache lines as it can; the rest follows.
  double x = 0, y = 0;
  double xScale = 1, yScale = 1;
  double rotation = 0;                  // degrees, clockwise
  double alpha = 1;                     // opacity 0..1, multiplied down the tree
  double anchorX = 0.5, anchorY = 0.5;  // fractions of width and height

 protected:
  // The box's own size, for the kinds that keep one: a rectangle's or an image's, a circle's
  // diameter both ways (the others compute theirs).
  double boxW_ = 0, boxH_ = 0;

 public:
  bool isVisible = true;
  bool isHitTestable = false;  // true: takes touches even while invisible or at alpha 0
  BlendMode blendMode = BlendMode::Normal;

 protected:
  Kind kind_ = Kind::Box;
  bool removed_ = false;

 public:
  double strokeWidth = 0;
  // Fill (tint for images) and stroke. Defaults: white fill, no stroke.
  Color fill;
  Color stroke;
  std::string name;

  Kind kind() const { return kind_; }

  // Size before scaling, in content units (a group: its children's bounding box).
  virtual double width() const { return 0; }
  virtual double height() const { return 0; }
  double contentWidth() const { return contentBounds().width(); }
  double contentHeight() const { return contentBounds().height(); }
  // Axis-aligned box of the object on screen, in content coordinates, with every transform of the
  // object and its ancestors applied (rotated objects give the box around their corners).
  virtual Bounds contentBounds() const;
  Point localToContent(double lx, double ly) const;  // a point of the object's own frame
  Point contentToLocal(double cx, double cy) const;

  Group* parent() const { return parent_; }
  // Detaches from the parent. The object stays alive while someone holds it, but it is dead:
  // tweens, timers' weak refs and physics bodies let go of it.
  void removeSelf();
  bool removed() const { return removed_; }
  void toFront();
  void toBack();

  void setTouchHandler(TouchHandler h);
  void setTapHandler(TapHandler h);
  const TouchHandler& touchHandler() const;
  const TapHandler& tapHandler() const;

  void setFillColor(double r, double g, double b, double a = 1) { fill = {r, g, b, a}; }
  void setStrokeColor(double r, double g, double b, double a = 1) { stroke = {r, g, b, a}; }

  // Whether the point (content coordinates) lies on the object (its rotated box or its circle).
  virtual bool hitTest(double cx, double cy) const;
  // Effective visibility and opacity down from the root.
  bool visibleOnScreen() const;
  double effectiveAlpha() const;

  // The object's transform as a 2x3 matrix mapping its own frame to content coordinates.
  struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // x' = a*x + c*y + tx; y' = b*x + d*y + ty
    Point apply(double px, double py) const { return {a * px + c * py + tx, b * px + d * py + ty}; }
  };
  Matrix localMatrix() const;
  Matrix contentMatrix() const;
  // Top-left corner of the object's own box in its own frame (from the anchor fractions).
  virtual Point originOffset() const { return {-anchorX * width(), -anchorY * height()}; }
  // Axis-aligned box of the object with m (mapping its own frame somewhere) applied.
  virtual Bounds boundsIn(const Matrix& m) const;
  // Whether the point (content coordinates) hits the object or, for a group, one of its children,
  // ignoring the ancestors' visibility and clipping (hitTest adds those).
  virtual bool hitInTree(double cx, double cy) const;
  // Visible (shown and not fully transparent), or hit testable anyway.
  bool takesTouches() const { return (isVisible && alpha > 0) || isHitTestable; }

 protected:
  friend class Group;
  explicit DisplayObject(Kind kind) : kind_(kind) {}
  Group* parent_ = nullptr;

 private:
  // Few objects take touches: their handlers live apart, made when the first one is set.
  struct Handlers {
    TouchHandler touch;
    TapHandler tap;
  };
  std::unique_ptr<Handlers> handlers_;
  Handlers& handlers();  // made on first use
};

using ObjectPtr = std::shared_ptr<DisplayObject>;

class Group : public DisplayObject {
 public:
  Group() : DisplayObject(Kind::Group) { anchorX = anchorY = 0; }
  ~Group() override;
  void insert(const ObjectPtr& child);  // on top; moves it from any other group
  void insert(size_t index, const ObjectPtr& child);
  void remove(DisplayObject* child);  // detaches and marks it (and its tree) removed
  size_t numChildren() const { return children_.size(); }
  const ObjectPtr& child(size_t i) const { return children_.at(i); }
  const std::vector<ObjectPtr>& children() const { return children_; }
  size_t indexOf(const DisplayObject* child) const;  // numChildren() when absent
  void removeAll();

  double width() const override;
  double height() const override;
  Bounds contentBounds() const override;
  bool hitTest(double cx, double cy) const override;      // any visible child hit
  Point originOffset() const override { return {0, 0}; }  // a group's x, y is its origin

  // Mask: children are drawn only where the mask image is opaque. The mask is centred on the
  // group's origin moved by maskX, maskY (group coordinates) and scaled by maskScaleX/Y. The
  // renderer clips to the mask's opaque rectangle. Touches outside the mask miss the children.
  void setMask(const std::string& imagePath);
  void clearMask();
  bool hasMask() const { return !maskPath_.empty(); }
  double maskX = 0, maskY = 0, maskScaleX = 1, maskScaleY = 1;
  Bounds maskContentBounds() const;  // the clip rectangle now, in content coordinates
  const std::string& maskPath() const { return maskPath_; }
  // The rectangle (group frame) that clips the children: the mask's, or a scroll view's window.
  // Answers false when nothing clips.
  virtual bool clipRectLocal(Bounds& out) const;
  Bounds boundsIn(const Matrix& m) const override;
  bool hitInTree(double cx, double cy) const override;

 private:
  friend class DisplayObject;
  // Marks an object and its whole subtree removed (or alive again when re-inserted).
  static void setRemovedTree(DisplayObject* o, bool removed);
  void detach(DisplayObject* child);  // takes the child out without marking it
  // What the renderer reads of every group first (its children, whether a mask clips them).
  std::vector<ObjectPtr> children_;
  bool maskLoaded_ = false;  // false: no mask, or its image could not load; nothing is clipped
  std::string maskPath_;
  Bounds maskOpaque_;  // opaque rectangle of the mask image in its own pixels, centred frame
};

using GroupPtr = std::shared_ptr<Group>;

// A solid or outlined rectangle of width x height.
class Rect : public DisplayObject {
 public:
  Rect(double w, double h) {
    boxW_ = w;
    boxH_ = h;
  }
  double width() const override { return boxW_; }
  double height() const override { return boxH_; }
  void setSize(double w, double h) {
    boxW_ = w;
    boxH_ = h;
  }
};

// A circle of the given radius, anchored at its centre by default.
class Circle final : public DisplayObject {
 public:
  explicit Circle(double radius) : DisplayObject(Kind::Circle) { setRadius(radius); }
  double radius() const { return boxW_ / 2; }  // halving undoes the doubling exactly
  void setRadius(double r) { boxW_ = boxH_ = 2 * r; }
  double width() const override { return boxW_; }
  double height() const override { return boxH_; }
  bool hitTest(double cx, double cy) const override;
  Bounds boundsIn(const Matrix& m) const override;
  bool hitInTree(double cx, double cy) const override;
};

// A straight line from (x1, y1) to (x2, y2) of the object's frame, drawn with stroke and strokeWidth.
// Its x, y is its first point; anchors do not apply.
class Line : public DisplayObject {
 public:
  Line(double x1, double y1, double x2, double y2);
  double x2() const { return dx_; }  // second point, relative to the first
  double y2() const { return dy_; }
  double width() const override;
  double height() const override;
  Point originOffset() const override;
  Bounds contentBounds() const override;
  Bounds boundsIn(const Matrix& m) const override;
  bool hitInTree(double cx, double cy) const override;  // within half the stroke of the segment

 private:
  double dx_, dy_;
};

// One image sheet: a texture cut into frames, counted from 1. Loading the same file twice shares the
// decoded image (textures are cached by path).
class ImageSheet {
 public:
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // Equal frames read row by row from the top left.
  static std::shared_ptr<ImageSheet> grid(const std::string& path, int frameWidth, int frameHeight, int frameCount);
  // Explicit frame rectangles (bitmap font sheets).
  static std::shared_ptr<ImageSheet> frames(const std::string& path, std::vector<Frame> frames);

  const std::string& path() const { return path_; }
  const std::vector<Frame>& frameList() const { return frames_; }
  const Frame& frame(int number) const { return frames_.at(number - 1); }  // number from 1
  int frameCount() const { return static_cast<int>(frames_.size()); }
  const std::shared_ptr<Texture>& texture() const { return tex_; }  // decoded image (null when the file could not load)

 private:
  std::string path_;
  std::vector<Frame> frames_;
  std::shared_ptr<Texture> tex_;
};

// A still image: a whole file, or one frame of a sheet. The file path is relative to the asset root.
class Image : public DisplayObject {
 public:
  explicit Image(const std::string& path);
  Image(std::shared_ptr<ImageSheet> sheet, int frame);
  double width() const override { return boxW_; }
  double height() const override { return boxH_; }
  // Draws the image at another size (content units) than its pixel size.
  void setSize(double w, double h) {
    boxW_ = w;
    boxH_ = h;
  }
  bool loaded() const;
  // A sheet's frame answers its sheet's path: a text makes an image per glyph, and a copy of the
  // path in each would cost an allocation per glyph.
  const std::string& path() const { return sheet_ ? sheet_->path() : path_; }
  const std::shared_ptr<ImageSheet>& sheet() const { return sheet_; }
  int frameNumber() const { return frame_; }
  const std::shared_ptr<Texture>& texture() const { return tex_; }

 private:
  // What the renderer reads first.
  std::shared_ptr<Texture> tex_;
  std::shared_ptr<ImageSheet> sheet_;
  int frame_ = 0;     // 0: the whole file
  std::string path_;  // a whole file's path (empty for a sheet's frame)
};

// A sprite plays named sequences of sheet frames. The frames of a sequence are spread evenly over
// its cycle time and it loops `loopCount` times (0 = for ever). A new sprite is stopped on its
// first sequence. timeScale speeds it up (2 = twice as fast).
class Sprite : public DisplayObject {
 public:
  struct Sequence {
    std::string name;
    std::vector<int> frames;  // frame numbers from 1
    double time = 1000;       // milliseconds a cycle
    int loopCount = 0;
  };
  Sprite(std::shared_ptr<ImageSheet> sheet, std::vector<Sequence> sequences);
  ~Sprite() override;
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;
  void setSequence(const std::string& name);  // goes to its first frame, keeps play state
  void play();
  void pause();
  void setFrame(int indexInSequence);  // from 1
  bool isPlaying() const { return playing_; }
  const std::string& sequence() const;
  int frame() const;       // index within the sequence, from 1
  int sheetFrame() const;  // frame number of the sheet now shown
  double timeScale = 1;
  double width() const override;
  double height() const override;
  const std::shared_ptr<ImageSheet>& sheet() const { return sheet_; }

  // Called by the main loop every frame with the elapsed milliseconds.
  void advance(double dtMs);

 private:
  std::shared_ptr<ImageSheet> sheet_;
  std::vector<Sequence> seqs_;
  size_t current_ = 0;
  double elapsed_ = 0;  // milliseconds into the sequence
  bool playing_ = false;
};

// A button of two images: the normal one, and the pressed one while a touch that began on it is
// held over it. onPress when the touch begins, onRelease when it ends over the button. Its images are
// centred on its x, y.
class Button : public Group {
 public:
  Button(const std::string& normalImage, const std::string& pressedImage);
  std::function<void()> onPress;
  std::function<void()> onRelease;
  void setPressed(bool pressed);  // shows the pressed image (also used for key highlights)
  bool pressed() const { return pressed_; }
  bool isEnabled = true;
  double width() const override;
  double height() const override;

 private:
  std::shared_ptr<Image> normal_, over_;
  bool pressed_ = false;
  bool tracking_ = false;  // a touch began on the button and has not ended
  int touchId_ = 0;
};

// A scroll view: a window of width x height (anchored at its centre) over a content group that the
// player drags. Vertical and horizontal scrolling can each be switched off. The content position is
// the content group's offset (0, 0 at the start; negative when scrolled down or right).
class ScrollView : public Group {
 public:
  ScrollView(double width, double height);
  Group& content() { return *content_; }
  const GroupPtr& contentGroup() const { return content_; }
  void insertContent(const ObjectPtr& obj) { content_->insert(obj); }
  bool horizontalScrollDisabled = false;
  bool verticalScrollDisabled = false;
  double topPadding = 0, bottomPadding = 0, leftPadding = 0, rightPadding = 0;  // insets
  Point contentPosition() const;
  // Moves the content to (x, y) over timeMs (0 = at once), ease-out.
  void scrollToPosition(std::optional<double> x, std::optional<double> y, double timeMs = 0);
  // Limits of the content position along each axis: from the most negative (the content's far edge
  // plus the bottom/right padding at the window's edge) up to the top/left padding (0 by default).
  // Drags stay within them; scrollToPosition goes where it is told.
  double minScrollX() const;
  double minScrollY() const;
  double maxScrollX() const { return leftPadding; }
  double maxScrollY() const { return topPadding; }
  // Hands a touch that a child began to the scroll view (or, from a nested view, to an outer one):
  // from now on the view follows that finger.
  void takeFocus(const TouchEvent& e);
  // Informed of every drag phase (x, y: the finger in content coordinates; the content position is
  // contentPosition()).
  std::function<void(TouchPhase phase, double x, double y)> onScroll;
  double width() const override { return w_; }
  double height() const override { return h_; }
  Point originOffset() const override { return {-anchorX * w_, -anchorY * h_}; }
  Bounds contentBounds() const override;  // the window, not the content
  bool hitTest(double cx, double cy) const override;
  Bounds boundsIn(const Matrix& m) const override;
  bool hitInTree(double cx, double cy) const override;
  bool clipRectLocal(Bounds& out) const override;

 private:
  bool onTouchEvent(const TouchEvent& e);
  void moveContentTo(double px, double py);
  double w_, h_;
  GroupPtr content_;
  double dragStartX_ = 0, dragStartY_ = 0, touchStartX_ = 0, touchStartY_ = 0;
  bool dragging_ = false;
  int touchId_ = 0;
};

// Main loop: advances every live sprite that is playing by dtMs (a registry of weak refs).
void advanceAllSprites(double dtMs);

// Factories: make an object and, when a parent is given, insert it there on top.
std::shared_ptr<Group> newGroup(Group* parent = nullptr);
std::shared_ptr<Rect> newRect(Group* parent, double x, double y, double w, double h);
std::shared_ptr<Circle> newCircle(Group* parent, double x, double y, double radius);
std::shared_ptr<Line> newLine(Group* parent, double x1, double y1, double x2, double y2);
std::shared_ptr<Image> newImage(Group* parent, const std::string& path, double x = 0, double y = 0);
std::shared_ptr<Image> newImage(Group* parent, std::shared_ptr<ImageSheet> sheet, int frame, double x = 0,
                                double y = 0);
std::shared_ptr<Sprite> newSprite(Group* parent, std::shared_ptr<ImageSheet> sheet,
                                  std::vector<Sprite::Sequence> sequences);
std::shared_ptr<Button> newButton(Group* parent, const std::string& normalImage, const std::string& pressedImage,
                                  double x = 0, double y = 0);
std::shared_ptr<ScrollView> newScrollView(Group* parent, double x, double y, double w, double h);

}  // namespace stage
