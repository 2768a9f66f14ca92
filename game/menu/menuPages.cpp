// The menu's page operations: starting a mode, the leaderboards and option pages and the way back,
// the leaderboard fetch (probe, three serial requests, overlay) and the exit question.
#include "panels/control.h"
#include "menu/menu.h"
#include "menu/menuScreens.h"
#include "menu/menuTexts.h"
#include "net/scoreRequests.h"
#include "shell/context.h"
#include "shell/globalFunc.h"
#include "shell/levelData.h"

namespace updraft {

namespace {
constexpr double kPlayAfterMs = 200;
constexpr double kProbeAfterMs = 100;
}  // namespace

void MenuScene::playMode(int mode) {
  // The menu has gone from the screen: a back press while the play scene loads does nothing,
  // rather than opening the exit question over it.
  waitKeys().setBackHandler([] {});
  view().alpha = 0;
  if (ctx_.iconLoad) ctx_.iconLoad->alpha = 1;
  ctx_.mode = mode;
  after(kPlayAfterMs, [this, mode] { ctx_.app().scenes().gotoScene("play" + std::to_string(mode)); });
}

void MenuScene::openSubPage(int page, int mainChoice) {
  openPage(page);
  choice.count[1] = mainChoice;
  showPage(1, false);
  showPage(page, true);
  pages.shown = page;
  hideHighlight();
  choice.count[page] = 0;
  slideInButtons(pages[page].arrButton);
  pages[page].back->alpha = 1;
  setHelp(menuText::kHelpBack);
}

void MenuScene::closeSubPage(int page) {
  closePagesAbove(1);
  showPage(page, false);
  showPage(1, true);
  pages.shown = 1;
  slideInButtons(pages[1].arrButton);
  pages[page].back->alpha = 0;
  setHelp(menuText::kHelpExit);
}

void MenuScene::onLeaderboards() { openSubPage(2, 4); }
void MenuScene::onBackLeaderboards() { closeSubPage(2); }
void MenuScene::onOption() { openSubPage(3, 5); }
void MenuScene::onBackOption() { closeSubPage(3); }

// ---- leaderboards ----

void MenuScene::leaderFetch(int mode) {
  setHint(false);
  cancelHold();
  // Until the probe has answered the menu is not to be operated: a back press now would leave the
  // page while the fetch goes on, and the overlay would open (and hand back) over the main page.
  waitKeys().setBackHandler([] {});
  MsgOptions wait;
  wait.text = "Please wait...";
  ctx_.message(wait);
  after(kProbeAfterMs, [this, mode] {
    std::weak_ptr<bool> alive = alive_;
    isNetworkConnection(ctx_, [this, alive, mode](bool connected) {
      auto a = alive.lock();
      if (!a || !*a) return;
      if (connected) fetchAndShowLeaderboard(mode);
      else showNotConnected();
    });
  });
}

void MenuScene::fetchAndShowLeaderboard(int mode) {
  // Until the overlay shows, a back press is left to the platform.
  auto& fetching = waitKeys();
  fetching.setPassesBack(false);
  if (mode < 1 || mode > 3) mode = 1;
  const int best = levelData::getBest(ctx_, mode);
  std::weak_ptr<bool> alive = alive_;
  scoreRequests::fetchLists(
      ctx_, mode, best,
      [this, alive](const scoreRequests::Lists& lists) {
        auto a = alive.lock();
        if (!a || !*a) return;
        ctx_.unmessage();
        endWait();
        pages[2].group->alpha = 0;
        logo->alpha = 0;
        choice.image->alpha = 0;
        help->alpha = 0;
        overlayOpen_ = true;
        auto& scenes = ctx_.app().scenes();
        if (!scenes.has("leaderboard")) {
          // No overlay in this build: hand straight back so the page stays usable.
          resumeGame();
          return;
        }
        stage::SceneParams params;
        params["allS"] = lists.allS;
        params["dayS"] = lists.dayS;
        params["weekS"] = lists.weekS;
        scenes.showOverlay("leaderboard", params, true);
      },
      [this, alive] {
        auto a = alive.lock();
        if (!a || !*a) return;
        showNotConnected();
      });
}

void MenuScene::showNotConnected() {
  // The leaderboards page stays as it was and keeps its way back: with no handler the back key
  // would be left to the platform, which may close the game. The keys come back when the banner
  // fades.
  waitKeys();
  std::weak_ptr<MenuWait> wait = wait_;
  MsgOptions o;
  o.text = "Not connected";
  o.autoHide = true;
  o.completeAuto = ([wait] {
    if (auto w = wait.lock()) w->close();
  });
  ctx_.message(o);
}

void MenuScene::resumeGame() {
  if (!overlayOpen_) return;
  overlayOpen_ = false;
  pages[2].group->alpha = 1;
  logo->alpha = 1;
  help->alpha = 1;
  setHint(true);
  if (choice.count[2] > 0) choice.image->alpha = 1;
  for (auto& a : arrow) {
    stage::TweenParams p;
    p.rotation = 0;
    p.alpha = 1;
    p.time = 300;
    p.easing = stage::Ease::InOutBack;
    ctx_.app().transitions().to(a, p);
  }
  waitKeys(300);
}

// ---- the exit question ----

control::Options MenuScene::exitHooks() {
  return {[this] { onExitShow(); }, [this] { onExitHide(); }};
}

void MenuScene::showExitQuestion() { control::showExit(ctx_, exitHooks()); }

void MenuScene::hideExitQuestion() { control::hideExit(ctx_, exitHooks()); }

void MenuScene::onExitShow() {
  // The back key may come while the key-configuration prompt counts: the question replaces it,
  // so that its countdown cannot open the key set-up behind the question.
  if (control::confShown(ctx_)) control::hideConf(ctx_);
  cancelHold();
  stopRepeat();
  setHint(false);
  showPage(1, false);
  hideHighlight();
  setHelp("");
}

void MenuScene::onExitHide() {
  setHint(true);
  setHelp(menuText::kHelpExit);
  showPage(1, true);
  choice.count[1] = 0;
  hideHighlight();
  waitKeys(100);
}

}  // namespace updraft
