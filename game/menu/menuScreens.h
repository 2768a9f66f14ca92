// The menu's screens on the app's screen stack, above the menu scene: its four pages and the wait
// that takes the keys while the menu is busy.
//
// The main page lies at the bottom; the leaderboards and option pages are pushed over it, the
// credits page over the option page, and the back key or left pops the top page again. Each page
// owns its back handler and what left and OK do on it; the steps of the highlight and the hold
// that opens the key-configuration prompt are the same on every page and belong to the scene.
#pragma once
#include <memory>
#include <string>

#include "stage/screen.h"

namespace updraft {

class MenuScene;

class MenuPage : public stage::Screen {
 public:
  MenuPage(MenuScene& menu, int number) : menu_(menu), number_(number) {}
  int number() const { return number_; }
  bool key(const stage::KeyEvent& e) override;
  // What left and OK (with the page's present choice) do on this page.
  virtual void left() = 0;
  virtual void ok() = 0;

 protected:
  MenuScene& menu_;

 private:
  int number_;
};

// The main page (1): the three modes, leaderboards and option; left asks to exit.
std::shared_ptr<MenuPage> makeMainPage(MenuScene& menu);
// The leaderboards page (2): a mode's score lists.
std::shared_ptr<MenuPage> makeLeaderboardsPage(MenuScene& menu);
// The option page (3): the switches, key configuration and credits.
std::shared_ptr<MenuPage> makeOptionPage(MenuScene& menu);
// The credits page (4): nothing to choose, left goes back to the option page.
std::shared_ptr<MenuPage> makeCreditsPage(MenuScene& menu);

// While the menu is busy (its intro, a mode starting, a score fetch, the moments after a panel
// closed) this screen lies over the page and takes its keys. The back key goes on to the page
// unless the wait has a handler of its own or keeps it (a wait that keeps it and has no handler
// leaves the back key to the platform).
class MenuWait : public stage::Screen {
 public:
  explicit MenuWait(MenuScene& menu) : menu_(menu) {}
  void entered() override;
  // Closes itself after ms.
  void endAfter(double ms);

 private:
  MenuScene& menu_;
};

}  // namespace updraft
