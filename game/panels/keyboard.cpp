#include "panels/keyboard.h"

#include <algorithm>
#include <array>
#include <vector>

#include "input/buttons.h"
#include "input/keyControler.h"
#include "look/palette.h"
#include "shell/callback.h"
#include "shell/context.h"
#include "shell/globalFunc.h"
#include "shell/registry.h"
#include "text/libBmf.h"

namespace updraft::keyboard {

namespace {

constexpr double kKeyGap = 35;      // space between neighbouring letter keys
constexpr double kRowPitch = 130;   // rows of letters lie 130 apart
constexpr double kRowOffset = 50;   // row i's middle: i * 130 - 50 below the text box
constexpr double kRow4Below = 470;  // row 4's middle below the text box
constexpr double kRow4Side = 730;   // OK and DEL centres left and right of SPACE's
constexpr double kBoxTop = 20;      // text box top below the panel's top
constexpr double kTextInset = 20;   // typed text's left edge inside the box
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
  std::array<std::vector<Key>, 5> keys;                     // keys[row][col - 1]
  std::array<std::shared_ptr<stage::Image>, 4> highlights;  // index = Kind
  int focusRow = 0, focusCol = 0;
  int active = 0;  // the Kind of the highlight that shows the focus (0: none)
  std::function<void()> onShow, onHide;
  stage::TimerHandle navRepeat, delRepeat, flash, okClose, pressBack;
  stage::TransitionHandle slide;  // the panel's slide in or out
  int delTouchId = -1;            // the touch that holds DEL, -1 when the delete repeat runs by key or not at all
  bool listening = false;
  bool closing = false;  // sliding out: keys no longer type
  double restY = 0, hiddenY = 0;
  double builtBottom = 0, panelHeight = 0;  // the visible bottom the panel was built for, its height
};

// The keyboard of this run, kept in the game's context.
State& board() { return context().part<State>(); }

Key* keyAt(int row, int col) {
  if (row < 1 || row > 4 || col < 1 || col > static_cast<int>(board().keys[row].size())) return nullptr;
  return &board().keys[row][col - 1];
}

// Hides all three highlights. A pending flash end or press-colour return belonged to what was shown
// before, so it is dropped: it must not hide or recolour whatever highlight is shown next.
void hideHighlights() {
  board().flash.cancel();
  board().pressBack.cancel();
  for (int k = 1; k <= 3; ++k)
    if (board().highlights[k]) board().highlights[k]->isVisible = false;
  board().active = 0;
}

// Puts the highlight of the key's kind on the key's centre, in the given colour, and shows it.
stage::Image& highlightOn(const Key& key, const stage::Color& colour) {
  auto& h = *board().highlights[key.kind()];
  auto b = key.image->contentBounds();
  auto p = h.parent()->contentToLocal((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  h.x = p.x;
  h.y = p.y;
  palette::paint(h, colour);
  h.isVisible = true;
  return h;
}

void clearFocus() {
  board().focusRow = board().focusCol = 0;
  hideHighlights();
}

void focusKey(int row, int col) {
  Key* k = keyAt(row, col);
  if (!k) return;
  board().focusRow = row;
  board().focusCol = col;
  hideHighlights();
  highlightOn(*k, kFocusColour);
  board().active = k->kind();
}

// ---- editing ----

std::string text() { return board().typed ? board().typed->text() : std::string(); }
void setText(const std::string& t) {
  if (board().typed) board().typed->setText(t);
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
  board().delRepeat.cancel();
  board().delRepeat = {};
  if (board().delTouchId >= 0) {
    int id = board().delTouchId;
    board().delTouchId = -1;
    if (stage::hasApp() && board().keys[4].size() == 3 && stage::app().focus(id) == board().keys[4][2].image.get())
      stage::app().setFocus(nullptr, id);
    hideHighlights();
  }
}
void startDeleteRepeat(int touchId) {
  stopDeleteRepeat();
  board().delTouchId = touchId;
  board().delRepeat = board().screen->every(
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
  board().navRepeat.cancel();
  board().navRepeat = {};
}

// ---- listening ----

void startListening() {
  board().screen->holdKeys(false);
  board().listening = true;
}
void stopListening() {
  stopNavRepeat();
  if (board().delTouchId < 0) stopDeleteRepeat();
  board().screen->holdKeys(true);
  board().listening = false;
}

// ---- showing and hiding ----

void setHiddenNow() {
  board().veil->alpha = 0;
  board().panel->alpha = 0;
  board().panel->y = board().hiddenY;
  board().root->isVisible = false;
  board().closing = false;
  board().screen->close();
}

// The panel keeps its keys and stands on the visible area's bottom edge across its whole width.
void layoutFor(const stage::VisibleArea& v) {
  if (!board().panel) return;
  double shift = v.originY + v.height - board().builtBottom;
  double rest = shift, hidden = board().builtBottom + board().panelHeight / 2 - 20 + shift;
  if (!board().slide.active())
    board().panel->y =
        board().panel->y == board().restY ? rest : (board().panel->y == board().hiddenY ? hidden : board().panel->y);
  board().restY = rest;
  board().hiddenY = hidden;
  board().panelBg->x = v.originX + v.width / 2;
  board().panelBg->setSize(v.width, board().panelHeight);
}

// Slides the panel out; at the end hides the keyboard, calls onHide, then empties the text if asked.
void slideOut(bool emptyText) {
  auto& tr = stage::app().transitions();
  tr.cancel(board().panel.get());
  board().closing = true;
  stage::TweenParams p;
  p.y = board().hiddenY;
  p.time = kSlideMs;
  p.easing = stage::Ease::OutQuad;
  p.onComplete = [emptyText] {
    setHiddenNow();
    callIfSet(board().onHide);
    if (emptyText) setText("");
  };
  board().slide = tr.to(board().panel, p);
}

void closeByOk() {
  board().okClose.cancel();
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
  Pos p = move({board().focusRow, board().focusCol}, dir);
  focusKey(p.row, p.col);
}

// The focused key acts (key OK).
void pressFocused() {
  Key* k = keyAt(board().focusRow, board().focusCol);
  if (!k) return;
  auto& h = highlightOn(*k, kPressColour);
  board().active = k->kind();
  board().pressBack.cancel();
  std::weak_ptr<stage::Image> wh = std::static_pointer_cast<stage::Image>(h.shared_from_this());
  board().pressBack = board().screen->after(kFlashMs, [wh] {
    if (auto hl = wh.lock()) palette::paint(*hl, kFocusColour);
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
  if (phaseOf(e) != KeyPhase::Down || board().navRepeat.active()) {
    stopNavRepeat();
    stopDeleteRepeat();
    return false;
  }
  Button k = keyControler::button(e.keyName);
  if (k == Button::Up || k == Button::Down || k == Button::Left || k == Button::Right) {
    navigate(k);
    board().navRepeat = board().screen->every(
        kRepeatMs, [k](int) { navigate(k); }, 0);
  } else if (k == Button::Ok) {
    pressFocused();
  }
  return false;
}

// ---- touch ----

void flashOn(const Key& key) {
  highlightOn(key, kPressColour);
  board().flash.cancel();
  Kind kind = key.kind();
  board().flash = board().screen->after(kFlashMs, [kind] {
    if (board().highlights[kind]) board().highlights[kind]->isVisible = false;
  });
}

bool onKeyTouch(int row, int col, const stage::TouchEvent& e) {
  Key* k = keyAt(row, col);
  if (!k) return false;
  bool isDel = row == 4 && col == 3;
  if (e.phase != stage::TouchPhase::Began) {
    if (isDel && e.id == board().delTouchId &&
        (e.phase == stage::TouchPhase::Ended || e.phase == stage::TouchPhase::Cancelled))
      stopDeleteRepeat();
    return true;
  }
  if (board().closing) return true;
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
    board().okClose.cancel();
    board().okClose = board().screen->after(kOkCloseMs, [] { closeByOk(); });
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
  return libBmf::newText(s, board().font, o);
}

void build() {
  auto& app = stage::app();
  board().font = libBmf::loadFont("script/bitmapfont/arial");
  board().root = stage::newGroup(&app.stage());

  double left = context().screenOriginX, top = context().screenOriginY;
  double W = context().deviceWidth, Hs = context().deviceHeight;
  double B = top + Hs;  // content y of the visible screen's bottom

  board().veil = board().screen->addCover(board().root.get(), {0, 0, 0, 0.1}, 1);

  board().panel = stage::newGroup(board().root.get());
  double H = 0.6 * Hs + 50;
  board().panelBg = stage::newRect(board().panel.get(), left + W / 2, B - H / 2, W, H);
  board().panelBg->setFillColor(0.8, 0.8, 0.8);

  auto box = stage::newImage(board().panel.get(), "script/bitmapfont/key_textbox.png", context().centerX, 0);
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
      k.image = stage::newImage(board().panel.get(), "script/bitmapfont/key1.png", 0, rowY);
      double pitch = k.image->width() + kKeyGap;
      // Key j's centre at pitch * j, the whole row centred on the content area.
      k.image->x = context().centerX + pitch * c - pitch * (n + 1) / 2;
      k.text = label(k.label, 140, 10, 30, "center");
      k.text->setFillColor(0.2, 0.2, 0.2);
      k.text->x = k.image->x;
      k.text->y = k.image->y;
      board().panel->insert(k.text);
      board().keys[r].push_back(k);
    }
  }
  double row4Y = boxBottom + kRow4Below;
  const char* row4[3] = {"OK", "SPACE", "DEL"};
  const char* row4Img[3] = {"script/bitmapfont/keyok.png", "script/bitmapfont/key3.png",
                            "script/bitmapfont/keydel.png"};
  for (int c = 1; c <= 3; ++c) {
    Key k;
    k.row = 4;
    k.col = c;
    k.label = row4[c - 1];
    k.image = stage::newImage(board().panel.get(), row4Img[c - 1], context().centerX + (c - 2) * kRow4Side, row4Y);
    k.image->name = k.label;
    board().keys[4].push_back(k);
  }
  // The row as a whole (OK's left edge to DEL's right edge) is centred, so SPACE moves by a quarter
  // of the difference of the two end keys' widths when they differ.
  double shift = (board().keys[4][2].image->width() - board().keys[4][0].image->width()) / 4;
  for (auto& k : board().keys[4]) k.image->x -= shift;
  for (int r = 1; r <= 4; ++r)
    for (auto& k : board().keys[r]) {
      int row = k.row, col = k.col;
      k.image->name = k.label;
      k.image->setTouchHandler([row, col](const stage::TouchEvent& e) { return onKeyTouch(row, col, e); });
    }

  // The typed text, clipped to the text box.
  board().textClip = stage::newGroup(board().panel.get());
  board().textClip->x = box->x;
  board().textClip->y = box->y;
  board().textClip->setMask("script/bitmapfont/key_textbox.png");
  board().typed = label("", 160, 3, 10, "left");
  board().typed->setFillColor(0, 0, 0);
  board().typed->setAnchor(0, 0.5);
  board().typed->x = -box->width() / 2 + kTextInset;
  board().typed->y = kTextBelowCentre;
  board().textClip->insert(board().typed);

  const char* hl[4] = {nullptr, "script/bitmapfont/overkey1.png", "script/bitmapfont/overkey2.png",
                       "script/bitmapfont/overkey3.png"};
  for (int k = 1; k <= 3; ++k) {
    board().highlights[k] = stage::newImage(board().root.get(), hl[k]);
    board().highlights[k]->isVisible = false;
  }

  board().restY = 0;
  board().hiddenY = B + H / 2 - 20;
  board().builtBottom = B;
  board().panelHeight = H;
  board().screen->setGroup(board().root, false);
  setHiddenNow();
}

}  // namespace

void load() { build(); }

void show(const Options& options) {
  if (!board().root) return;
  board().onShow = options.onShow;
  board().onHide = options.onHide;
  board().screen->setBackHandler(options.onBack ? options.onBack : [] { hide(); });
  board().screen->holdKeys(true);
  stage::app().screens().push(board().screen);
  layoutFor(stage::app().visibleArea());
  callIfSet(board().onShow);
  board().okClose.cancel();
  clearFocus();
  auto& tr = stage::app().transitions();
  tr.cancel(board().panel.get());
  board().closing = false;
  board().veil->alpha = 1;
  board().panel->alpha = 1;
  board().panel->y = board().hiddenY;
  board().root->isVisible = true;
  stage::TweenParams p;
  p.y = board().restY;
  p.time = kSlideMs;
  p.easing = stage::Ease::InQuad;
  p.onComplete = [] { startListening(); };
  board().slide = board().screen->tween(board().panel, p);
}

void hide(const Options& options) {
  if (!board().root) return;
  board().onShow = options.onShow;
  board().onHide = options.onHide;
  stopListening();
  // A close by OK already sliding out goes on: its end calls the callback just stored and still
  // empties the text.
  if (board().closing && board().slide.active()) return;
  board().okClose.cancel();
  slideOut(false);
}

std::string getText() { return trim(text()); }

bool isShown() { return board().root && board().root->isVisible; }
bool isListening() { return board().listening; }
std::string rawText() { return text(); }
int focusRow() { return board().focusRow; }
int focusCol() { return board().focusCol; }
std::string focusLabel() {
  Key* k = keyAt(board().focusRow, board().focusCol);
  return k ? k->label : std::string();
}

std::shared_ptr<stage::Group> group() { return board().root; }
std::shared_ptr<stage::Group> panel() { return board().panel; }
std::shared_ptr<stage::Rect> veil() { return board().veil; }
std::shared_ptr<BitmapText> textObject() { return board().typed; }
std::shared_ptr<stage::Image> keyImage(int row, int col) {
  Key* k = keyAt(row, col);
  return k ? k->image : nullptr;
}
std::shared_ptr<stage::Image> keyImage(const std::string& label) {
  for (int r = 1; r <= 4; ++r)
    for (auto& k : board().keys[r])
      if (k.label == label) return k.image;
  return nullptr;
}
std::shared_ptr<stage::Image> highlight(int kind) {
  if (kind < 1 || kind > 3) return nullptr;
  return board().highlights[kind];
}
double restY() { return board().restY; }
double hiddenY() { return board().hiddenY; }

GAME_MODULE(keyboard, &load);

}  // namespace updraft::keyboard
