// The menu's pages and its wait: each page's back handler and what left and OK do on it.
#include "menu/menuScreens.h"

#include <functional>
#include <utility>

#include "menu/menu.h"

namespace updraft {

bool MenuPage::key(const stage::KeyEvent& e) { return menu_.pageKey(e, *this); }

namespace {

class MainPage : public MenuPage {
 public:
  explicit MainPage(MenuScene& m) : MenuPage(m, 1) {
    setBackHandler([&m] { m.showExitQuestion(); });
  }
  void left() override {
    menu_.click();
    menu_.showExitQuestion();
  }
  void ok() override {
    const int i = menu_.choice.count[1];
    if (i < 1 || i > 5) return;
    menu_.click();
    if (i <= 3) {
      menu_.playMode(i);
    } else if (i == 4) {
      menu_.onLeaderboards();
    } else {
      menu_.onOption();
    }
  }
};

// A page opened from a button of the page below it (`below`): `closePage` closes it. Left goes back
// with the highlight on that button; the back key and BACK without.
class PageOver : public MenuPage {
 public:
  PageOver(MenuScene& m, int number, int below, std::function<void()> closePage)
      : MenuPage(m, number), below_(below), closePage_(std::move(closePage)) {
    setBackHandler([this] {
      closePage_();
      menu_.choice.count[below_] = 0;
      menu_.hideHighlight();
    });
  }
  void left() override {
    menu_.click();
    closePage_();
    menu_.setId(below_, menu_.choice.count[below_]);
  }

 private:
  int below_;
  std::function<void()> closePage_;
};

class LeaderboardsPage : public PageOver {
 public:
  explicit LeaderboardsPage(MenuScene& m) : PageOver(m, 2, 1, [&m] { m.onBackLeaderboards(); }) {}
  void ok() override {
    const int i = menu_.choice.count[2];
    if (i < 1 || i > 3) return;
    menu_.click();
    if (i == 1) menu_.onLeaderClassic();
    if (i == 2) menu_.onLeaderSpeed();
    if (i == 3) menu_.onLeaderTime();
  }
};

class OptionPage : public PageOver {
 public:
  explicit OptionPage(MenuScene& m) : PageOver(m, 3, 1, [&m] { m.onBackOption(); }) {}
  void ok() override {
    // A switch leaves the highlight in place: the index then names the partner button that has
    // taken the same row. The click comes after the switch, so switching sound off is silent.
    auto& m = menu_;
    auto flip = [&m](const std::function<void()>& turn, int partner) {
      turn();
      m.click();
      m.choice.count[3] = partner;
      m.choice.select = m.pages[3].arrButton[partner - 1];
    };
    switch (m.choice.count[3]) {
      case 1: flip([&m] { m.onMusicOff(); }, 3); break;
      case 2: flip([&m] { m.onSoundOff(); }, 4); break;
      case 3: flip([&m] { m.onMusicOn(); }, 1); break;
      case 4: flip([&m] { m.onSoundOn(); }, 2); break;
      case 5:
        m.click();
        m.onConfigKey();
        break;
      case 6:
        m.click();
        m.onCredits();
        break;
      default: break;
    }
  }
};

class CreditsPage : public PageOver {
 public:
  explicit CreditsPage(MenuScene& m) : PageOver(m, 4, 3, [&m] { m.onBackCredits(); }) {}
  void ok() override {}
};

}  // namespace

std::shared_ptr<MenuPage> makeMainPage(MenuScene& menu) { return std::make_shared<MainPage>(menu); }
std::shared_ptr<MenuPage> makeLeaderboardsPage(MenuScene& menu) { return std::make_shared<LeaderboardsPage>(menu); }
std::shared_ptr<MenuPage> makeOptionPage(MenuScene& menu) { return std::make_shared<OptionPage>(menu); }
std::shared_ptr<MenuPage> makeCreditsPage(MenuScene& menu) { return std::make_shared<CreditsPage>(menu); }

// Without the keys no release would stop a running repeat.
void MenuWait::entered() { menu_.stopRepeat(); }

void MenuWait::endAfter(double ms) {
  after(ms, [this] { close(); });
}

}  // namespace updraft
