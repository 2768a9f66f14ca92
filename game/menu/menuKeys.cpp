// The menu's key listener: the highlight's steps with their 300 ms repeat, left and OK on each page,
// and the 2-second hold of any key that opens the key-configuration prompt and, when its countdown
// ends, the key-configuration screen.
#include "panels/control.h"
#include "input/keyControler.h"
#include "menu/menu.h"
#include "menu/menuScreens.h"
#include "menu/menuTexts.h"
#include "shell/context.h"
#include "shell/levelData.h"

namespace updraft {

namespace {
constexpr double kRepeatMs = 300;
constexpr double kHoldMs = 2000;
constexpr double kKeysAfterConfigMs = 300;
}  // namespace

bool MenuScene::pageKey(const stage::KeyEvent& e, MenuPage& page) {
  cancelHold();
  if (e.phase == "down") {
    // One step sequence at a time, and nothing while the prompt counts.
    if (choice.timer.active() || control::confCounting(ctx_)) return false;
    startHold(e.keyName);
    const std::string k = keyControler::check(ctx_, e.keyName);
    if (k.empty()) return false;
    const int number = page.number();
    if (number == 2 || number == 3) setHelp(menuText::kHelpBack);

    if (k == "kup" || k == "kdown") {
      if (number > 3) return false;
      const int dir = k == "kup" ? -1 : 1;
      step(number, dir);
      choice.timer = every(
          kRepeatMs,
          [this, number, dir](int) {
            // On the main page a held up or down never turns into the hold to configure.
            if (number == 1) cancelHold();
            step(number, dir);
          },
          0);
      return false;
    }
    if (k == "kleft") {
      page.left();
    } else if (k == "kok") {
      page.ok();
    }
    return false;
  }

  // A release of any key ends the repeat and the hold; the held key's release ends the prompt.
  stopRepeat();
  cancelHold();
  if (e.keyName == heldKey && control::confCounting(ctx_)) {
    control::hideConf(ctx_);
    setHint(true);
  }
  return false;
}

int MenuScene::nextIndex(int page, int direction, int current) const {
  if (page == 3) {
    // The option page follows its four rows, landing on the switch button that shows.
    const int musicRow = levelData::getMusic(ctx_) ? 1 : 3;
    const int soundRow = levelData::getSound(ctx_) ? 2 : 4;
    if (direction < 0) {
      if (current == 1 || current == 3 || current == 0) return 6;
      if (current == 6) return 5;
      if (current == 5) return soundRow;
      return musicRow;  // from the sound row
    }
    if (current == 0 || current == 6) return musicRow;
    if (current == 1 || current == 3) return soundRow;
    if (current == 2 || current == 4) return 5;
    return 6;  // from 5
  }
  const int n = static_cast<int>(pages.page.at(page).arrButton.size());
  if (direction < 0) return current <= 1 ? n : current - 1;
  return (current == 0 || current >= n) ? 1 : current + 1;
}

void MenuScene::step(int page, int direction) {
  showHelpConf();
  click();
  choice.count[page] = nextIndex(page, direction, choice.count[page]);
  setId(page, choice.count[page]);
}

void MenuScene::stopRepeat() { choice.timer.cancel(); }

void MenuScene::cancelHold() { timerAutoConfigKey.cancel(); }

void MenuScene::startHold(const std::string& key) {
  timerAutoConfigKey = after(kHoldMs, ([this, key] { onHoldFired(key); }));
}

void MenuScene::onHoldFired(const std::string& key) {
  setHint(false);
  heldKey = key;
  control::ConfOptions o;
  o.onShow = ([this] {
    // The page goes away, so a running repeat has nothing left to step.
    stopRepeat();
    for (int p = 1; p <= 4; ++p) showPage(p, false);
    for (int p = 2; p <= 4; ++p) pages[p].back->alpha = 0;
    hideHighlight();
    help->alpha = 0;
    setHelp(menuText::kHelpExit);
    pages.shown = 1;
    // Back to the main page (below the prompt, which passes keys): it sees the held key come up.
    closePagesAbove(1);
  });
  o.onHide = ([this] { mainPageRestore(); });
  o.onComplete = ([this] {
    choice.count = {0, 0, 0, 0};
    hideHighlight();
    pages.shown = 1;
    stopRepeat();
    keyControler::SetUpOptions s;
    s.onBack = [this] {
      setHint(true);
      keyControler::remove(ctx_);
      mainPageRestore();
      waitKeys(kKeysAfterConfigMs);
    };
    s.onComplete = ([this] {
      mainPageRestore();
      waitKeys(kKeysAfterConfigMs);
    });
    keyControler::setUp(ctx_, s);
  });
  control::showConf(ctx_, o);
}

void MenuScene::mainPageRestore() {
  pages.shown = 1;
  help->alpha = 1;
  setHelp(menuText::kHelpExit);
  setHint(true);
  showPage(1, true);
  hideHighlight();
  choice.count[1] = 0;
  slideInButtons(pages[1].arrButton);
}

}  // namespace updraft
