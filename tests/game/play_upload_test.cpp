// The upload of a lost run, as a player does it: the game-over panel's upload choice, a name typed
// on the on-screen keyboard, its save, the submission received by a real HTTP server on 127.0.0.1
// (a stand-in that answers with a chosen status), the "Upload successful" banner and the replay
// that follows it; an error status still counts as an answer, a refused port is a failure that
// leaves the game-over panel up. The banner shows its texts in capitals.
#include "net/scoreRequests.h"
#include "play_fixture.h"
#include "protocol/query.h"
#include "panels/msg.h"
#include "standin_server.h"
#include "panels/keyboard.h"

namespace updraft::test {
namespace {

class UploadTest : public PlayTest {
 protected:
  void key(const std::string& k) {
    press(k);
    release(k);
  }
  void tapKey(const std::string& label) {
    auto k = keyboard::keyImage(ctx(), label);
    ASSERT_NE(k, nullptr) << label;
    auto b = k->contentBounds();
    touch((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
    advance(50);
  }
  // One landing, then a miss: a lost classic run with score 1; the panel is up.
  void loseWithScoreOne() {
    enter(1);
    landNext();
    advance(300);
    ASSERT_EQ(s().run().score(), 1);
    missNext();
    advance(1700);
    ASSERT_TRUE(s().parts().failPanel.shown());
  }
  // Upload choice, then " ANN LEE " typed (spaces around it) and confirmed with the keyboard's OK.
  void typeNameAndConfirm() {
    key("down");  // the first "kdown" chooses upload
    ASSERT_EQ(s().parts().failPanel.chosen, 3);
    key("center");
    advance(500);
    ASSERT_TRUE(keyboard::isShown(ctx()));
    for (const char* l : {"SPACE", "A", "N", "N", "SPACE", "L", "E", "E", "SPACE"}) tapKey(l);
    ASSERT_EQ(keyboard::rawText(ctx()), " ANN LEE ");
    tapKey("OK");
    advance(500);  // the keyboard slides out, then the name is read
  }
  bool waitFor(const std::function<bool()>& pred) { return app().runUntil(pred); }
  std::string expectedTarget(int score) {
    auto dev = scoreRequests::currentDevice(ctx());
    return "/api/getphone/sendscore.php?appid=50003&type=1&username=ANN%20LEE&score=" + std::to_string(score) +
           "&phone=&telco=&platform=" + protocol::percentEncode(dev.platform) +
           "&devicename=" + protocol::percentEncode(dev.deviceName) +
           "&resolution=" + std::to_string(app().device().pixelWidth()) + "x" +
           std::to_string(app().device().pixelHeight());
  }
};

// An answer of any status is a success: the banner, then the replay.
class UploadAnswered : public UploadTest, public ::testing::WithParamInterface<int> {};

TEST_P(UploadAnswered, TypedNameIsSavedSentAndTheSceneReplays) {
  StandInServer server(StandInServer::always(GetParam(), "ok"));
  scoreRequests::setBaseUrl(ctx(), server.base());
  loseWithScoreOne();
  typeNameAndConfirm();

  // The trimmed name is saved before it is sent.
  EXPECT_EQ(levelData::getName(ctx()), "ANN LEE");
  auto user = readDoc("user.json");
  ASSERT_TRUE(user.has_value());
  EXPECT_NE(user->dump().find("ANN LEE"), std::string::npos) << user->dump();

  ASSERT_TRUE(waitFor([&] { return findText("UPLOAD SUCCESSFUL") != nullptr; }))
      << ::testing::PrintToString(shownTexts());
  auto t = server.targets();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], expectedTarget(1));
  EXPECT_TRUE(s().parts().failPanel.shown());  // the panel stays under the banner until it hides itself

  // The banner hides itself after about a second and the scene replays.
  advance(1500);
  EXPECT_EQ(findText("UPLOAD SUCCESSFUL"), nullptr);
  EXPECT_FALSE(s().parts().failPanel.shown());
  advance(600);
  EXPECT_TRUE(s().run().inPlay());
  EXPECT_EQ(s().parts().scoreText->text(), "00");
  EXPECT_EQ(s().run().score(), 0);
  EXPECT_EQ(s().parts().helpPlay->text(), "PRESS OK UP JUMP");
  EXPECT_EQ(s().parts().helpPause->text(), "PRESS OPTION TO PAUSE");
  EXPECT_TRUE(s().keysListening());
  EXPECT_TRUE(s().run().canJump());
  EXPECT_EQ(s().run().level(), 1);
  // A landing scores from 0 again.
  landNext();
  advance(300);
  EXPECT_EQ(s().run().score(), 1);
  EXPECT_EQ(server.targets().size(), 1u);  // nothing else was sent
}

INSTANTIATE_TEST_SUITE_P(Statuses, UploadAnswered, ::testing::Values(200, 500, 404));

TEST_F(UploadTest, RefusedPortIsAFailureThatLeavesTheGameOverPanel) {
  scoreRequests::setBaseUrl(ctx(), refusedBase());
  loseWithScoreOne();
  typeNameAndConfirm();
  EXPECT_EQ(levelData::getName(ctx()), "ANN LEE");
  ASSERT_TRUE(waitFor([&] { return findText("NOT CONNECTED") != nullptr; })) << ::testing::PrintToString(shownTexts());
  EXPECT_EQ(s().run().state(), RunState::GameOver);
  EXPECT_TRUE(s().parts().failPanel.shown());
  EXPECT_EQ(s().parts().helpPlay->text(), "PRESS RIGHT TO REPLAY");
  EXPECT_EQ(s().parts().helpPause->text(), "PRESS LEFT TO BACK");
  advance(2000);
  EXPECT_EQ(findText("UPLOAD SUCCESSFUL"), nullptr);
  EXPECT_TRUE(s().parts().failPanel.shown());  // no replay after a failure
  EXPECT_TRUE(s().keysListening());
  // The panel's choices still work; the back key goes to the menu.
  key("escape");
  EXPECT_EQ(app().scenes().current(), "menu");
}

}  // namespace
}  // namespace updraft::test
