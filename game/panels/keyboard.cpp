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

bool onKey(GameContext& ctx, const stage::KeyEvent& e);
void layoutFor(GameContext& ctx, const stage::VisibleArea& v);

// The keyboard on the screen stack: on it from show until the slide out has ended, taking keys
// from the end of the slide in until it starts to close.
struct KeyboardScreen : stage::Screen {
  explicit KeyboardScreen(GameContext& context) : ctx(context) {}
  GameContext& ctx;
  bool key(const stage::KeyEvent& e) override { return onKey(ctx, e); }
  void layout(const stage::VisibleArea& v) override { layoutFor(ctx, v); }
};

struct State {
  explicit State(GameContext& ctx) : screen(std::make_shared<KeyboardScreen>(ctx)) {}
  std::shared_ptr<KeyboardScreen> screen;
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
State& board(GameContext& ctx) { return ctx.part<State>(); }

Key* keyAt(GameContext& ctx, int row, int col) {
  if (row < 1 || row > 4 || col < 1 || col > static_cast<int>(board(ctx).keys[row].size())) return nullptr;
  return &board(ctx).keys[row][col - 1];
}

// Hides all three highlights. A pending flash end or press-colour return belonged to what was shown
// before, so it is dropped: it must not hide or recolour whatever highlight is shown next.
void hideHighlights(GameContext& ctx) {
  board(ctx).flash.cancel();
  board(ctx).pressBack.cancel();
  for (int k = 1; k <= 3; ++k)
    if (board(ctx).highlights[k]) board(ctx).highlights[k]->isVisible = false;
  board(ctx).active = 0;
}

// Puts the highlight of the key's kind on the key's centre, in the given colour, and shows it.
stage::Image& highlightOn(GameContext& ctx, const Key& key, const stage::Color& colour) {
  auto& h = *board(ctx).highlights[key.kind()];
  auto b = key.image->contentBounds();
  auto p = h.parent()->contentToLocal((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
  h.x = p.x;
  h.y = p.y;
  palette::paint(h, colour);
  h.isVisible = true;
  return h;
}

void clearFocus(GameContext& ctx) {
  board(ctx).focusRow = board(ctx).focusCol = 0;
  hideHighlights(ctx);
}

void focusKey(GameContext& ctx, int row, int col) {
  Key* k = keyAt(ctx, row, col);
  if (!k) return;
  board(ctx).focusRow = row;
  board(ctx).focusCol = col;
  hideHighlights(ctx);
  highlightOn(ctx, *k, kFocusColour);
  board(ctx).active = k->kind();
}

// ---- editing ----

std::string text(GameContext& ctx) { return board(ctx).typed ? board(ctx).typed->text() : std::string(); }
void setText(GameContext& ctx, const std::string& t) {
  if (board(ctx).typed) board(ctx).typed->setText(t);
}
void typeChar(GameContext& ctx, char c) {
  std::string t = text(ctx);
  if (t.size() + 1 > kMaxTextBytes) return;
  if (c == ' ' && !t.empty() && t.back() == ' ') return;
  setText(ctx, t + c);
}
void deleteOne(GameContext& ctx) {
  std::string t = text(ctx);
  if (t.empty()) return;
  t.pop_back();
  setText(ctx, t);
}

void stopDeleteRepeat(GameContext& ctx) {
  board(ctx).delRepeat.cancel();
  board(ctx).delRepeat = {};
  if (board(ctx).delTouchId >= 0) {
    int id = board(ctx).delTouchId;
    board(ctx).delTouchId = -1;
    if (board(ctx).keys[4].size() == 3 && ctx.app().focus(id) == board(ctx).keys[4][2].image.get())
      ctx.app().setFocus(nullptr, id);
    hideHighlights(ctx);
  }
}
void startDeleteRepeat(GameContext& ctx, int touchId) {
  stopDeleteRepeat(ctx);
  board(ctx).delTouchId = touchId;
  board(ctx).delRepeat = board(ctx).screen->every(
      kRepeatMs,
      [&ctx](int) {
        if (text(ctx).empty()) {
          stopDeleteRepeat(ctx);
          return;
        }
        deleteOne(ctx);
      },
      0);
}
void stopNavRepeat(GameContext& ctx) {
  board(ctx).navRepeat.cancel();
  board(ctx).navRepeat = {};
}

// ---- listening ----

void startListening(GameContext& ctx) {
  board(ctx).screen->holdKeys(false);
  board(ctx).listening = true;
}
void stopListening(GameContext& ctx) {
  stopNavRepeat(ctx);
  if (board(ctx).delTouchId < 0) stopDeleteRepeat(ctx);
  board(ctx).screen->holdKeys(true);
  board(ctx).listening = false;
}

// ---- showing and hiding ----

void setHiddenNow(GameContext& ctx) {
  board(ctx).veil->alpha = 0;
  board(ctx).panel->alpha = 0;
  board(ctx).panel->y = board(ctx).hiddenY;
  board(ctx).root->isVisible = false;
  board(ctx).closing = false;
  board(ctx).screen->close();
}

// The panel keeps its keys and stands on the visible area's bottom edge across its whole width.
void layoutFor(GameContext& ctx, const stage::VisibleArea& v) {
  if (!board(ctx).panel) return;
  double shift = v.originY + v.height - board(ctx).builtBottom;
  double rest = shift, hidden = board(ctx).builtBottom + board(ctx).panelHeight / 2 - 20 + shift;
  if (!board(ctx).slide.active())
    board(ctx).panel->y = board(ctx).panel->y == board(ctx).restY
                              ? rest
                              : (board(ctx).panel->y == board(ctx).hiddenY ? hidden : board(ctx).panel->y);
  board(ctx).restY = rest;
  board(ctx).hiddenY = hidden;
  board(ctx).panelBg->x = v.originX + v.width / 2;
  board(ctx).panelBg->setSize(v.width, board(ctx).panelHeight);
}

// Slides the panel out; at the end hides the keyboard, calls onHide, then empties the text if asked.
void slideOut(GameContext& ctx, bool emptyText) {
  auto& tr = ctx.app().transitions();
  tr.cancel(board(ctx).panel.get());
  board(ctx).closing = true;
  stage::TweenParams p;
  p.y = board(ctx).hiddenY;
  p.time = kSlideMs;
  p.easing = stage::Ease::OutQuad;
  p.onComplete = [&ctx, emptyText] {
    setHiddenNow(ctx);
    callIfSet(board(ctx).onHide);
    if (emptyText) setText(ctx, "");
  };
  board(ctx).slide = tr.to(board(ctx).panel, p);
}

void closeByOk(GameContext& ctx) {
  board(ctx).okClose.cancel();
  clearFocus(ctx);
  stopListening(ctx);
  slideOut(ctx, true);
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

void navigate(GameContext& ctx, Button dir) {
  Pos p = move({board(ctx).focusRow, board(ctx).focusCol}, dir);
  focusKey(ctx, p.row, p.col);
}

// The focused key acts (key OK).
void pressFocused(GameContext& ctx) {
  Key* k = keyAt(ctx, board(ctx).focusRow, board(ctx).focusCol);
  if (!k) return;
  auto& h = highlightOn(ctx, *k, kPressColour);
  board(ctx).active = k->kind();
  board(ctx).pressBack.cancel();
  std::weak_ptr<stage::Image> wh = std::static_pointer_cast<stage::Image>(h.shared_from_this());
  board(ctx).pressBack = board(ctx).screen->after(kFlashMs, [wh] {
    if (auto hl = wh.lock()) palette::paint(*hl, kFocusColour);
  });
  if (k->row < 4) {
    typeChar(ctx, k->label[0]);
  } else if (k->label == "SPACE") {
    typeChar(ctx, ' ');
  } else if (k->label == "DEL") {
    deleteOne(ctx);
    startDeleteRepeat(ctx, -1);
  } else {
    closeByOk(ctx);
  }
}

bool onKey(GameContext& ctx, const stage::KeyEvent& e) {
  if (phaseOf(e) != KeyPhase::Down || board(ctx).navRepeat.active()) {
    stopNavRepeat(ctx);
    stopDeleteRepeat(ctx);
    return false;
  }
  Button k = keyControler::button(ctx, e.keyName);
  if (k == Button::Up || k == Button::Down || k == Button::Left || k == Button::Right) {
    navigate(ctx, k);
    board(ctx).navRepeat = board(ctx).screen->every(
        kRepeatMs, [&ctx, k](int) { navigate(ctx, k); }, 0);
  } else if (k == Button::Ok) {
    pressFocused(ctx);
  }
  return false;
}

// ---- touch ----

void flashOn(GameContext& ctx, const Key& key) {
  highlightOn(ctx, key, kPressColour);
  board(ctx).flash.cancel();
  Kind kind = key.kind();
  board(ctx).flash = board(ctx).screen->after(kFlashMs, [&ctx, kind] {
    if (board(ctx).highlights[kind]) board(ctx).highlights[kind]->isVisible = false;
  });
}

bool onKeyTouch(GameContext& ctx, int row, int col, const stage::TouchEvent& e) {
  Key* k = keyAt(ctx, row, col);
  if (!k) return false;
  bool isDel = row == 4 && col == 3;
  if (e.phase != stage::TouchPhase::Began) {
    if (isDel && e.id == board(ctx).delTouchId &&
        (e.phase == stage::TouchPhase::Ended || e.phase == stage::TouchPhase::Cancelled))
      stopDeleteRepeat(ctx);
    return true;
  }
  if (board(ctx).closing) return true;
  clearFocus(ctx);
  if (row < 4) {
    typeChar(ctx, k->label[0]);
    flashOn(ctx, *k);
  } else if (k->label == "SPACE") {
    typeChar(ctx, ' ');
    flashOn(ctx, *k);
  } else if (isDel) {
    highlightOn(ctx, *k, kPressColour);
    deleteOne(ctx);
    startDeleteRepeat(ctx, e.id);
    // Every later phase of this finger comes to DEL, wherever it goes.
    ctx.app().setFocus(k->image.get(), e.id);
  } else {
    highlightOn(ctx, *k, kPressColour);
    board(ctx).okClose.cancel();
    board(ctx).okClose = board(ctx).screen->after(kOkCloseMs, [&ctx] { closeByOk(ctx); });
  }
  return true;
}

// ---- building ----

TextPtr label(GameContext& ctx, const std::string& s, double size, double base, double space,
              const std::string& align) {
  TextOptions o;
  o.size = size;
  o.base = base;
  o.space = space;
  o.align = align;
  return libBmf::newText(s, board(ctx).font, o);
}

void build(GameContext& ctx) {
  auto& app = ctx.app();
  board(ctx).font = libBmf::loadFont(ctx, "script/bitmapfont/arial");
  board(ctx).root = stage::newGroup(&app.stage());

  double left = ctx.screenOriginX, top = ctx.screenOriginY;
  double W = ctx.deviceWidth, Hs = ctx.deviceHeight;
  double B = top + Hs;  // content y of the visible screen's bottom

  board(ctx).veil = board(ctx).screen->addCover(board(ctx).root.get(), {0, 0, 0, 0.1}, 1);

  board(ctx).panel = stage::newGroup(board(ctx).root.get());
  double H = 0.6 * Hs + 50;
  board(ctx).panelBg = stage::newRect(board(ctx).panel.get(), left + W / 2, B - H / 2, W, H);
  board(ctx).panelBg->setFillColor(0.8, 0.8, 0.8);

  auto box = stage::newImage(board(ctx).panel.get(), "script/bitmapfont/key_textbox.png", ctx.centerX, 0);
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
      k.image = stage::newImage(board(ctx).panel.get(), "script/bitmapfont/key1.png", 0, rowY);
      double pitch = k.image->width() + kKeyGap;
      // Key j's centre at pitch * j, the whole row centred on the content area.
      k.image->x = ctx.centerX + pitch * c - pitch * (n + 1) / 2;
      k.text = label(ctx, k.label, 140, 10, 30, "center");
      k.text->setFillColor(0.2, 0.2, 0.2);
      k.text->x = k.image->x;
      k.text->y = k.image->y;
      board(ctx).panel->insert(k.text);
      board(ctx).keys[r].push_back(k);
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
    k.image = stage::newImage(board(ctx).panel.get(), row4Img[c - 1], ctx.centerX + (c - 2) * kRow4Side, row4Y);
    k.image->name = k.label;
    board(ctx).keys[4].push_back(k);
  }
  // The row as a whole (OK's left edge to DEL's right edge) is centred, so SPACE moves by a quarter
  // of the difference of the two end keys' widths when they differ.
  double shift = (board(ctx).keys[4][2].image->width() - board(ctx).keys[4][0].image->width()) / 4;
  for (auto& k : board(ctx).keys[4]) k.image->x -= shift;
  for (int r = 1; r <= 4; ++r)
    for (auto& k : board(ctx).keys[r]) {
      int row = k.row, col = k.col;
      k.image->name = k.label;
      k.image->setTouchHandler([&ctx, row, col](const stage::TouchEvent& e) { return onKeyTouch(ctx, row, col, e); });
    }

  // The typed text, clipped to the text box.
  board(ctx).textClip = stage::newGroup(board(ctx).panel.get());
  board(ctx).textClip->x = box->x;
  board(ctx).textClip->y = box->y;
  board(ctx).textClip->setMask("script/bitmapfont/key_textbox.png");
  board(ctx).typed = label(ctx, "", 160, 3, 10, "left");
  board(ctx).typed->setFillColor(0, 0, 0);
  board(ctx).typed->setAnchor(0, 0.5);
  board(ctx).typed->x = -box->width() / 2 + kTextInset;
  board(ctx).typed->y = kTextBelowCentre;
  board(ctx).textClip->insert(board(ctx).typed);

  const char* hl[4] = {nullptr, "script/bitmapfont/overkey1.png", "script/bitmapfont/overkey2.png",
                       "script/bitmapfont/overkey3.png"};
  for (int k = 1; k <= 3; ++k) {
    board(ctx).highlights[k] = stage::newImage(board(ctx).root.get(), hl[k]);
    board(ctx).highlights[k]->isVisible = false;
  }

  board(ctx).restY = 0;
  board(ctx).hiddenY = B + H / 2 - 20;
  board(ctx).builtBottom = B;
  board(ctx).panelHeight = H;
  board(ctx).screen->setGroup(board(ctx).root, false);
  setHiddenNow(ctx);
}

}  // namespace

void load(GameContext& ctx) { build(ctx); }

void show(GameContext& ctx, const Options& options) {
  if (!board(ctx).root) return;
  board(ctx).onShow = options.onShow;
  board(ctx).onHide = options.onHide;
  board(ctx).screen->setBackHandler(options.onBack ? options.onBack : [&ctx] { hide(ctx); });
  board(ctx).screen->holdKeys(true);
  ctx.app().screens().push(board(ctx).screen);
  layoutFor(ctx, ctx.app().visibleArea());
  callIfSet(board(ctx).onShow);
  board(ctx).okClose.cancel();
  clearFocus(ctx);
  auto& tr = ctx.app().transitions();
  tr.cancel(board(ctx).panel.get());
  board(ctx).closing = false;
  board(ctx).veil->alpha = 1;
  board(ctx).panel->alpha = 1;
  board(ctx).panel->y = board(ctx).hiddenY;
  board(ctx).root->isVisible = true;
  stage::TweenParams p;
  p.y = board(ctx).restY;
  p.time = kSlideMs;
  p.easing = stage::Ease::InQuad;
  p.onComplete = [&ctx] { startListening(ctx); };
  board(ctx).slide = board(ctx).screen->tween(board(ctx).panel, p);
}

void hide(GameContext& ctx, const Options& options) {
  if (!board(ctx).root) return;
  board(ctx).onShow = options.onShow;
  board(ctx).onHide = options.onHide;
  stopListening(ctx);
  // A close by OK already sliding out goes on: its end calls the callback just stored and still
  // empties the text.
  if (board(ctx).closing && board(ctx).slide.active()) return;
  board(ctx).okClose.cancel();
  slideOut(ctx, false);
}

std::string getText(GameContext& ctx) { return trim(text(ctx)); }

bool isShown(GameContext& ctx) { return board(ctx).root && board(ctx).root->isVisible; }
bool isListening(GameContext& ctx) { return board(ctx).listening; }
std::string rawText(GameContext& ctx) { return text(ctx); }
std::string focusLabel(GameContext& ctx) {
  Key* k = keyAt(ctx, board(ctx).focusRow, board(ctx).focusCol);
  return k ? k->label : std::string();
}

std::shared_ptr<stage::Group> panel(GameContext& ctx) { return board(ctx).panel; }
std::shared_ptr<stage::Rect> veil(GameContext& ctx) { return board(ctx).veil; }
std::shared_ptr<BitmapText> textObject(GameContext& ctx) { return board(ctx).typed; }
std::shared_ptr<stage::Image> keyImage(GameContext& ctx, int row, int col) {
  Key* k = keyAt(ctx, row, col);
  return k ? k->image : nullptr;
}
std::shared_ptr<stage::Image> keyImage(GameContext& ctx, const std::string& label) {
  for (int r = 1; r <= 4; ++r)
    for (auto& k : board(ctx).keys[r])
      if (k.label == label) return k.image;
  return nullptr;
}
std::shared_ptr<stage::Image> highlight(GameContext& ctx, int kind) {
  if (kind < 1 || kind > 3) return nullptr;
  return board(ctx).highlights[kind];
}
double restY(GameContext& ctx) { return board(ctx).restY; }
double hiddenY(GameContext& ctx) { return board(ctx).hiddenY; }

GAME_MODULE(keyboard, &load);

}  // namespace updraft::keyboard
