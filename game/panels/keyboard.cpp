#include "panels/keyboard.h"

#include <algorithm>
#include <array>
#include <vector>

#include "input/buttons.h"
#include "input/keyControler.h"
#include "shell/global.h"
#include "shell/globalFunc.h"
#include "shell/registry.h"
#include "text/libBmf.h"

namespace updraft::keyboard {

namespace {

constexpr double kKeyGap = 35;         // space between neighbouring letter keys
constexpr double kRowPitch = 130;      // rows of letters lie 130 apart
constexpr double kRowOffset = 50;      // row i's middle: i * 130 - 50 below the text box
constexpr double kRow4Below = 470;     // row 4's middle below the text box
constexpr double kRow4Side = 730;      // OK and DEL centres left and right of SPACE's
constexpr double kBoxTop = 20;         // text box top below the panel's top
constexpr double kTextInset = 20;      // typed text's left edge inside the box
constexpr double kTextBelowCentre = 15;
constexpr double kSlideMs = 400;
constexpr double kFlashMs = 50;
constexpr double kRepeatMs = 300;
constexpr double kOkCloseMs = 50;

const stage::Color kFocusColour{0, 0.5, 0.1, 0.2};
const stage::Color kPressColour{0.2, 0.2, 0.2, 0.5};

const char* const kRows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
const int kRowLength[5] = {0, 10, 9, 7, 3};

enum Kind { Letter = 1, OkDel = 2, Space = 3 };

struct Key {
  int row = 0, col = 0;
  std::string label;  // the letter, or "OK", "SPACE", "DEL"
  std::shared_ptr<stage::Image> image;
  TextPtr text;
  Kind kind() const { return row < 4 ? Letter : (col == 2 ? Space : OkDel); }
};

bool onKey(const stage::KeyEvent& e);
void layoutFor(const stage::VisibleArea& v);

// The keyboard on the screen stack: on it from show until the slide out has ended, taking keys
// from the end of the slide in until it starts to close.
struct KeyboardScreen : stage::Screen {
  bool key(const stage::KeyEvent& e) override { return onKey(e); }
  void layout(const stage::VisibleArea& v) override { layoutFor(v); }
};

struct State {
  std::shared_ptr<KeyboardScreen> screen = std::make_shared<KeyboardScreen>();
  std::shared_ptr<stage::Group> root, panel, textClip;
  std::shared_ptr<stage::Rect> veil, panelBg;
  TextPtr typed;
  FontPtr font;
  std::array<std::vector<Key>, 5> keys;  // keys[row][col - 1]
  std::array<std::shared_ptr<stage::Image>, 4> highlights;  // index = Kind
  int focusRow = 0, focusCol = 0;
  int active = 0;  // the Kind of the highlight that shows the focus (0: none)
  std::function<void()> onShow, onHide;
  stage::TimerHandle navRepeat, delRepeat, flash, okClose, pressBack;
  stage::TransitionHandle slide;  // the panel's slide in or out
  int delTouchId = -1;  // the touch that holds DEL, -1 when the delete repeat runs by key or not at all
  bool listening = false;
  bool closing = false;  // sliding out: keys no longer type
  double restY = 0, hiddenY = 0;
  double builtBottom = 0, panelHeight = 0;  // the visible bottom the panel was built for, its height
};

State g;

Key* keyAt(int row, int col) {
  if (row < 1 || row > 4 || col < 1 || col > static_cast<int>(g.keys[row].size())) return nullptr;
  return &g.keys[row][col - 1];
}

void setColour(stage::Image& img, const stage::Color& c) { img.setFillColor(c.r, c.g, c.b, c.a); }

// Hides all three highlights. A pending flash end or press-colour return belonged to what was shown
// before, so it is dropped: it must not hide or recolour whatever highlight is shown next.
void hideHighlights() {
  g.flash.cancel();
  g.pressBack.cancel();
  for (int k = 1; k <= 3; ++k)
    if (g.highlights[k]) g.highlights[k]->isVisible = false;
  g.active = 0;
}

// Puts the highlight of the key's kind on the key's centre, in the given colour, and shows it.
stage::Image& highlightOn(const Key& key, const stage::Color& colour) {
  auto& h = *g.highlights[key.kind()];
  auto b = key.image->contentBounds();
  auto p = h.parent()->contentToLocal((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  h.x = p.x;
  h.y = p.y;
  setColour(h, colour);
  h.isVisible = true;
  return h;
}

void clearFocus() {
  g.focusRow = g.focusCol = 0;
  hideHighlights();
}

void focusKey(int row, int col) {
  Key* k = keyAt(row, col);
  if (!k) return;
  g.focusRow = row;
  g.focusCol = col;
  hideHighlights();
  highlightOn(*k, kFocusColour);
  g.active = k->kind();
}

// ---- editing ----

std::string text() { return g.typed ? g.typed->text() : std::string(); }
void setText(const std::string& t) {
  if (g.typed) g.typed->setText(t);
}
void typeChar(char c) {
  std::string t = text();
  if (t.size() + 1 > kMaxTextBytes) return;
  if (c == ' ' && !t.empty() && t.back() == ' ') return;
  setText(t + c);
}
void deleteOne() {
  std::string t = text();
  if (t.empty()) return;
  t.pop_back();
  setText(t);
}

void stopDeleteRepeat() {
  g.delRepeat.cancel();
  g.delRepeat = {};
  if (g.delTouchId >= 0) {
    int id = g.delTouchId;
    g.delTouchId = -1;
    if (stage::hasApp() && g.keys[4].size() == 3 && stage::app().focus(id) == g.keys[4][2].image.get())
      stage::app().setFocus(nullptr, id);
    hideHighlights();
  }
}
void startDeleteRepeat(int touchId) {
  stopDeleteRepeat();
  g.delTouchId = touchId;
  g.delRepeat = g.screen->every(
      kRepeatMs,
      [](int) {
        if (text().empty()) {
          stopDeleteRepeat();
          return;
        }
        deleteOne();
      },
      0);
}
void stopNavRepeat() {
  g.navRepeat.cancel();
  g.navRepeat = {};
}

// ---- listening ----

void startListening() {
  g.screen->holdKeys(false);
  g.listening = true;
}
void stopListening() {
  stopNavRepeat();
  if (g.delTouchId < 0) stopDeleteRepeat();
  g.screen->holdKeys(true);
  g.listening = false;
}

// ---- showing and hiding ----

void setHiddenNow() {
  g.veil->alpha = 0;
  g.panel->alpha = 0;
  g.panel->y = g.hiddenY;
  g.root->isVisible = false;
  g.closing = false;
  g.screen->close();
}

// The panel keeps its keys and stands on the visible area's bottom edge across its whole width.
void layoutFor(const stage::VisibleArea& v) {
  if (!g.panel) return;
  double shift = v.originY + v.height - g.builtBottom;
  double rest = shift, hidden = g.builtBottom + g.panelHeight / 2 - 20 + shift;
  if (!g.slide.active()) g.panel->y = g.panel->y == g.restY ? rest : (g.panel->y == g.hiddenY ? hidden : g.panel->y);
  g.restY = rest;
  g.hiddenY = hidden;
  g.panelBg->x = v.originX + v.width / 2;
  g.panelBg->setSize(v.width, g.panelHeight);
}

// Slides the panel out; at the end hides the keyboard, calls onHide, then empties the text if asked.
void slideOut(bool emptyText) {
  auto& tr = stage::app().transitions();
  tr.cancel(g.panel.get());
  g.closing = true;
  stage::TweenParams p;
  p.y = g.hiddenY;
  p.time = kSlideMs;
  p.easing = stage::Ease::OutQuad;
  p.onComplete = [emptyText] {
    setHiddenNow();
    if (g.onHide) {
      auto f = g.onHide;
      f();
    }
    if (emptyText) setText("");
  };
  g.slide = tr.to(g.panel, p);
}

void closeByOk() {
  g.okClose.cancel();
  clearFocus();
  stopListening();
  slideOut(true);
}

// ---- navigation ----

struct Pos {
  int row, col;
};

Pos move(Pos from, Button dir) {
  int r = from.row, c = from.col;
  if (r == 0) {
    if (dir == Button::Left) return {1, 10};
    if (dir == Button::Right) return {1, 1};
    return {2, 5};  // G
  }
  int n = kRowLength[r];
  if (dir == Button::Left) return {r, c == 1 ? n : c - 1};
  if (dir == Button::Right) return {r, c == n ? 1 : c + 1};
  bool up = dir == Button::Up;
  switch (r) {
    case 1:
      if (up) return {4, c == 1 ? 1 : (c == 10 ? 3 : 2)};
      return {2, c == 10 ? 9 : c};
    case 2:
      if (up) return {1, c};
      return {3, c == 1 ? 1 : std::min(c - 1, 7)};
    case 3:
      if (up) return {2, c + 1};
      return {4, c == 1 ? 1 : (c == 7 ? 3 : 2)};
    case 4: {
      static const int upCol[4] = {0, 1, 4, 7}, downCol[4] = {0, 1, 5, 10};
      return up ? Pos{3, upCol[c]} : Pos{1, downCol[c]};
    }
  }
  return from;
}

void navigate(Button dir) {
  Pos p = move({g.focusRow, g.focusCol}, dir);
  focusKey(p.row, p.col);
}

// The focused key acts (key OK).
void pressFocused() {
  Key* k = keyAt(g.focusRow, g.focusCol);
  if (!k) return;
  auto& h = highlightOn(*k, kPressColour);
  g.active = k->kind();
  g.pressBack.cancel();
  std::weak_ptr<stage::Image> wh = std::static_pointer_cast<stage::Image>(h.shared_from_this());
  g.pressBack = g.screen->after(kFlashMs, [wh] {
    if (auto hl = wh.lock()) setColour(*hl, kFocusColour);
  });
  if (k->row < 4) {
    typeChar(k->label[0]);
  } else if (k->label == "SPACE") {
    typeChar(' ');
  } else if (k->label == "DEL") {
    deleteOne();
    startDeleteRepeat(-1);
  } else {
    closeByOk();
  }
}

bool onKey(const stage::KeyEvent& e) {
  if (phaseOf(e) != KeyPhase::Down || g.navRepeat.active()) {
    stopNavRepeat();
    stopDeleteRepeat();
    return false;
  }
  Button k = keyControler::button(e.keyName);
  if (k == Button::Up || k == Button::Down || k == Button::Left || k == Button::Right) {
    navigate(k);
    g.navRepeat = g.screen->every(kRepeatMs, [k](int) { navigate(k); }, 0);
  } else if (k == Button::Ok) {
    pressFocused();
  }
  return false;
}

// ---- touch ----

void flashOn(const Key& key) {
  highlightOn(key, kPressColour);
  g.flash.cancel();
  Kind kind = key.kind();
  g.flash = g.screen->after(kFlashMs, [kind] {
    if (g.highlights[kind]) g.highlights[kind]->isVisible = false;
  });
}

bool onKeyTouch(int row, int col, const stage::TouchEvent& e) {
  Key* k = keyAt(row, col);
  if (!k) return false;
  bool isDel = row == 4 && col == 3;
  if (e.phase != stage::TouchPhase::Began) {
    if (isDel && e.id == g.delTouchId && (e.phase == stage::TouchPhase::Ended || e.phase == stage::TouchPhase::Cancelled))
      stopDeleteRepeat();
    return true;
  }
  if (g.closing) return true;
  clearFocus();
  if (row < 4) {
    typeChar(k->label[0]);
    flashOn(*k);
  } else if (k->label == "SPACE") {
    typeChar(' ');
    flashOn(*k);
  } else if (isDel) {
    highlightOn(*k, kPressColour);
    deleteOne();
    startDeleteRepeat(e.id);
    // Every later phase of this finger comes to DEL, wherever it goes.
    stage::app().setFocus(k->image.get(), e.id);
  } else {
    highlightOn(*k, kPressColour);
    g.okClose.cancel();
    g.okClose = g.screen->after(kOkCloseMs, [] { closeByOk(); });
  }
  return true;
}

// ---- building ----

TextPtr label(const std::string& s, double size, double base, double space, const std::string& align) {
  TextOptions o;
  o.size = size;
  o.base = base;
  o.space = space;
  o.align = align;
  return libBmf::newText(s, g.font, o);
}

void build() {
  auto& app = stage::app();
  g.font = libBmf::loadFont("script/bitmapfont/arial");
  g.root = stage::newGroup(&app.stage());

  double left = global.screenOriginX, top = global.screenOriginY;
  double W = global.deviceWidth, Hs = global.deviceHeight;
  double B = top + Hs;  // content y of the visible screen's bottom

  g.veil = g.screen->addCover(g.root.get(), {0, 0, 0, 0.1}, 1);

  g.panel = stage::newGroup(g.root.get());
  double H = 0.6 * Hs + 50;
  g.panelBg = stage::newRect(g.panel.get(), left + W / 2, B - H / 2, W, H);
  g.panelBg->setFillColor(0.8, 0.8, 0.8);

  auto box = stage::newImage(g.panel.get(), "script/bitmapfont/key_textbox.png", global.centerX, 0);
  box->y = B - H + kBoxTop + box->height() / 2;
  double boxBottom = box->y + box->height() / 2;

  for (int r = 1; r <= 3; ++r) {
    std::string letters = kRows[r - 1];
    int n = static_cast<int>(letters.size());
    double rowY = boxBottom + r * kRowPitch - kRowOffset;
    for (int c = 1; c <= n; ++c) {
      Key k;
      k.row = r;
      k.col = c;
      k.label = std::string(1, letters[c - 1]);
      k.image = stage::newImage(g.panel.get(), "script/bitmapfont/key1.png", 0, rowY);
      double pitch = k.image->width() + kKeyGap;
      // Key j's centre at pitch * j, the whole row centred on the content area.
      k.image->x = global.centerX + pitch * c - pitch * (n + 1) / 2;
      k.text = label(k.label, 140, 10, 30, "center");
      k.text->setFillColor(0.2, 0.2, 0.2);
      k.text->x = k.image->x;
      k.text->y = k.image->y;
      g.panel->insert(k.text);
      g.keys[r].push_back(k);
    }
  }
  double row4Y = boxBottom + kRow4Below;
  const char* row4[3] = {"OK", "SPACE", "DEL"};
  const char* row4Img[3] = {"script/bitmapfont/keyok.png", "script/bitmapfont/key3.png", "script/bitmapfont/keydel.png"};
  for (int c = 1; c <= 3; ++c) {
    Key k;
    k.row = 4;
    k.col = c;
    k.label = row4[c - 1];
    k.image = stage::newImage(g.panel.get(), row4Img[c - 1], global.centerX + (c - 2) * kRow4Side, row4Y);
    k.image->name = k.label;
    g.keys[4].push_back(k);
  }
  // The row as a whole (OK's left edge to DEL's right edge) is centred, so SPACE moves by a quarter
  // of the difference of the two end keys' widths when they differ.
  double shift = (g.keys[4][2].image->width() - g.keys[4][0].image->width()) / 4;
  for (auto& k : g.keys[4]) k.image->x -= shift;
  for (int r = 1; r <= 4; ++r)
    for (auto& k : g.keys[r]) {
      int row = k.row, col = k.col;
      k.image->name = k.label;
      k.image->setTouchHandler([row, col](const stage::TouchEvent& e) { return onKeyTouch(row, col, e); });
    }

  // The typed text, clipped to the text box.
  g.textClip = stage::newGroup(g.panel.get());
  g.textClip->x = box->x;
  g.textClip->y = box->y;
  g.textClip->setMask("script/bitmapfont/key_textbox.png");
  g.typed = label("", 160, 3, 10, "left");
  g.typed->setFillColor(0, 0, 0);
  g.typed->setAnchor(0, 0.5);
  g.typed->x = -box->width() / 2 + kTextInset;
  g.typed->y = kTextBelowCentre;
  g.textClip->insert(g.typed);

  const char* hl[4] = {nullptr, "script/bitmapfont/overkey1.png", "script/bitmapfont/overkey2.png",
                       "script/bitmapfont/overkey3.png"};
  for (int k = 1; k <= 3; ++k) {
    g.highlights[k] = stage::newImage(g.root.get(), hl[k]);
    g.highlights[k]->isVisible = false;
  }

  g.restY = 0;
  g.hiddenY = B + H / 2 - 20;
  g.builtBottom = B;
  g.panelHeight = H;
  g.screen->setGroup(g.root, false);
  setHiddenNow();
}

}  // namespace

void load() {
  g = State{};
  build();
}

void unload() {
  g.screen->close();
  if (g.root) g.root->removeSelf();
  g = State{};
}

void show(const Options& options) {
  if (!g.root) return;
  g.onShow = options.onShow;
  g.onHide = options.onHide;
  g.screen->setBackHandler(options.onBack ? options.onBack : [] { hide(); });
  g.screen->holdKeys(true);
  stage::app().screens().push(g.screen);
  layoutFor(stage::app().visibleArea());
  if (g.onShow) {
    auto f = g.onShow;
    f();
  }
  g.okClose.cancel();
  clearFocus();
  auto& tr = stage::app().transitions();
  tr.cancel(g.panel.get());
  g.closing = false;
  g.veil->alpha = 1;
  g.panel->alpha = 1;
  g.panel->y = g.hiddenY;
  g.root->isVisible = true;
  stage::TweenParams p;
  p.y = g.restY;
  p.time = kSlideMs;
  p.easing = stage::Ease::InQuad;
  p.onComplete = [] { startListening(); };
  g.slide = g.screen->tween(g.panel, p);
}

void hide(const Options& options) {
  if (!g.root) return;
  g.onShow = options.onShow;
  g.onHide = options.onHide;
  stopListening();
  // A close by OK already sliding out goes on: its end calls the callback just stored and still
  // empties the text.
  if (g.closing && g.slide.active()) return;
  g.okClose.cancel();
  slideOut(false);
}

std::string getText() { return trim(text()); }

bool isShown() { return g.root && g.root->isVisible; }
bool isListening() { return g.listening; }
std::string rawText() { return text(); }
int focusRow() { return g.focusRow; }
int focusCol() { return g.focusCol; }
std::string focusLabel() {
  Key* k = keyAt(g.focusRow, g.focusCol);
  return k ? k->label : std::string();
}

std::shared_ptr<stage::Group> group() { return g.root; }
std::shared_ptr<stage::Group> panel() { return g.panel; }
std::shared_ptr<stage::Rect> veil() { return g.veil; }
std::shared_ptr<BitmapText> textObject() { return g.typed; }
std::shared_ptr<stage::Image> keyImage(int row, int col) {
  Key* k = keyAt(row, col);
  return k ? k->image : nullptr;
}
std::shared_ptr<stage::Image> keyImage(const std::string& label) {
  for (int r = 1; r <= 4; ++r)
    for (auto& k : g.keys[r])
      if (k.label == label) return k.image;
  return nullptr;
}
std::shared_ptr<stage::Image> highlight(int kind) {
  if (kind < 1 || kind > 3) return nullptr;
  return g.highlights[kind];
}
double restY() { return g.restY; }
double hiddenY() { return g.hiddenY; }

GAME_MODULE_UNLOAD(keyboard, &load, &unload);

}  // namespace updraft::keyboard
