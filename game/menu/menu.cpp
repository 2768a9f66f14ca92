// The menu scene's view, lifecycle, highlight, hint cycle and intro animation.
#include "menu/menu.h"

#include "input/keyControler.h"
#include "look/click.h"
#include "look/palette.h"
#include "look/textStyles.h"
#include "menu/menuScreens.h"
#include "menu/menuTexts.h"
#include "shell/context.h"
#include "shell/globalFunc.h"
#include "shell/registry.h"

namespace updraft {

namespace {
// The menu scene that exists now (from its create until it goes), kept in the game's context.
struct LiveMenu {
  MenuScene* scene = nullptr;
};
// Returns the stored pointer by reference, so create can set it and the teardown paths can clear
// it through the same call.
MenuScene*& liveMenu(GameContext& ctx) { return ctx.part<LiveMenu>().scene; }

constexpr double kPageBelowCentre = 60;  // pages 1..3 are centred this far below the content centre
constexpr double kRowGap = 120;          // distance of two button rows
constexpr double kSlideOffset = 300;
constexpr double kSlideMs = 200;
constexpr double kHighlightSettleMs = 200;
constexpr double kHintEveryMs = 6000;
constexpr double kHintHoldMs = 500;
constexpr double kHintFadeMs = 1500;
constexpr double kSpinEveryMs = 50;
constexpr double kIntroMs = 300;
constexpr double kKeysAfterShowMs = 500;
}  // namespace

// The page screens take slots 1 to 4, matching the page numbers used everywhere else, and slot 0
// is not filled here. The alive flag is shared so that whoever holds a copy can still read it
// after the scene is gone.
MenuScene::MenuScene(GameContext& ctx) : ctx_(ctx), alive_(std::make_shared<bool>(true)) {
  pages_[1] = makeMainPage(*this);
  pages_[2] = makeLeaderboardsPage(*this);
  pages_[3] = makeOptionPage(*this);
  pages_[4] = makeCreditsPage(*this);
}

// Repeats the cleanup of destroy, so it also holds when that did not run. The comparison keeps an
// old menu from wiping the entry of a newer one that has already registered itself.
MenuScene::~MenuScene() {
  *alive_ = false;
  closeScreens();
  if (liveMenu(ctx_) == this) liveMenu(ctx_) = nullptr;
}

MenuScene* MenuScene::active(GameContext& ctx) { return liveMenu(ctx); }

// ---- building ----

void MenuScene::create(const stage::SceneParams&) {
  liveMenu(ctx_) = this;
  buildFrames();
  buildDecorations();
  buildPages();

  TextStyle helpStyle = textStyle::helpLine();
  help = newStyledText(menuText::kHelpExit, fonts(ctx_).main, helpStyle);
  help->x = ctx_.centerX;
  help->y = ctx_.centerY + 410;
  view().insert(help);

  // The hint is the help line's style with a smaller size and another colour, so other changes to
  // the help line carry over to it.
  TextStyle hintStyle = helpStyle;
  hintStyle.options.size = 25;
  hintStyle.colour = palette::kAmber;
  helpConfig = newStyledText("HOLD ANY KEY TO CONFIGURE KEY", fonts(ctx_).main, hintStyle);
  helpConfig->x = ctx_.centerX;
  helpConfig->y = fcenter->y + fcenter->height() / 2 - 12;
  // Starts transparent; the cycle in showHelpConf is what brings it up.
  helpConfig->alpha = 0;
  view().insert(helpConfig);

  // Indexed by page number. Slot 0 belongs to no page, and page 4 has no slot, so code that writes
  // here must first check for 1 to 3.
  choice.count = {0, 1, 1, 1};
  pages.shown = 1;
}

void MenuScene::buildFrames() {
  auto* v = &view();
  const double cx = ctx_.centerX, cy = ctx_.centerY;
  // The side frames stand on the edges of the background, which covers the whole visible area.
  double bgLeft = ctx_.screenOriginX, bgRight = ctx_.screenOriginX + ctx_.deviceWidth;
  // Without a background image the visible span of the device set above is used instead.
  if (ctx_.bg) {
    auto b = ctx_.bg->contentBounds();
    bgLeft = b.xMin;
    bgRight = b.xMax;
  }
  fleft = stage::newImage(v, "image/frame2.png");
  fleft->x = bgLeft + fleft->width() / 2;
  fleft->y = cy + 20;
  fright = stage::newImage(v, "image/frame2.png");
  fright->xScale = -1;
  fright->x = bgRight - fright->width() / 2;
  fright->y = fleft->y;
  fcenter = stage::newImage(v, "image/frame1.png", cx, cy);
  ftop = stage::newImage(v, "image/frame3.png");
  ftop->x = fcenter->x;
  // Lines up the upper edges of the two frames: up by half the big frame, then down by half of
  // this one.
  ftop->y = fcenter->y - fcenter->height() / 2 + ftop->height() / 2;
  logo = stage::newImage(v, "image/tlogo.png", ftop->x, ftop->y);
}

void MenuScene::buildDecorations() {
  auto& v = view();
  const double left = fcenter->x - fcenter->width() / 2, right = fcenter->x + fcenter->width() / 2;
  const double bottom = fcenter->y + fcenter->height() / 2;
  for (int i = 0; i < 2; ++i) {
    under[i] = character::newUnderEffect();
    under[i]->x = i == 0 ? left + 180 : right - 180;
    under[i]->y = bottom - 35;
    if (i == 0) under[i]->xScale = -1;
    under[i]->play();
    v.insert(under[i]);
  }
  for (int i = 0; i < 2; ++i) {
    arrow[i] = character::newArrow();
    arrow[i]->x = i == 0 ? left + 250 : right - 250;
    arrow[i]->y = ctx_.centerY + 100;
    arrow[i]->timeScale = 3;
    arrow[i]->play();
    v.insert(arrow[i]);
  }
  const int looks[4] = {1, 2, 2, 1};
  // Fixed content positions, two pairs 1200 apart (290, 430 and 1490, 1630); unlike the arrows
  // they do not follow the frame's width.
  const double xs[4] = {290, 430, 290 + 1200, 430 + 1200};
  for (int i = 0; i < 4; ++i) {
    eff[i] = character::newPlayer(looks[i]);
    eff[i]->x = xs[i];
    eff[i]->y = ftop->y;
    eff[i]->play();
    v.insert(eff[i]);
  }
  // The first and third turn one way, the second and fourth the other, for the whole visit.
  every(
      kSpinEveryMs,
      [this](int) {
        // 10 degrees every 50 ms is a full turn in 36 ticks, or 1.8 s.
        eff[0]->rotation += 10;
        eff[2]->rotation += 10;
      },
      0);
  every(
      kSpinEveryMs,
      [this](int) {
        eff[1]->rotation -= 10;
        eff[3]->rotation -= 10;
      },
      0);
}

// The order of calls matters: it sets the button's row on the page and its 1-based index in setId.
ButtonPtr MenuScene::addPageButton(int page, const std::string& base, std::function<void()> action) {
  auto& pg = pages[page];
  auto b = stage::newButton(pg.group.get(), "image/" + base + "1.png", "image/" + base + "2.png");
  pg.arrButton.push_back(b);
  b->onPress = [this, page] {
    // A touch replaces the key selection: 0 lies outside setId's range of 1 to the number of
    // buttons, so no button counts as chosen.
    choice.count[page] = 0;
    hideHighlight();
  };
  b->onRelease = [this, action = std::move(action)] {
    action();
    click();
  };
  return b;
}

// Builds the visible text and a separate, undrawn touch area 40 wider and higher than its box. The
// texts of pages 2, 3 and 4 all stand at the same point, so their areas overlap.
void MenuScene::addBackText(int page, std::function<void()> onBack) {
  auto t = newStyledText("BACK", fonts(ctx_).main, textStyle::backButton());
  t->x = fcenter->x - fcenter->width() / 2 + 120;
  t->y = fcenter->y + fcenter->height() / 2 - 100;
  t->alpha = 0;
  view().insert(t);
  // The text takes touches on its whole box, but only while it shows.
  auto hit = stage::newRect(&view(), t->x, t->y, t->boxWidth() + 40, t->boxHeight() + 40);
  hit->isVisible = false;
  hit->isHitTestable = true;
  // Held weakly so that the handler does not keep the text alive.
  std::weak_ptr<BitmapText> wt = t;
  hit->setTouchHandler([this, wt, onBack = std::move(onBack)](const stage::TouchEvent& e) {
    auto text = wt.lock();
    // Leaves the touch unclaimed while this text is hidden. Without this check the area of a
    // hidden page could take the touch meant for the BACK that is showing in the same place.
    if (!text || text->effectiveAlpha() <= 0 || !text->visibleOnScreen()) return false;
    if (e.phase == stage::TouchPhase::Began) {
      onBack();
      hideHighlight();
      // Read after onBack, so it clears the count of whichever page is shown by then.
      if (pages.shown >= 1 && pages.shown <= 3) choice.count[pages.shown] = 0;
      click();
    }
    return true;
  });
  pages[page].back = t;
}

void MenuScene::buildPages() {
  auto& v = view();
  // The highlight lies behind the pages.
  choice.image = stage::newImage(&v, "image/overchoice.png", ctx_.centerX, ctx_.centerY);
  choice.image->alpha = 0;

  // Pages 1 to 3 get a centre point; page 4's group is left where it was created. All start
  // transparent.
  for (int p = 1; p <= 4; ++p) {
    pages[p].group = stage::newGroup(&v);
    if (p <= 3) {
      pages[p].group->x = ctx_.centerX;
      pages[p].group->y = ctx_.centerY + kPageBelowCentre;
    }
    pages[p].group->alpha = 0;
  }

  // The number handed to playMode is the mode: 1 classic, 2 speed, 3 time.
  classicmode = addPageButton(1, "classicmode", [this] { playMode(1); });
  speedmode = addPageButton(1, "speedmode", [this] { playMode(2); });
  timemode = addPageButton(1, "timemode", [this] { playMode(3); });
  leaderboard = addPageButton(1, "leaderboards", [this] { onLeaderboards(); });
  option = addPageButton(1, "option", [this] { onOption(); });

  leaderClassic = addPageButton(2, "classicmode", [this] { onLeaderClassic(); });
  leaderSpeed = addPageButton(2, "speedmode", [this] { onLeaderSpeed(); });
  leaderTime = addPageButton(2, "timemode", [this] { onLeaderTime(); });

  buildOptionPage();
  buildCreditsPage();

  // One column, 120 apart, centred on the page's point; the rest places serve the slide-in.
  for (int p = 1; p <= 2; ++p) {
    auto& bs = pages[p].arrButton;
    const double n = static_cast<double>(bs.size());
    for (size_t i = 0; i < bs.size(); ++i) {
      // With five buttons the middle is 3, so the rows stand at -240, -120, 0, 120 and 240; with
      // three they stand at -120, 0 and 120.
      bs[i]->x = 0;
      bs[i]->y = (static_cast<double>(i) + 1 - (n + 1) / 2) * kRowGap;
    }
  }
  // Must follow all placing, page 3's included, and come before any slide. slideInButtons moves
  // the buttons, so their current position cannot be trusted as the resting one. The raw pointer
  // serves only as a key.
  for (int p = 1; p <= 3; ++p)
    for (auto& b : pages[p].arrButton) home_[b.get()] = {b->x, b->y};

  addBackText(2, [this] { onBackLeaderboards(); });
  addBackText(3, [this] { onBackOption(); });
  addBackText(4, [this] { onBackCredits(); });
}

// ---- lifecycle ----

void MenuScene::show(stage::Phase phase, const stage::SceneParams&) {
  // Will opens the main page under a wait without a set end; the rest of this method runs for the
  // other phase and starts the visible menu.
  if (phase == stage::Phase::Will) {
    // The main page with a wait over it: the back key asks to exit at once, keys come later.
    openPage(1);
    waitKeys();
    return;
  }
  setHelp("");
  // Nothing in the callback happens until showControl calls it. Its waitKeys then replaces the
  // open wait from the Will phase with one that ends after 500 ms, which covers the intro's
  // opening animation.
  keyControler::showControl(ctx_, ([this] {
                              showHelpConf();
                              setHelp(menuText::kHelpExit);
                              playMenuMusic();
                              waitKeys(kKeysAfterShowMs);
                              pages.shown = 1;
                              choice.count[1] = 0;
                              runIntro();
                            }));
}

void MenuScene::hide(stage::Phase phase) {
  if (phase == stage::Phase::Will) {
    // The transitions belong to the app rather than to this scene, so paused ones would otherwise
    // stay paused after the menu has left.
    ctx_.app().transitions().resumeAll();
    *alive_ = false;  // score lists still on their way find nobody
    stopRepeat();
    closeScreens();
  }
}

void MenuScene::destroy() {
  *alive_ = false;
  closeScreens();
  if (liveMenu(ctx_) == this) liveMenu(ctx_) = nullptr;
}

void MenuScene::overlayEnded(const std::string& overlayName) {
  if (overlayName == "leaderboard") resumeGame();
}

// ---- the intro ----

void MenuScene::runIntro() {
  // Runs in two steps. Everything is made transparent and the centre frame grows from a thin, tall
  // shape to full size; only when that completes do the other parts move in.
  auto& tr = ctx_.app().transitions();
  for (auto* o : {fcenter.get(), ftop.get(), fleft.get(), fright.get(), logo.get()}) o->alpha = 0;
  for (auto& a : arrow) a->alpha = 0;
  for (auto& e : eff) e->alpha = 0;
  pages[1].group->alpha = 0;
  fcenter->xScale = 0.1;
  fcenter->yScale = 2;

  stage::TweenParams grow;
  grow.xScale = 1;
  grow.yScale = 1;
  grow.alpha = 1;
  grow.time = kIntroMs;
  grow.easing = stage::Ease::InOutBack;
  grow.onComplete = [this] {
    // Fetched again because this runs later, when the local reference of runIntro no longer
    // exists.
    auto& tr = ctx_.app().transitions();
    // Each object starts beside its place and moves in while becoming opaque.
    auto moveIn = [&tr](const std::shared_ptr<stage::DisplayObject>& o, double dx, double dy, double ms) {
      // The resting place is read from the object itself, so it must stand there when moveIn is
      // called. A second call during a running move would take a halfway point as the target.
      const double x = o->x, y = o->y;
      o->x = x + dx;
      o->y = y + dy;
      stage::TweenParams p;
      p.x = x;
      p.y = y;
      p.alpha = 1;
      p.time = ms;
      p.easing = stage::Ease::InOutElastic;
      tr.to(o, p);
    };
    for (auto& a : arrow) moveIn(a, 0, 100, kIntroMs);
    moveIn(logo, 0, -100, kIntroMs);
    moveIn(ftop, 0, -100, kIntroMs);
    moveIn(fleft, -200, 0, 200);
    moveIn(fright, 200, 0, 200);
    // The group can turn opaque at once, since slideInButtons sets each button's own alpha to 0
    // before fading it in.
    pages[1].group->alpha = 1;
    slideInButtons(pages[1].arrButton);
    for (auto& e : eff) {
      e->xScale = e->yScale = 0.2;
      stage::TweenParams s;
      s.xScale = 1;
      s.yScale = 1;
      s.alpha = 1;
      s.time = 200;
      s.easing = stage::Ease::InOutElastic;
      tr.to(e, s);
    }
  };
  tr.to(fcenter, grow);
}

// ---- highlight, slide-in, hint ----

void MenuScene::setId(int page, int index) {
  // Index 0 or any other value out of range means no selection and just hides the highlight. Page
  // 4 has no highlight at all.
  if (page < 1 || page > 3 || index < 1 || index > static_cast<int>(pages[page].arrButton.size())) {
    hideHighlight();
    return;
  }
  auto b = pages[page].arrButton[index - 1];
  choice.select = b;
  auto at = getGobalPosition(*b);
  // A slide only changes x, so y is already right, while x may still be up to 300 off. The page
  // centre stands in for x until the slide time of 200 ms has passed.
  choice.image->x = ctx_.centerX;
  choice.image->y = at.y;
  // By then the button has finished its slide-in; its centre is where the highlight belongs.
  std::weak_ptr<stage::Button> wb = b;
  after(kHighlightSettleMs, ([this, wb] {
          if (auto btn = wb.lock()) choice.image->x = getGobalPosition(*btn).x;
        }));
  choice.image->alpha = 1;
}

void MenuScene::slideInButtons(const std::vector<ButtonPtr>& buttons) {
  auto& tr = ctx_.app().transitions();
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto& b = buttons[i];
    auto it = home_.find(b.get());
    stage::Point home = it != home_.end() ? it->second : stage::Point{b->x, b->y};
    // A slide still running would go on writing x and alpha against the new one.
    tr.cancel(b.get());
    // Counted from 1, odd rows come from the right and even rows from the left: a first button
    // resting at x 0 starts at 300, the second at -300.
    const bool odd = (i + 1) % 2 == 1;
    b->x = home.x + (odd ? kSlideOffset : -kSlideOffset);
    b->y = home.y;
    b->alpha = 0;
    stage::TweenParams p;
    p.x = home.x;
    p.alpha = 1;
    p.time = kSlideMs;
    p.easing = stage::Ease::OutElastic;
    tr.to(b, p);
  }
}

// Cancels the earlier cycle first, so repeated calls do not stack timers. Each 6000 ms round shows
// the hint fully for 500 ms, fades it over 1500 ms and leaves it unseen for the last 4000 ms.
void MenuScene::showHelpConf() {
  hintCycle_.cancel();
  // The menu's own timer: the cycle ends when the scene hides.
  hintCycle_ = every(
      kHintEveryMs,
      [this](int) {
        auto& tr = ctx_.app().transitions();
        tr.cancel(helpConfig.get());
        helpConfig->alpha = 1;
        hintFade_.cancel();
        hintFade_ = after(kHintHoldMs, ([this] {
                            stage::TweenParams p;
                            p.alpha = 0;
                            p.time = kHintFadeMs;
                            ctx_.app().transitions().to(helpConfig, p);
                          }));
      },
      0);
}

// ---- small helpers ----

void MenuScene::showPage(int page, bool shown) { pages[page].group->alpha = shown ? 1 : 0; }

void MenuScene::hideHighlight() { choice.image->alpha = 0; }

void MenuScene::setHelp(const std::string& text) { help->setText(text); }

// Switches visibility and not alpha, because the hint cycle keeps writing alpha; the cycle runs on
// unseen while this is off.
void MenuScene::setHint(bool on) { helpConfig->isVisible = on; }

void MenuScene::playMenuMusic() { ctx_.playMusic("bgmenu"); }

void MenuScene::click() { playClick(ctx_); }

// ---- the page screens and the wait ----

void MenuScene::openPage(int page) { ctx_.app().screens().push(pages_.at(page)); }

void MenuScene::closePagesAbove(int page) {
  for (int p = page + 1; p <= 4; ++p) pages_[p]->close();
}

// Ends the wait first, then closes the pages from the highest number down, the reverse of how they
// are opened from the main page.
void MenuScene::closeScreens() {
  endWait();
  for (int p = 4; p >= 1; --p)
    if (pages_[p]) pages_[p]->close();
}

bool MenuScene::keysAttached() const {
  for (int p = 1; p <= 4; ++p)
    if (pages_[p]->takingKeys()) return true;
  return false;
}

// Keeps at most one wait: the previous one is closed before the new one is pushed. A negative time
// sets no end, so the wait stays until endWait or the next waitKeys. The wait lets the back key
// through to the page beneath.
MenuWait& MenuScene::waitKeys(double ms) {
  endWait();
  wait_ = std::make_shared<MenuWait>(*this);
  wait_->setPassesBack(true);
  ctx_.app().screens().push(wait_);
  if (ms >= 0) wait_->endAfter(ms);
  return *wait_;
}

// Does nothing when there is no wait, so callers need not check.
void MenuScene::endWait() {
  if (wait_) wait_->close();
  wait_.reset();
}

GAME_SCENE(menu, [](GameContext& ctx) { return std::make_unique<MenuScene>(ctx); });

}  // namespace updraft
