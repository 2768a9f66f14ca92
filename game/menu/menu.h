// The `menu` scene: the framed title screen and hub of the game. Four pages of image buttons, one
// showing at a time: main (the three modes, leaderboards, option), leaderboards (a mode's three
// lists, fetched from the score server and shown by the `leaderboard` overlay), option (music and
// sound switches, key configuration, credits) and credits. Worked with the six logical buttons (a
// highlight moves with up/down, 300 ms auto-repeat; OK chooses; left goes back or asks to exit), by
// touch, and by holding any key for 2 s, which opens the key-configuration prompt and then the
// key-configuration screen. Plays the menu music; the first start shows the key set-up first.
//
// Each page is a screen of its own on the screen stack above the scene (menuScreens.h), and while
// the menu is busy a wait lies over the page and takes its keys.
//
// The scene is split over menu.cpp (view, lifecycle, highlight, hint, intro), menuPages.cpp (page
// operations, leaderboard fetch, exit question), menuKeys.cpp (the pages' shared key handling and
// hold to configure), menuOptions.cpp (option and credits pages) and menuScreens.cpp (the pages'
// own keys and back handlers, the wait).
#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panels/control.h"
#include "shell/context.h"
#include "sprites/character.h"
#include "stage/app.h"
#include "text/libBmf.h"

namespace updraft {

using ButtonPtr = std::shared_ptr<stage::Button>;

class MenuPage;
class MenuWait;

class MenuScene : public stage::Scene {
 public:
  explicit MenuScene(GameContext& ctx);
  ~MenuScene() override;

  void create(const stage::SceneParams&) override;
  void show(stage::Phase phase, const stage::SceneParams&) override;
  void hide(stage::Phase phase) override;
  void destroy() override;
  void overlayEnded(const std::string& overlayName) override;

  // The live menu scene, or null.
  static MenuScene* active(GameContext& context);

  // ---- operations of the scene ----
  // The leaderboard overlay has closed: page 2, logo, help line and keys come back. Runs once per
  // opening of the overlay (later calls do nothing).
  void resumeGame();
  // A failed leaderboard fetch: "Not connected", the page keeps its way back, keys return after.
  void showNotConnected();
  // Fetches the three score lists of `mode` (1..3; others count as 1) and opens the overlay.
  void fetchAndShowLeaderboard(int mode = 1);
  // Open and close the exit confirmation.
  void showExitQuestion();
  void hideExitQuestion();
  // Restarts the hint's blink cycle (every 6000 ms).
  void showHelpConf();
  // Puts the highlight on button `index` (from 1) of page `page` (1..3).
  void setId(int page, int index);
  // Makes each button transparent beside its place (300 to the right for odd positions, to the
  // left for even ones) and brings it back in 200 ms with an elastic ease-out.
  void slideInButtons(const std::vector<ButtonPtr>& buttons);

  // Page operations.
  void playMode(int mode);
  void onLeaderboards();
  void onBackLeaderboards();
  void onOption();
  void onBackOption();
  // From the main page to sub-page `page`, the main page's choice `mainChoice` kept for the return
  // by left (the back key leaves with the main page's highlight starting over).
  void openSubPage(int page, int mainChoice);
  // From sub-page `page` back to the main page.
  void closeSubPage(int page);
  void onLeaderClassic() { leaderFetch(1); }
  void onLeaderSpeed() { leaderFetch(2); }
  void onLeaderTime() { leaderFetch(3); }
  // Option and credits pages.
  void onMusicOff();
  void onMusicOn();
  void onSoundOff();
  void onSoundOn();
  void onConfigKey();
  void onCredits();
  void onBackCredits();

  // A key on the page on top: the highlight's steps and repeat and the hold to configure, then the
  // page's own left and OK (never consumes the event).
  bool pageKey(const stage::KeyEvent& e, MenuPage& page);
  // Whether a page of the menu takes keys now.
  bool keysAttached() const;
  // Lays a wait over the page that takes its keys for ms (until endWait when negative), replacing
  // the one before; the back key goes on to the page.
  MenuWait& waitKeys(double ms = -1);
  void endWait();
  void stopRepeat();
  void hideHighlight();
  void click();

  // ---- the view (public so the overlay and tests can look at it) ----
  std::shared_ptr<stage::Image> fcenter, ftop, fleft, fright, logo;
  std::array<std::shared_ptr<stage::Sprite>, 2> arrow;  // the overlay turns them by a quarter
  std::array<std::shared_ptr<stage::Sprite>, 2> under;
  std::array<PlayerPtr, 4> eff;

  struct Page {
    stage::GroupPtr group;
    std::vector<ButtonPtr> arrButton;  // pages 1..3, in highlight order
    TextPtr back;                      // pages 2..4
  };
  struct Pages {
    std::array<Page, 5> page;  // 1..4 used: main, leaderboards, option, credits
    int shown = 1;             // the page that shows
    Page& operator[](int i) { return page.at(i); }
  } pages;

  struct Choice {
    std::shared_ptr<stage::Image> image;   // "image/overchoice.png"
    std::array<int, 4> count{0, 1, 1, 1};  // selected index of pages 1..3 (0: nothing)
    ButtonPtr select;                      // the button it sits on
    stage::TimerHandle timer;              // repeat while up or down is held
  } choice;

  TextPtr help;                           // the help line
  TextPtr helpConfig;                     // the hint "HOLD ANY KEY TO CONFIGURE KEY"
  stage::TimerHandle timerAutoConfigKey;  // the hold timer
  std::string heldKey;                    // raw key whose hold opened the prompt

  // Page buttons by name.
  ButtonPtr classicmode, speedmode, timemode, leaderboard, option;     // page 1
  ButtonPtr leaderClassic, leaderSpeed, leaderTime;                    // page 2
  ButtonPtr musicon, soundon, musicoff, soundoff, btnconfig, credits;  // page 3
  std::vector<TextPtr> creditLines;                                    // page 4, from the top

  // Whether the leaderboard overlay opened by this menu has not handed back yet.
  bool overlayOpen() const { return overlayOpen_; }

 private:
  GameContext& ctx_;
  // Building (menu.cpp, menuOptions.cpp).
  void buildFrames();
  void buildDecorations();
  void buildPages();
  void buildOptionPage();
  void buildCreditsPage();
  ButtonPtr addPageButton(int page, const std::string& base, std::function<void()> action);
  void addBackText(int page, std::function<void()> onBack);
  void runIntro();
  // Page visibility.
  void showPage(int page, bool shown);
  void setHelp(const std::string& text);
  void setHint(bool on);
  void playMenuMusic();
  void updateSwitchRows();
  // The page screens: push one over the page on top, take off every page above `page`.
  void openPage(int page);
  void closePagesAbove(int page);
  void closeScreens();
  // Leaderboard fetch for one mode (menuPages.cpp).
  void leaderFetch(int mode);
  // Key handling (menuKeys.cpp).
  void step(int page, int direction);
  int nextIndex(int page, int direction, int current) const;
  void startHold(const std::string& key);
  void onHoldFired(const std::string& key);
  void mainPageRestore();
  void restoreOptionPage();
  void cancelHold();
  // The exit confirmation's hooks, and both as the panel's options.
  void onExitShow();
  void onExitHide();
  control::Options exitHooks();

  std::array<std::shared_ptr<MenuPage>, 5> pages_;            // 1..4: main, leaderboards, option, credits
  std::shared_ptr<MenuWait> wait_;                            // the wait over the page, when one lies there
  stage::TimerHandle hintCycle_;                              // the menu's own timer: it ends when the scene hides
  stage::TimerHandle hintFade_;                               // the pending fade of the hint (registered)
  std::map<const stage::DisplayObject*, stage::Point> home_;  // rest places of the page buttons
  bool overlayOpen_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace updraft
