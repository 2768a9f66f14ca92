// The leaderboard overlay: three pages of score rows on a horizontal strip over the menu, paged by
// left/right or a swipe, scrolled by up/down or a drag, closed by OK, the back key or BACK.
#include "menu/leaderboard.h"

#include <algorithm>
#include <any>
#include <cmath>

#include "input/keyControler.h"
#include "look/click.h"
#include "look/palette.h"
#include "look/textStyles.h"
#include "menu/menu.h"
#include "sprites/character.h"
#include "protocol/scorelist.h"
#include "shell/context.h"
#include "shell/registry.h"

namespace updraft {

namespace {

// The leaderboard overlay that exists now (from its create until it goes), kept in the game's
// context.
struct LiveBoard {
  LeaderboardScene* scene = nullptr;
};
LeaderboardScene*& liveBoard(GameContext& ctx) { return ctx.part<LiveBoard>().scene; }

constexpr double kPageMs = 300;      // strip turning to a page
constexpr double kListMs = 80;       // one scroll step of a list
constexpr double kRepeatMs = 100;    // up/down repeat while held
constexpr double kStep = 50;         // content units per scroll step
constexpr size_t kFewRows = 7;       // below this a page only scrolls to its top
constexpr double kRowPitch = 110;    // row height 100 + 10 between rows
constexpr double kStripInset = 690;  // the strip is this much narrower than the frame
constexpr double kDotPitch = 80;
constexpr double kNameGap = 24;      // clear room between a row's name and its score
constexpr double kNameMinSize = 20;  // a long name shrinks down to this size, then is cut

// A body parameter: a string, or empty when missing or of another type.
std::string bodyParam(const stage::SceneParams& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return {};
  if (auto* s = std::any_cast<std::string>(&it->second)) return *s;
  if (auto* c = std::any_cast<const char*>(&it->second)) return *c ? *c : "";
  return {};
}

// A score field in its plain decimal form ("007" -> "7", "12.50" -> "12.5"); empty when the field
// is not a number.
std::string plainNumber(const std::string& field) {
  size_t b = 0, e = field.size();
  while (b < e && std::isspace(static_cast<unsigned char>(field[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(field[e - 1]))) --e;
  std::string s = field.substr(b, e - b);
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string whole, frac;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) whole += s[i++];
  bool dot = false;
  if (i < s.size() && s[i] == '.') {
    dot = true;
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) frac += s[i++];
  }
  if (i != s.size() || (whole.empty() && frac.empty()) || (dot && whole.empty() && frac.empty())) return {};
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::string out = whole;
  if (!frac.empty()) out += "." + frac;
  if (negative && out != "0") out = "-" + out;
  return out;
}

// The shared main font, or (before the fonts are loaded) the same font read for this overlay.
FontPtr rowFont(GameContext& ctx) {
  if (fonts(ctx).main) return fonts(ctx).main;
  return libBmf::loadFont(ctx, "script/bitmapfont/aldo_the_apache");
}

}  // namespace

LeaderboardScene::~LeaderboardScene() {
  if (liveBoard(ctx_) == this) liveBoard(ctx_) = nullptr;
}

LeaderboardScene* LeaderboardScene::active(GameContext& ctx) { return liveBoard(ctx); }

double LeaderboardScene::scrollLimit(size_t rows) { return -(static_cast<double>(rows) * kRowPitch - 600); }

bool LeaderboardScene::repeating() const { return repeat_.active(); }

void LeaderboardScene::create(const stage::SceneParams& params) {
  liveBoard(ctx_) = this;
  closing_ = false;
  auto& v = view();
  const double cx = ctx_.centerX, cy = ctx_.centerY;

  // 1. The frame reference (the menu's own frame shows beneath) and the dimming layer.
  fcenter = stage::newImage(&v, "image/frame1.png", cx, cy);
  fcenter->alpha = 0;
  W = fcenter->width();
  H = fcenter->height();
  dim = addCover(&v, {0.1, 0.1, 0.1, 1}, 0.2);

  // 2. The three bodies, parsed; the bodies themselves are not kept.
  allS = protocol::parseScoreList(bodyParam(params, "allS")).entries;
  dayS = protocol::parseScoreList(bodyParam(params, "dayS")).entries;
  weekS = protocol::parseScoreList(bodyParam(params, "weekS")).entries;
  // No more rows than the server ever sends, however many entries a body holds.
  for (auto* list : {&allS, &dayS, &weekS})
    if (list->size() > protocol::kMaxListRows) list->resize(protocol::kMaxListRows);

  // 3. The back key closes.
  setBackHandler([this] { close(); });

  // 4. BACK and the help line.
  auto font = rowFont(ctx_);
  btnBack = newStyledText("BACK", font, textStyle::backButton());
  btnBack->x = cx - W / 2 + 120;
  btnBack->y = cy + H / 2 - 100;
  // BACK takes touches on its whole box (the glyphs alone leave gaps between the letters).
  backHit_ = stage::newRect(nullptr, btnBack->x, btnBack->y, btnBack->boxWidth() + 40, btnBack->boxHeight() + 40);
  backHit_->isVisible = false;
  backHit_->isHitTestable = true;
  backHit_->setTouchHandler([this](const stage::TouchEvent& e) {
    if (e.phase != stage::TouchPhase::Began || closing_) return true;
    playClick(ctx_);
    close();  // the overlay is gone after this; touch nothing of it
    return true;
  });
  help = newStyledText("PRESS OK TO BACK", font, textStyle::helpLine());
  help->x = cx;
  help->y = cy + 410;
  v.insert(help);

  // 5. The strip with its three pages, and the page dots.
  hScroll = stage::newScrollView(&v, cx, cy, W - kStripInset, H);
  hScroll->verticalScrollDisabled = true;
  hScroll->onScroll = [this](stage::TouchPhase phase, double, double) {
    if (phase == stage::TouchPhase::Ended || phase == stage::TouchPhase::Cancelled) onStripEnded();
  };
  buildPage(0, "image/title_topdaily.png", dayS);
  buildPage(1, "image/title_topweekly.png", weekS);
  buildPage(2, "image/title_alltime.png", allS);
  buildDots();
  curId = 1;
  setOnRadio();

  v.insert(btnBack);  // above everything else
  v.insert(backHit_);

  // 6. Keys at once (the overlay's start delay is 0).
}

bool LeaderboardScene::key(const stage::KeyEvent& e) { return !closing_ && onBoardKey(e); }

void LeaderboardScene::buildPage(int index, const std::string& titleImage,
                                 const std::vector<std::vector<std::string>>& list) {
  Page& p = arrHS[index];
  const int i = index + 1;
  p.group = stage::newGroup();
  p.group->x = i * W - W / 2 - kStripInset / 2;
  p.group->y = ctx_.centerY - 31;
  hScroll->insertContent(p.group);

  auto ref = stage::newImage(p.group.get(), "image/frame1.png", 0, 0);
  ref->alpha = 0;
  p.title = stage::newImage(p.group.get(), titleImage, 0, 0);
  p.title->y = -H / 2 + 1.5 * p.title->height() + 5;

  p.listScroll = stage::newScrollView(p.group.get(), 0, 30, W, H - 350);
  p.listScroll->horizontalScrollDisabled = true;
  p.listScroll->topPadding = -50;
  p.listScroll->bottomPadding = 70;
  // The list keeps its own dragging and adds the hand-off of a sideways drag to the strip.
  auto drag = p.listScroll->touchHandler();
  stage::ScrollView* listPtr = p.listScroll.get();
  p.listScroll->setTouchHandler([this, drag, listPtr](const stage::TouchEvent& e) {
    // A list that was never scrolled rests above its top position; during a drag its top limit is
    // where it rests, so that the rows move with the finger instead of jumping to the top position.
    if (e.phase == stage::TouchPhase::Began) listPtr->topPadding = std::max(kTop, listPtr->contentPosition().y);
    bool handled = drag ? drag(e) : true;
    if (e.phase == stage::TouchPhase::Ended || e.phase == stage::TouchPhase::Cancelled) listPtr->topPadding = kTop;
    onListTouch(listPtr, e);
    (void)handled;
    return true;
  });

  p.arrItem.clear();
  for (size_t r = 0; r < list.size(); ++r) {
    Row row = newRow(&p.listScroll->content(), list[r]);
    row.group->x = W / 2;
    row.group->y = static_cast<double>(r + 1) * (row.bg->height() + 10);
    p.arrItem.push_back(row);
  }
  // An empty list says so, so the page does not look broken.
  p.empty.reset();
  if (list.empty()) {
    TextOptions o;
    o.size = 35;
    o.base = 10;
    o.space = 30;
    o.align = "center";
    p.empty = libBmf::newText("NO SCORES YET", rowFont(ctx_), o);
    palette::paint(*p.empty, palette::kCyan, 0.8);
    p.empty->y = p.listScroll->y - 60;
    p.group->insert(p.empty);
  }
}

LeaderboardScene::Row LeaderboardScene::newRow(stage::Group* parent, const std::vector<std::string>& entry) {
  Row row;
  row.group = stage::newGroup(parent);
  row.bg = stage::newImage(row.group.get(), "image/bgpeople.png", 0, 0);
  row.bg->alpha = 0.4;
  const double bw = row.bg->width();

  // The name text: the text in front of the name, a space, the name in capitals. An entry short of
  // fields shows what it has.
  std::string nameText;
  if (entry.size() >= 2) nameText = entry[1] + " ";
  if (!entry.empty()) nameText += upper(entry[0]);
  auto font = rowFont(ctx_);
  TextOptions nameOpt;
  nameOpt.size = 35;
  nameOpt.base = 10;
  nameOpt.space = 30;
  nameOpt.align = "left";
  row.name = libBmf::newText(nameText, font, nameOpt);
  palette::paint(*row.name, palette::kCyan);
  row.name->setAnchor(0, 0.5);
  row.name->x = -bw / 2 + 20;
  row.name->y = 0;
  row.group->insert(row.name);

  TextOptions scoreOpt;
  scoreOpt.size = 35;
  scoreOpt.base = 10;
  scoreOpt.space = 10;
  scoreOpt.align = "right";
  row.score = libBmf::newText(entry.size() >= 3 ? plainNumber(entry[2]) : std::string(), font, scoreOpt);
  palette::paint(*row.score, palette::kCyan);
  row.score->setAnchor(1, 0.5);
  row.score->x = bw / 2 - 30;
  row.score->y = 0;
  row.group->insert(row.score);
  fitName(*row.name, row.score->boxWidth() > 0 ? row.score->x - row.score->boxWidth() - kNameGap : row.score->x);
  return row;
}

// A name too long for its row would run into the score: it shrinks until it ends kNameGap before
// the score (down to kNameMinSize), and past that loses characters from its end.
void LeaderboardScene::fitName(BitmapText& name, double scoreLeft) {
  const double room = scoreLeft - name.x;
  if (name.boxWidth() <= room) return;
  name.setSize(std::max(kNameMinSize, name.size() * room / name.boxWidth()));
  std::string text = name.text();
  while (!text.empty() && name.boxWidth() > room) {
    text.pop_back();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    name.setText(text);
  }
}

void LeaderboardScene::buildDots() {
  auto rowGroup = stage::newGroup(&view());
  rowGroup->x = ctx_.centerX - kDotPitch * (kPages + 1) / 2;  // dots at 80·i, centred as a row
  rowGroup->y = ctx_.centerY + H / 2;
  for (int i = 0; i < kPages; ++i) {
    Dot& d = radio[i];
    d.group = stage::newGroup(rowGroup.get());
    d.group->x = kDotPitch * (i + 1);
    d.off = character::newPlayer(1);
    d.on = character::newPlayer(2);
    for (auto& s : {d.off, d.on}) {
      s->xScale = s->yScale = 0.7;
      d.group->insert(s);
      s->play();
    }
  }
}

void LeaderboardScene::setOnRadio() {
  for (int i = 0; i < kPages; ++i) {
    const bool lit = i + 1 == curId;
    if (radio[i].on) radio[i].on->isVisible = lit;
    if (radio[i].off) radio[i].off->isVisible = !lit;
  }
}

void LeaderboardScene::gotoPage(int id) {
  curId = std::clamp(id, 1, kPages);
  setOnRadio();
  hScroll->scrollToPosition(-(curId - 1) * W, std::nullopt, kPageMs);
}

void LeaderboardScene::show(stage::Phase, const stage::SceneParams&) { turnArrows(); }

void LeaderboardScene::turnArrows() {
  MenuScene* menu = MenuScene::active(ctx_);
  if (!menu) return;
  const double angle[2] = {-90, 90};
  for (int i = 0; i < 2; ++i) {
    if (!menu->arrow[i]) continue;
    stage::TweenParams p;
    p.rotation = angle[i];
    p.alpha = 1;
    p.time = 300;
    p.easing = stage::Ease::InOutBack;
    ctx_.app().transitions().to(menu->arrow[i], p);
  }
}

bool LeaderboardScene::onBoardKey(const stage::KeyEvent& e) {
  if (closing_) return false;
  if (e.phase == "up") {
    stopRepeat();
    return false;
  }
  if (e.phase != "down") return false;
  const std::string k = keyControler::check(ctx_, e.keyName);
  if (k == "kleft") {
    gotoPage(curId - 1);
  } else if (k == "kright") {
    gotoPage(curId + 1);
  } else if (k == "kdown") {
    scrollList(-1);
  } else if (k == "kup") {
    scrollList(+1);
  } else if (k == "kok") {
    close();  // the overlay is gone after this
  }
  return false;
}

void LeaderboardScene::scrollList(int direction) {
  Page& p = arrHS[curId - 1];
  auto list = p.listScroll;
  if (p.arrItem.size() < kFewRows) {
    list->scrollToPosition(std::nullopt, kTop, kListMs);
    return;
  }
  const double limit = scrollLimit(p.arrItem.size());
  auto clampTarget = [limit](double t) { return std::clamp(t, limit, kTop); };
  target = clampTarget(list->contentPosition().y + direction * kStep);
  list->scrollToPosition(std::nullopt, target, kListMs);
  stopRepeat();
  std::weak_ptr<stage::ScrollView> weakList = list;
  repeat_ = every(
      kRepeatMs,
      [this, weakList, direction, clampTarget](int) {
        auto l = weakList.lock();
        if (!l || l->removed()) return;
        target = clampTarget(target + direction * kStep);
        l->scrollToPosition(std::nullopt, target, kListMs);
      },
      0);
}

void LeaderboardScene::stopRepeat() { repeat_.cancel(); }

void LeaderboardScene::onStripEnded() {
  const double x = hScroll->contentPosition().x;
  int id = curId;
  if (curId == 1) {
    if (x < -0.2 * W) id = 2;
  } else if (curId == 2) {
    if (x > -0.8 * W) id = 1;
    else if (x < -1.2 * W) id = 3;
  } else if (curId == 3) {
    if (x > -1.8 * W) id = 2;
  }
  gotoPage(id);
}

bool LeaderboardScene::onListTouch(stage::ScrollView* /*list*/, const stage::TouchEvent& e) {
  if (e.phase != stage::TouchPhase::Moved) return true;
  // A mostly sideways move is a swipe of the strip: hand the finger over.
  if (std::abs(e.y - e.yStart) <= 10 && std::abs(e.x - e.xStart) > 5) hScroll->takeFocus(e);
  return true;
}

void LeaderboardScene::close() {
  if (closing_) return;
  closing_ = true;
  stopRepeat();
  if (help) help->setText("");
  // Hides and destroys this scene: nothing of it may be touched after this call.
  ctx_.app().scenes().hideOverlay();
}

void LeaderboardScene::hide(stage::Phase phase) {
  if (phase == stage::Phase::Will) return;
  // The menu takes over again (it ignores a second call for the same opening).
  if (MenuScene* menu = MenuScene::active(ctx_)) menu->resumeGame();
  for (auto& p : arrHS) {
    p.arrItem.clear();
    p.empty.reset();
    p.listScroll.reset();
    p.title.reset();
    p.group.reset();
  }
  for (auto& d : radio) d = Dot{};
  dayS.clear();
  weekS.clear();
  allS.clear();
  hScroll.reset();
}

void LeaderboardScene::destroy() {
  if (liveBoard(ctx_) == this) liveBoard(ctx_) = nullptr;
}

GAME_SCENE(leaderboard, [](GameContext& ctx) { return std::make_unique<LeaderboardScene>(ctx); });

}  // namespace updraft
