// The leaderboard overlay, opened the way a player opens it: the real menu fetches the three lists
// from a stand-in score server on 127.0.0.1 (the probe aims at the same server) and shows the
// overlay. Then paging by keys and by swipe, scrolling with its repeat and limits, the hand-off of a
// sideways drag from a list to the strip, and the three ways to close it.
#include <chrono>
#include <cmath>
#include <thread>

#include "menu/leaderboard.h"
#include "net/scoreRequests.h"
#include "menu_fixture.h"
#include "shell/globalFunc.h"
#include "standin_server.h"

namespace updraft::test {
namespace {

// A body of n rows: "NAMEi#<i>.#<score>", as the real server writes them.
std::string rows(int n, int firstScore = 100) {
  std::string body = "LIST*";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) body += "~";
    body += "player " + std::to_string(i) + "#" + std::to_string(i) + ".#" + std::to_string(firstScore - i);
  }
  return body;
}

// Answers the three list paths with fixed bodies, and any other path with an empty one.
class ListServer : public StandInServer {
 public:
  ListServer(const std::string& all, const std::string& day, const std::string& week) : StandInServer(always(200, "")) {
    answer(protocol::kAllTimePath, 200, all);
    answer(protocol::kDailyPath, 200, day);
    answer(protocol::kWeeklyPath, 200, week);
  }
};

class LeaderboardTest : public MenuTest {
 protected:
  // Daily 20 rows, weekly 3 rows, all time empty, unless a test says otherwise.
  std::string allBody = "LIST*", dayBody = rows(20), weekBody = rows(3);
  std::unique_ptr<ListServer> server;

  void TearDown() override {
    MenuTest::TearDown();
    server.reset();
  }

  LeaderboardScene* board() const { return LeaderboardScene::active(ctx()); }

  // The ready menu, its leaderboards page, the classic lists fetched and the overlay shown.
  void openBoard() {
    server = std::make_unique<ListServer>(allBody, dayBody, weekBody);
    scoreRequests::setBaseUrl(ctx(), "http://127.0.0.1:" + std::to_string(server->port()));
    setProbeTarget(ctx(), "127.0.0.1", server->port());
    toReadyMenu();
    for (int i = 0; i < 4; ++i) tapKey("down");  // classic, speed, time, leaderboards
    tapKey("enter");
    ASSERT_TRUE(pageShown(2));
    advance(300);
    tapKey("down");  // classic on the leaderboards page
    tapKey("enter");
    ASSERT_TRUE(app().runUntilAnswered([&] { return app().scenes().overlay() == "leaderboard"; }));
    ASSERT_NE(board(), nullptr);
    advance(400);  // the arrows turn
    app().audio().clearLog();
  }

  double stripX() const { return board()->hScroll->contentPosition().x; }
  double listY(int page) const { return board()->arrHS[page - 1].listScroll->contentPosition().y; }
  std::vector<int> lit() const {
    std::vector<int> out;
    for (int i = 0; i < LeaderboardScene::kPages; ++i)
      if (board()->radio[i].on->isVisible && !board()->radio[i].off->isVisible) out.push_back(i + 1);
    return out;
  }
  // A drag from (x0, y) by dx, in a few moves, then the finger lifts.
  void drag(double x0, double y0, double dx, double dy) {
    touchPhase(stage::TouchPhase::Began, x0, y0);
    for (int s = 1; s <= 4; ++s) {
      touchPhase(stage::TouchPhase::Moved, x0 + dx * s / 4, y0 + dy * s / 4);
      advance(16);
    }
    touchPhase(stage::TouchPhase::Ended, x0 + dx, y0 + dy);
  }
  stage::Point titleCentre() const { return centre(*board()->arrHS[board()->curId - 1].title); }
};

// A list with more entries than the server ever sends shows only as many rows as it can send.
TEST_F(LeaderboardTest, ShowsNoMoreRowsThanTheServerSends) {
  dayBody = rows(static_cast<int>(protocol::kMaxListRows) + 500);
  ASSERT_LT(dayBody.size(), protocol::kMaxListBodyBytes);
  openBoard();
  ASSERT_EQ(board()->arrHS[0].arrItem.size(), protocol::kMaxListRows);
  EXPECT_EQ(board()->arrHS[0].arrItem.back().score->text(), std::to_string(100 - 1000));
}

TEST_F(LeaderboardTest, OpensOnTheDailyPageWithTheServersRows) {
  dayBody = "HEAD*ann#1.#007~BOB#2.#12~carl#3.#abc~dee#4.";
  weekBody = "HEAD*";
  allBody = "";
  openBoard();
  auto* b = board();
  EXPECT_EQ(b->curId, 1);
  EXPECT_EQ(lit(), std::vector<int>{1});
  EXPECT_DOUBLE_EQ(stripX(), 0);
  ASSERT_EQ(b->arrHS[0].arrItem.size(), 4u);
  EXPECT_TRUE(b->arrHS[1].arrItem.empty());
  EXPECT_TRUE(b->arrHS[2].arrItem.empty());
  // Label, space, name in capitals; the score in plain decimal, nothing for a non-number.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"1. ANN", "7"}, {"2. BOB", "12"}, {"3. CARL", ""}, {"4. DEE", ""}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(b->arrHS[0].arrItem[i].name->text(), want[i].first) << i;
    EXPECT_EQ(b->arrHS[0].arrItem[i].score->text(), want[i].second) << i;
  }
  // Rows 110 apart, the name's left edge 20 inside the row, the score's right edge 30 inside.
  auto& r1 = b->arrHS[0].arrItem[0];
  auto& r2 = b->arrHS[0].arrItem[1];
  EXPECT_DOUBLE_EQ(r2.group->y - r1.group->y, 110);
  EXPECT_NEAR(r1.name->contentBounds().xMin - r1.bg->contentBounds().xMin, 20, 1);
  EXPECT_NEAR(r1.bg->contentBounds().xMax - r2.score->contentBounds().xMax, 30, 1);
  EXPECT_NE(findText("PRESS OK TO BACK"), nullptr);
  EXPECT_NE(findText("BACK"), nullptr);
  // The menu's arrows are turned by a quarter each; its page 2, logo and help line are hidden.
  EXPECT_DOUBLE_EQ(menu()->arrow[0]->rotation, -90);
  EXPECT_DOUBLE_EQ(menu()->arrow[1]->rotation, 90);
  EXPECT_EQ(menu()->pages.page[2].group->alpha, 0);
  EXPECT_EQ(menu()->help->alpha, 0);
  EXPECT_FALSE(menu()->keysAttached());
  EXPECT_TRUE(screenshot(shotPath("leaderboard_overlay")));
}

// The rows come from the body by the list's split rule: empty entries and fields give nothing (the
// later fields move forward), whatever follows a second "*" is lost, and a "|" splits the body at
// its first level too, so the entry text ends there.
TEST_F(LeaderboardTest, RowsFollowTheBodysSplitRule) {
  dayBody = "H*ann#1.#5~~bob##7~carl#3.#9~*zed#9.#1~";
  weekBody = "H*ann#1.#5|bob#2.#6";
  openBoard();
  const auto& items = board()->arrHS[0].arrItem;
  const std::vector<std::pair<std::string, std::string>> want = {{"1. ANN", "5"}, {"7 BOB", ""}, {"3. CARL", "9"}};
  ASSERT_EQ(items.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(items[i].name->text(), want[i].first) << i;
    EXPECT_EQ(items[i].score->text(), want[i].second) << i;
  }
  ASSERT_EQ(board()->arrHS[1].arrItem.size(), 1u);
  EXPECT_EQ(board()->arrHS[1].arrItem[0].name->text(), "1. ANN");
  EXPECT_EQ(findText("H"), nullptr);  // the head is not shown
}

TEST_F(LeaderboardTest, LeftAndRightTurnOnePageAndStopAtTheEnds) {
  openBoard();
  const double W = board()->W;
  struct Step {
    const char* key;
    int page;
  };
  const Step steps[] = {{"left", 1}, {"right", 2}, {"right", 3}, {"right", 3}, {"left", 2}, {"left", 1}};
  for (const auto& s : steps) {
    tapKey(s.key);
    EXPECT_EQ(board()->curId, s.page) << s.key;
    EXPECT_EQ(lit(), std::vector<int>{s.page}) << s.key;
    advance(299);
    advance(1);
    EXPECT_NEAR(stripX(), -(s.page - 1) * W, 0.01) << s.key << " to page " << s.page;
  }
}

TEST_F(LeaderboardTest, HoldingDownScrollsBy50Every100msAndStopsAtTheLimit) {
  openBoard();  // daily: 20 rows
  EXPECT_DOUBLE_EQ(LeaderboardScene::scrollLimit(20), -1600);
  press("down");
  advance(80);
  EXPECT_NEAR(listY(1), -50, 0.01);
  advance(20);  // the first repeat at 100 ms
  advance(80);
  EXPECT_NEAR(listY(1), -100, 0.01);
  advance(20 + 80);
  EXPECT_NEAR(listY(1), -150, 0.01);
  advance(5000);
  EXPECT_NEAR(listY(1), -1600, 0.01);
  EXPECT_TRUE(board()->repeating());
  release("down");
  EXPECT_FALSE(board()->repeating());
  // Up climbs back and stops at the top position, -50.
  press("up");
  advance(80);
  EXPECT_NEAR(listY(1), -1550, 0.01);
  advance(5000);
  EXPECT_NEAR(listY(1), -50, 0.01);
  release("up");
  advance(500);
  EXPECT_NEAR(listY(1), -50, 0.01);
}

TEST_F(LeaderboardTest, ReleaseStopsTheScrollAtOnce) {
  openBoard();
  press("down");
  advance(380);  // 0, 100, 200, 300 ms: four steps
  release("down");
  advance(1000);
  EXPECT_NEAR(listY(1), -200, 0.01);
}

TEST_F(LeaderboardTest, ShortAndEmptyPagesOnlyScrollToTheTop) {
  openBoard();  // weekly: 3 rows, all time: none
  for (int page : {2, 3}) {
    tapKey("right");
    advance(300);
    ASSERT_EQ(board()->curId, page);
    for (const char* key : {"down", "up"}) {
      press(key);
      EXPECT_FALSE(board()->repeating()) << page << " " << key;
      advance(500);
      EXPECT_NEAR(listY(page), -50, 0.01) << page << " " << key;
      release(key);
    }
  }
}

TEST_F(LeaderboardTest, PagingWhileDownIsHeldLeavesNoPageScrolling) {
  openBoard();
  press("down");
  advance(150);
  press("right");  // the old page keeps scrolling only until a key is released
  release("right");
  EXPECT_FALSE(board()->repeating());
  advance(80);  // the step under way ends
  const double stopped = listY(1);
  EXPECT_NEAR(stopped, -100, 0.01);  // steps at 0 and 100 ms
  advance(1000);
  EXPECT_DOUBLE_EQ(listY(1), stopped);
  EXPECT_DOUBLE_EQ(listY(2), 0);  // the new page was never scrolled
  release("down");
  EXPECT_EQ(board()->curId, 2);
}

TEST_F(LeaderboardTest, ASwipeTurnsAPageOnlyPastAFifthOfTheFrame) {
  openBoard();
  const double W = board()->W;
  struct Case {
    int from;
    double dx;  // finger movement, content units
    int to;
  };
  const Case cases[] = {
      {1, -0.19 * W, 1}, {1, -0.21 * W, 2}, {1, +0.3 * W, 1},  {2, +0.19 * W, 2}, {2, +0.21 * W, 1},
      {2, -0.21 * W, 3}, {3, -0.3 * W, 3},  {3, +0.21 * W, 2}, {1, -0.45 * W, 2},  // a long drag still turns only one
                                                                                   // page (the strip is narrower than
                                                                                   // W)
  };
  for (const auto& c : cases) {
    while (board()->curId < c.from) tapKey("right");
    while (board()->curId > c.from) tapKey("left");
    advance(300);
    auto p = titleCentre();
    drag(p.x, p.y, c.dx, 0);
    EXPECT_EQ(board()->curId, c.to) << "from " << c.from << " by " << c.dx / W << " W";
    EXPECT_EQ(lit(), std::vector<int>{c.to});
    advance(300);
    EXPECT_NEAR(stripX(), -(c.to - 1) * W, 0.01) << "from " << c.from << " by " << c.dx / W << " W";
  }
}

TEST_F(LeaderboardTest, ADragOnAListScrollsItAndASidewaysOneMovesTheStrip) {
  openBoard();
  const double W = board()->W;
  auto row = centre(*board()->arrHS[0].arrItem[2].bg);
  // Up and down under the finger: the list moves, the strip stays.
  drag(row.x, row.y, 0, -300);
  EXPECT_LT(listY(1), -200);
  EXPECT_DOUBLE_EQ(stripX(), 0);
  EXPECT_EQ(board()->curId, 1);
  // Sideways from a row: handed to the strip, which follows the finger and turns a page.
  const double before = listY(1);
  row = centre(*board()->arrHS[0].arrItem[4].bg);
  touchPhase(stage::TouchPhase::Began, row.x, row.y);
  touchPhase(stage::TouchPhase::Moved, row.x - 8, row.y + 2);  // hand-off
  touchPhase(stage::TouchPhase::Moved, row.x - 8 - 0.3 * W, row.y + 40);
  EXPECT_NEAR(stripX(), -0.3 * W, 0.01);
  EXPECT_NEAR(listY(1), before, 2.01);  // at most the 2 units before the hand-off
  touchPhase(stage::TouchPhase::Ended, row.x - 8 - 0.3 * W, row.y + 40);
  EXPECT_EQ(board()->curId, 2);
  advance(300);
  EXPECT_NEAR(stripX(), -W, 0.01);
  // A diagonal start (more than 10 vertically) stays with the list.
  row = centre(*board()->arrHS[1].arrItem[0].bg);
  touchPhase(stage::TouchPhase::Began, row.x, row.y);
  touchPhase(stage::TouchPhase::Moved, row.x - 20, row.y - 15);
  touchPhase(stage::TouchPhase::Moved, row.x - 300, row.y - 15);
  touchPhase(stage::TouchPhase::Ended, row.x - 300, row.y - 15);
  advance(300);
  EXPECT_EQ(board()->curId, 2);
  EXPECT_NEAR(stripX(), -W, 0.01);
}

// A list that was never scrolled rests at 0, above its top position (-50). A finger on it moves the
// rows only as far as the finger goes: the first small move does not snap the rows up by 50, and a
// sideways swipe over a fresh page leaves its rows where they were.
TEST_F(LeaderboardTest, AFingerOnAnUnscrolledListMovesItOnlyAsFarAsTheFinger) {
  openBoard();
  const double W = board()->W;
  ASSERT_DOUBLE_EQ(listY(1), 0);
  auto row = centre(*board()->arrHS[0].arrItem[2].bg);
  touchPhase(stage::TouchPhase::Began, row.x, row.y);
  touchPhase(stage::TouchPhase::Moved, row.x, row.y - 3);
  EXPECT_NEAR(listY(1), -3, 0.01);
  touchPhase(stage::TouchPhase::Moved, row.x, row.y - 120);
  EXPECT_NEAR(listY(1), -120, 0.01);
  touchPhase(stage::TouchPhase::Moved, row.x, row.y + 40);  // not pulled down past where it rested
  EXPECT_NEAR(listY(1), 0, 0.01);
  touchPhase(stage::TouchPhase::Ended, row.x, row.y + 40);
  // Up and down by key still go from the top position.
  tapKey("down");
  advance(80);
  EXPECT_NEAR(listY(1), -50, 0.01);
  // A sideways swipe over the fresh weekly page.
  tapKey("right");
  advance(300);
  ASSERT_EQ(board()->curId, 2);
  ASSERT_DOUBLE_EQ(listY(2), 0);
  row = centre(*board()->arrHS[1].arrItem[0].bg);
  touchPhase(stage::TouchPhase::Began, row.x, row.y);
  touchPhase(stage::TouchPhase::Moved, row.x - 3, row.y + 1);
  touchPhase(stage::TouchPhase::Moved, row.x - 9, row.y + 1);  // hand-off
  touchPhase(stage::TouchPhase::Moved, row.x - 0.3 * W, row.y + 30);
  touchPhase(stage::TouchPhase::Ended, row.x - 0.3 * W, row.y + 30);
  EXPECT_EQ(board()->curId, 3);
  EXPECT_NEAR(listY(2), 0, 1.01) << "the rows of the page swiped away stay where they rested";
}

// How the overlay is closed, and whether that makes the click sound.
struct ClosePath {
  const char* name;
  int clicks;
};
class LeaderboardCloseTest : public LeaderboardTest, public ::testing::WithParamInterface<ClosePath> {};

TEST_P(LeaderboardCloseTest, ClosingHandsTheMenuBack) {
  openBoard();
  const std::string how = GetParam().name;
  press("down");  // a running repeat is stopped by the close
  advance(150);
  if (how == "ok") {
    tapKey("enter");
  } else if (how == "back key") {
    press("escape");
    release("escape");
  } else {
    touchObject(*board()->btnBack);
  }
  EXPECT_EQ(app().scenes().overlay(), "");
  EXPECT_EQ(board(), nullptr);
  EXPECT_EQ(clicks(), GetParam().clicks);
  release("down");
  // The menu: page 2, logo and help line back, the highlight on the chosen mode, the arrows home,
  // its keys after 300 ms, its back handler back to the main page.
  EXPECT_TRUE(pageShown(2));
  EXPECT_EQ(menu()->logo->alpha, 1);
  EXPECT_EQ(helpLine(), "PRESS LEFT BUTTON TO BACK");
  EXPECT_TRUE(highlightedOn(menu()->leaderClassic));
  EXPECT_FALSE(menu()->keysAttached());
  advance(300);
  EXPECT_TRUE(menu()->keysAttached());
  EXPECT_NEAR(menu()->arrow[0]->rotation, 0, 1e-9);
  EXPECT_NEAR(menu()->arrow[1]->rotation, 0, 1e-9);
  EXPECT_EQ(findText("PRESS OK TO BACK"), nullptr);
  // The overlay's listener is gone: right moves nothing of it, and the menu works again.
  advance(400);
  press("escape");
  release("escape");
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(pageShown(2));
}

INSTANTIATE_TEST_SUITE_P(Paths, LeaderboardCloseTest,
                         ::testing::Values(ClosePath{"ok", 0}, ClosePath{"back key", 0}, ClosePath{"BACK", 1}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (auto& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

TEST_F(LeaderboardTest, EveryOpeningStartsAfreshOnTheDailyPage) {
  openBoard();
  tapKey("right");
  press("down");
  release("down");
  tapKey("enter");
  advance(400);
  ASSERT_TRUE(menu()->keysAttached());
  tapKey("enter");  // classic again
  ASSERT_TRUE(app().runUntilAnswered([&] { return app().scenes().overlay() == "leaderboard"; }));
  EXPECT_EQ(board()->curId, 1);
  EXPECT_DOUBLE_EQ(stripX(), 0);
  EXPECT_DOUBLE_EQ(listY(1), 0);
  EXPECT_EQ(board()->arrHS[0].arrItem.size(), 20u);
}

// Every page with a full list (25 rows: more than the window holds) and with none, looked at as
// screenshots. A full list's window sits between the title and the BACK text and help line, inside
// the frame, so that no row is drawn over them.
TEST_F(LeaderboardTest, FullAndEmptyPagesKeepTheirRowsBetweenTitleAndBackText) {
  allBody = rows(25, 900);
  dayBody = rows(25, 300);
  weekBody = rows(25, 600);
  openBoard();
  const double W = board()->W, H = board()->H;
  const auto frame = board()->fcenter->contentBounds();
  EXPECT_NEAR(frame.width(), W, 0.01);
  EXPECT_NEAR(frame.height(), H, 0.01);
  const char* names[] = {"daily", "weekly", "alltime"};
  for (int page = 1; page <= 3; ++page) {
    if (page > 1) tapKey("right");
    advance(300);
    ASSERT_EQ(board()->curId, page);
    auto& p = board()->arrHS[page - 1];
    ASSERT_EQ(p.arrItem.size(), 25u);
    const auto list = p.listScroll->contentBounds();
    const auto title = p.title->contentBounds();
    const auto back = board()->btnBack->contentBounds();
    const auto help = board()->help->contentBounds();
    EXPECT_GT(list.yMin, title.yMax) << names[page - 1];
    EXPECT_LT(list.yMax, back.yMin) << names[page - 1];
    EXPECT_LT(list.yMax, help.yMin) << names[page - 1];
    EXPECT_GE(list.yMin, frame.yMin);
    // The page and its title are centred on the frame; the rows fit inside the strip's window.
    EXPECT_NEAR((title.xMin + title.xMax) / 2, ctx().centerX, 0.01) << names[page - 1];
    const auto row = p.arrItem[0].bg->contentBounds();
    const auto strip = board()->hScroll->contentBounds();
    EXPECT_GE(row.xMin, strip.xMin) << names[page - 1];
    EXPECT_LE(row.xMax, strip.xMax) << names[page - 1];
    EXPECT_TRUE(screenshot(shotPath(std::string("leaderboard_full_") + names[page - 1])));
  }
  // The all-time page held down to its last rows.
  press("down");
  advance(5000);
  release("down");
  advance(100);
  EXPECT_NEAR(listY(3), LeaderboardScene::scrollLimit(25), 0.01);
  const auto last = board()->arrHS[2].arrItem.back().bg->contentBounds();
  const auto list = board()->arrHS[2].listScroll->contentBounds();
  EXPECT_LE(last.yMax, list.yMax) << "the last row shows whole at the down limit";
  EXPECT_TRUE(screenshot(shotPath("leaderboard_full_alltime_bottom")));
}

TEST_F(LeaderboardTest, EmptyListsGivePagesWithATitleAndNoRows) {
  allBody = "";
  dayBody = "HEAD*";
  weekBody = "*HEAD#1#2";  // an empty head: the entry text is read as the head
  openBoard();
  const char* names[] = {"daily", "weekly", "alltime"};
  for (int page = 1; page <= 3; ++page) {
    if (page > 1) tapKey("right");
    advance(300);
    ASSERT_EQ(board()->curId, page);
    EXPECT_TRUE(board()->arrHS[page - 1].arrItem.empty()) << names[page - 1];
    // The page says it is empty, so it does not look broken.
    ASSERT_NE(board()->arrHS[page - 1].empty, nullptr) << names[page - 1];
    EXPECT_EQ(board()->arrHS[page - 1].empty->text(), "NO SCORES YET");
    EXPECT_TRUE(board()->arrHS[page - 1].empty->visibleOnScreen());
    EXPECT_EQ(lit(), std::vector<int>{page});
    EXPECT_TRUE(screenshot(shotPath(std::string("leaderboard_empty_") + names[page - 1])));
  }
}

// The longest names the score server keeps (32 characters), with the widest letters and the largest
// score: in every row the name ends before the score begins, and a name that fits stays whole and
// at its size.
TEST_F(LeaderboardTest, EveryNameEndsBeforeItsScore) {
  const std::string longest = "THE QUICK BROWN FOX JUMPS OVER M";
  const std::string widest(32, 'W');
  ASSERT_EQ(longest.size(), 32u);
  dayBody = "HEAD*" + longest + "#1#12~" + widest + "#2#999999999~" + longest + "#100#999999999~AMY#3#7";
  weekBody = "HEAD*" + widest + "#1000#5";
  openBoard();
  for (int page = 1; page <= 2; ++page) {
    for (const auto& row : board()->arrHS[page - 1].arrItem) {
      SCOPED_TRACE(row.name->text());
      auto name = row.name->contentBounds(), score = row.score->contentBounds(), bg = row.bg->contentBounds();
      EXPECT_LT(name.xMax + 10, score.xMin) << "name runs into the score";
      EXPECT_GE(name.xMin, bg.xMin + 20 - 0.5) << "name before the row's start";
      EXPECT_GE(row.name->size(), 20) << "name shrunk past reading";
    }
  }
  const auto& amy = board()->arrHS[0].arrItem[3];
  EXPECT_EQ(amy.name->text(), "3 AMY");
  EXPECT_EQ(amy.name->size(), 35);
  EXPECT_EQ(board()->arrHS[0].arrItem[0].name->text().rfind("1 THE QUICK BROWN FOX", 0), 0u);
}

}  // namespace
}  // namespace updraft::test
