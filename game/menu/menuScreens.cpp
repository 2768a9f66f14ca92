// The menu's pages and its wait: each page's back handler and what left and OK do on it.
#include "menu/menuScreens.h"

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

class LeaderboardsPage : public MenuPage {
 public:
  explicit LeaderboardsPage(MenuScene& m) : MenuPage(m, 2) {
    setBackHandler([&m] {
      m.onBackLeaderboards();
      m.choice.count[1] = 0;
      m.hideHighlight();
    });
  }
  // Left goes back with the highlight on the page's button; the back key and BACK without.
  void left() override {
    menu_.click();
    menu_.onBackLeaderboards();
    menu_.setId(1, menu_.choice.count[1]);
  }
  void ok() override {
    const int i = menu_.choice.count[2];
    if (i < 1 || i > 3) return;
    menu_.click();
    if (i == 1) menu_.onLeaderClassic();
    if (i == 2) menu_.onLeaderSpeed();
    if (i == 3) menu_.onLeaderTime();
  }
};

class OptionPage : public MenuPage {
 public:
  explicit OptionPage(MenuScene& m) : MenuPage(m, 3) {
    setBackHandler([&m] {
      m.onBackOption();
      m.choice.count[1] = 0;
      m.hideHighlight();
    });
  }
  void left() override {
    menu_.click();
    menu_.onBackOption();
    menu_.setId(1, menu_.choice.count[1]);
  }
  void ok() override {
    // A switch leaves the highlight in place: the index then names the partner button that has
    // taken the same row. The click comes after the switch, so switching sound off is silent.
    auto& m = menu_;
    auto stay = [&m](int index) {
      m.choice.count[3] = index;
      m.choice.select = m.pages[3].arrButton[index - 1];
    };
    switch (m.choice.count[3]) {
      case 1:
        m.onMusicOff();
        m.click();
        stay(3);
        break;
      case 2:
        m.onSoundOff();
        m.click();
        stay(4);
        break;
      case 3:
        m.onMusicOn();
        m.click();
        stay(1);
        break;
      case 4:
        m.onSoundOn();
        m.click();
        stay(2);
        break;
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

class CreditsPage : public MenuPage {
 public:
  explicit CreditsPage(MenuScene& m) : MenuPage(m, 4) {
    setBackHandler([&m] {
      m.onBackCredits();
      m.choice.count[3] = 0;
      m.hideHighlight();
    });
  }
  void left() override {
    menu_.click();
    menu_.onBackCredits();
    menu_.setId(3, menu_.choice.count[3]);
  }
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
