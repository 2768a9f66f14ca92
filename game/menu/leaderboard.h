// The `leaderboard` scene: a modal overlay the menu shows over itself once it has fetched the three
// score lists of a mode. Three pages side by side on a horizontal strip (daily, weekly, all time);
// left/right or a swipe turn one page, up/down (100 ms repeat while held) or a drag scroll a page's
// rows, OK, the back key or the BACK text close it. While it shows it turns the menu's two
// decoration arrows by a quarter turn each.
//
// Contract with the menu:
//   - opened with   stage::app().scenes().showOverlay("leaderboard", params, true)
//     where params["allS"], params["dayS"], params["weekS"] each hold a std::string: the raw response
//     bodies of the all-time, daily and weekly list requests (a missing or non-string value counts as
//     an empty body: a page without rows);
//   - on close it hides itself with hideOverlay(); in its hide "did" it calls
//     MenuScene::active(ctx)->resumeGame() (which runs once per opening, so the menu's own
//     overlayEnded hook calling it too is harmless);
//   - it reads MenuScene::active(ctx)->arrow (the two arrows) when shown; with no live menu it leaves
//     them alone.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shell/context.h"
#include "stage/app.h"
#include "text/libBmf.h"

namespace updraft {

class LeaderboardScene : public stage::Scene {
 public:
  explicit LeaderboardScene(GameContext& ctx) : ctx_(ctx) {}
  ~LeaderboardScene() override;

  void create(const stage::SceneParams& params) override;
  void show(stage::Phase phase, const stage::SceneParams& params) override;
  void hide(stage::Phase phase) override;
  void destroy() override;

  // The live overlay, or null.
  static LeaderboardScene* active(GameContext& context);

  // Number of pages and their order: 1 daily, 2 weekly, 3 all time.
  static constexpr int kPages = 3;

  // Lights the dot of curId and turns the others off.
  void setOnRadio();
  // The key listener (never consumes the event).
  bool onBoardKey(const stage::KeyEvent& e);
  // Turns to page `id` (clamped to 1..3): dots, then the strip scrolls there in 300 ms.
  void gotoPage(int id);
  // Closes the overlay: keys detached, overlay hidden and discarded, help emptied, repeat stopped.
  void close();

  // Lowest scroll position of a list of `rows` rows (the down limit); -50 is the top.
  static double scrollLimit(size_t rows);
  static constexpr double kTop = -50;

  // ---- the view (public for tests) ----
  double W = 0, H = 0;  // the frame's size (from "image/frame1.png")
  std::shared_ptr<stage::Image> fcenter;
  std::shared_ptr<stage::Rect> dim;
  std::shared_ptr<stage::ScrollView> hScroll;
  struct Row {
    stage::GroupPtr group;
    std::shared_ptr<stage::Image> bg;
    TextPtr name, score;
  };
  struct Page {
    stage::GroupPtr group;
    std::shared_ptr<stage::Image> title;
    std::shared_ptr<stage::ScrollView> listScroll;
    std::vector<Row> arrItem;
    TextPtr empty;  // "NO SCORES YET" on a page without rows, else null
  };
  std::array<Page, kPages> arrHS;  // index 0 is page 1
  struct Dot {
    stage::GroupPtr group;
    std::shared_ptr<stage::Sprite> off, on;
  };
  std::array<Dot, kPages> radio;
  TextPtr btnBack, help;
  int curId = 1;
  // Parsed lists: entries in server order, each entry its fields.
  std::vector<std::vector<std::string>> dayS, weekS, allS;

  // Whether the up/down repeat timer runs, and the position it scrolls to.
  bool repeating() const;
  double target = kTop;
  bool keysAttached() const { return onStack() && !closing_; }
  bool key(const stage::KeyEvent& e) override;

 private:
  GameContext& ctx_;
  void buildPage(int index, const std::string& titleImage, const std::vector<std::vector<std::string>>& list);
  Row newRow(stage::Group* parent, const std::vector<std::string>& entry);
  static void fitName(BitmapText& name, double scoreLeft);
  void buildDots();
  void scrollList(int direction);  // -1 down, +1 up
  void stopRepeat();
  void onStripEnded();
  bool onListTouch(stage::ScrollView* list, const stage::TouchEvent& e);
  void turnArrows();

  std::shared_ptr<stage::Rect> backHit_;  // BACK's touch area
  stage::TimerHandle repeat_;
  bool closing_ = false;
};

}  // namespace updraft
