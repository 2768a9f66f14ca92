// The leaderboard fetch of the menu against a real HTTP server on 127.0.0.1: the connectivity probe,
// the three serial requests with their exact query strings, the overlay they open and the menu's
// return from it, a refused first request that sends no second one, and "Not connected" when the
// probe fails.
#include "menu/leaderboard.h"
#include "build_settings.h"
#include "net/scoreRequests.h"
#include "menu_fixture.h"
#include "shell/globalFunc.h"
#include "panels/msg.h"
#include "standin_server.h"
#include "support/silent_peer.h"

namespace updraft::test {
namespace {

// The stand-in score server as the menu's tests use it: every list request is answered with a body
// naming its path, each held 15 ms so that overlapping requests would show.
class ListServer : public StandInServer {
 public:
  ListServer()
      : StandInServer(
            [](const httplib::Request& req) {
              std::string who = req.path.substr(req.path.rfind('/') + 1);
              return Reply{200, "head*AMY#" + who + "#12~BOB#1ST#7"};
            },
            std::chrono::milliseconds(15)) {}
};

class FetchTest : public MenuTest {
 protected:
  FetchTest() { settings = R"({"isSound":true,"isMusic":true,"bestS1":3,"bestS2":41,"bestS3":0})"; }
  void pointAt(const std::string& probeHost, int probePort, const std::string& base) {
    setProbeTarget(ctx(), probeHost, probePort);
    scoreRequests::setBaseUrl(ctx(), base);
  }
  void toLeaderboardsPage() {
    tapKey("up");
    tapKey("up");
    tapKey("enter");
    ASSERT_TRUE(pageShown(2));
  }
  bool bannerSays(const std::string& text) const { return msg::isShown(ctx()) && msg::text(ctx())->text() == text; }

  ListServer server;
};

TEST_F(FetchTest, ThreeSerialRequestsOpenTheOverlayAndItsCloseGivesThePageBack) {
  pointAt("127.0.0.1", server.port(), server.base());
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  tapKey("down");
  tapKey("down");  // speed
  press("enter");
  // The wait: banner, hint off, keys detached; the probe comes 100 ms later.
  EXPECT_TRUE(bannerSays("PLEASE WAIT..."));
  EXPECT_FALSE(m->helpConfig->isVisible);
  EXPECT_FALSE(m->keysAttached());
  release("enter");
  advance(99);
  EXPECT_TRUE(server.targets().empty());
  advance(1);
  ASSERT_TRUE(app().runUntilAnswered([this] { return app().probes().pending() == 0; }));
  // From the start of the requests until the overlay shows, the back key is left to the platform.
  EXPECT_FALSE(ctx().backHandler());
  ASSERT_TRUE(app().runUntilAnswered([this] { return app().scenes().overlay() == "leaderboard"; }));
  const std::vector<std::string> expected = {"/api/getphone/getscore.php?appid=50003&type=2&oldscore=41",
                                             "/api/getphone/getscore2.php?appid=50003&type=2&oldscore=41",
                                             "/api/getphone/getscore3.php?appid=50003&type=2&oldscore=41"};
  EXPECT_EQ(server.targets(), expected);
  EXPECT_EQ(server.maxInFlight(), 1);
  EXPECT_FALSE(msg::isShown(ctx()));
  EXPECT_EQ(m->pages.page[2].group->alpha, 0);
  EXPECT_EQ(m->logo->alpha, 0);
  EXPECT_EQ(m->help->alpha, 0);
  EXPECT_FALSE(highlightShown());
  // The overlay got the three bodies under their names.
  auto* board = LeaderboardScene::active(ctx());
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(board->dayS.size(), 2u);
  EXPECT_EQ(board->dayS[0][1], "getscore2.php");
  EXPECT_EQ(board->weekS[0][1], "getscore3.php");
  EXPECT_EQ(board->allS[0][1], "getscore.php");
  advance(400);
  EXPECT_NE(m->arrow[0]->rotation, 0);

  // Closing hands back: page, logo and help line, the highlight on the mode chosen by key, the
  // arrows turned back, keys after 300 ms, and the page's back handler.
  tapKey("enter");
  EXPECT_EQ(app().scenes().overlay(), "");
  EXPECT_FALSE(m->overlayOpen());
  EXPECT_TRUE(pageShown(2));
  EXPECT_EQ(m->logo->alpha, 1);
  EXPECT_EQ(m->help->alpha, 1);
  EXPECT_TRUE(m->helpConfig->isVisible);
  EXPECT_TRUE(highlightedOn(m->leaderSpeed));
  EXPECT_FALSE(m->keysAttached());
  advance(300);
  EXPECT_TRUE(m->keysAttached());
  EXPECT_DOUBLE_EQ(m->arrow[0]->rotation, 0);
  EXPECT_DOUBLE_EQ(m->arrow[1]->rotation, 0);
  tapKey("down");
  EXPECT_NE(findText("PRESS LEFT BUTTON TO BACK"), nullptr);
  tapKey(kBackKey);
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->choice.count[1], 0);
}

TEST_F(FetchTest, AfterAChoiceByTouchNothingIsHighlightedOnReturn) {
  pointAt("127.0.0.1", server.port(), server.base());
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  tapKey("down");
  advance(250);  // the buttons have slid in
  touchObject(*m->leaderTime);
  advance(100);
  ASSERT_TRUE(app().runUntilAnswered([this] { return app().scenes().overlay() == "leaderboard"; }));
  EXPECT_EQ(server.targets().front(), "/api/getphone/getscore.php?appid=50003&type=3&oldscore=0");
  tapKey("enter");
  EXPECT_TRUE(pageShown(2));
  EXPECT_FALSE(highlightShown());
  EXPECT_EQ(m->choice.count[2], 0);
}

// The menu cannot be operated while "Please wait..." shows: a back press before the probe neither
// leaves the page nor lets the overlay open over the main page, whose return would then show two
// pages at once.
TEST_F(FetchTest, TheBackKeyDuringTheWaitLeavesTheFetchOnTheLeaderboardsPage) {
  pointAt("127.0.0.1", server.port(), server.base());
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  tapKey("down");
  tapKey("enter");
  advance(50);
  tapKey(kBackKey);
  EXPECT_EQ(m->pages.shown, 2);
  EXPECT_TRUE(pageShown(2));
  EXPECT_FALSE(pageShown(1));
  advance(50);
  ASSERT_TRUE(app().runUntilAnswered([this] { return app().scenes().overlay() == "leaderboard"; }));
  tapKey("enter");
  EXPECT_TRUE(pageShown(2));
  EXPECT_FALSE(pageShown(1));
  EXPECT_EQ(m->pages.shown, 2);
  EXPECT_TRUE(highlightedOn(m->leaderClassic));
}

TEST_F(FetchTest, ARefusedFirstRequestSendsNoSecondAndTheBannerGivesTheKeysBack) {
  // The probe reaches the server; the score address refuses.
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort());
  pointAt("127.0.0.1", server.port(), refused);
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  tapKey("down");
  tapKey("enter");
  advance(100);
  ASSERT_TRUE(app().runUntil([this] { return bannerSays("NOT CONNECTED"); }));
  advance(2000);  // time for any later request
  const auto& log = app().http().requestLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], refused + "/api/getphone/getscore.php?appid=50003&type=1&oldscore=3");
  EXPECT_TRUE(server.targets().empty());
  EXPECT_EQ(app().scenes().overlay(), "");
  // The banner has completed: keys are back, the page stays, the hint stays off.
  EXPECT_FALSE(msg::isShown(ctx()));
  EXPECT_TRUE(m->keysAttached());
  EXPECT_TRUE(pageShown(2));
  EXPECT_FALSE(m->helpConfig->isVisible);
  // The page keeps a way back to the main page instead of leaving the back key to the platform.
  ASSERT_TRUE(ctx().backHandler());
  tapKey(kBackKey);
  EXPECT_TRUE(pageShown(1));
  EXPECT_FALSE(app().quitting());
}

TEST_F(FetchTest, AFailedProbeSaysNotConnectedAndSendsNothing) {
  pointAt("127.0.0.1", refusedPort(), server.base());
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  tapKey("up");  // time
  tapKey("enter");
  EXPECT_TRUE(bannerSays("PLEASE WAIT..."));
  // The banner takes every touch while it waits.
  touchObject(*m->leaderClassic);
  EXPECT_TRUE(server.targets().empty());
  advance(100);
  ASSERT_TRUE(app().runUntil([this] { return bannerSays("NOT CONNECTED"); }));
  EXPECT_FALSE(m->keysAttached());
  // The leaderboards page keeps its back handler meanwhile.
  ASSERT_TRUE(ctx().backHandler());
  advance(1100);
  EXPECT_FALSE(msg::isShown(ctx()));
  EXPECT_TRUE(m->keysAttached());
  EXPECT_TRUE(pageShown(2));
  EXPECT_TRUE(app().http().requestLog().empty());
  EXPECT_TRUE(server.targets().empty());
  EXPECT_FALSE(m->helpConfig->isVisible);
}

// A probe whose peer never answers holds up no frame: the menu keeps moving and the banner keeps
// waiting until the probe's timeout has passed on the game's clock, then says "Not connected".
TEST_F(FetchTest, AProbeThatIsNeverAnsweredHoldsUpNoFrame) {
  test_support::SilentPeer silent;
  pointAt("127.0.0.1", silent.port(), server.base());
  toReadyMenu();
  auto* m = menu();
  toLeaderboardsPage();
  tapKey("down");
  tapKey("enter");
  advance(100);  // the probe starts
  const double turned = m->eff[0]->rotation;
  const uint64_t frames = app().frameCount();
  advance(settings::probeTimeoutMs - 100);
  EXPECT_TRUE(bannerSays("PLEASE WAIT..."));
  EXPECT_GE(app().frameCount() - frames, static_cast<uint64_t>((settings::probeTimeoutMs - 100) / 17));
  EXPECT_NE(m->eff[0]->rotation, turned) << "the menu's decorations stood still";
  advance(100);
  EXPECT_TRUE(bannerSays("NOT CONNECTED"));
  EXPECT_TRUE(server.targets().empty());
  advance(1100);
  EXPECT_TRUE(m->keysAttached());
}

// An answer longer than the longest list the server sends (as from a captive portal, or a list
// that unpacks to gigabytes) fails its request as a missing answer does: nothing more is sent.
TEST_F(FetchTest, AnAnswerLongerThanAnyListFailsTheFetch) {
  server.answer(protocol::kDailyPath, 200, "head*" + std::string(protocol::kMaxListBodyBytes, 'A'));
  pointAt("127.0.0.1", server.port(), server.base());
  toReadyMenu();
  toLeaderboardsPage();
  tapKey("down");
  tapKey("enter");
  advance(100);
  ASSERT_TRUE(app().runUntil([this] { return bannerSays("NOT CONNECTED"); }));
  EXPECT_EQ(server.targets().size(), 2u);  // all time answered, daily too long, no weekly
  EXPECT_EQ(app().scenes().overlay(), "");
}

}  // namespace
}  // namespace updraft::test
