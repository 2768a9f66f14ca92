// The pause panel: opening (callbacks, switches, slide-in, keys after 300 ms), the highlight moves
// and their auto-repeat, the switches by key and by touch, the music rules of a resume, and leaving
// to the menu.
#include "panels/control.h"
#include "panels_fixture.h"
#include "shell/levelData.h"

namespace updraft::test {
namespace {

using control::PauseButton;

// Opens the pause panel over a test scene, works it by keys and touches, and checks the highlight,
// the saved settings, audio channel 1 and the current scene. The usual path is startMusic(), then
// open(), then input, since open() waits out the key delay and clears the audio log. The clicks
// and plays counted afterwards are therefore the panel's own. A resume calls onHide and settles
// the music, while leaving to the menu changes the scene without onHide, and the two counters tell
// these apart.
class PausePanel : public PanelsTest {
 protected:
  int shows = 0, hides = 0;
  // Starts as true so that the later check for false passes only if onShow really ran and saw the
  // panel hidden.
  bool visibleInOnShow = true;

  // Stands in for the running level's music, on the channel that the panel pauses, stops or
  // continues. Call it before open(), which clears this play from the log.
  void startMusic() {
    stage::PlayOptions o;
    o.channel = 1;
    o.loops = -1;
    o.isBg = true;
    app().audio().play(ctx().audio.at("bg1"), o);
  }
  control::Options counting() {
    control::Options o;
    o.onShow = [this] {
      ++shows;
      visibleInOnShow = control::pauseShown(ctx());
    };
    o.onHide = [this] { ++hides; };
    return o;
  }
  // Opens the panel and waits until it takes keys.
  void open() {
    control::show(ctx(), counting());
    advance(300);
    ASSERT_TRUE(control::listening(ctx()));
    // Without this, the play made by startMusic() would count in plays("bg"), and a second open()
    // in one test would carry over the earlier clicks.
    app().audio().clearLog();
  }
  bool shownButton(int n) { return control::pauseButton(ctx(), n)->isVisible; }
};

TEST_F(PausePanel, OpeningPausesMusicCallsOnShowFirstAndSlidesRowsIn) {
  startMusic();
  // Confirms the music is running first, so the paused state checked below comes from show().
  ASSERT_TRUE(app().audio().isChannelPlaying(1));
  control::show(ctx(), counting());
  EXPECT_EQ(shows, 1);
  EXPECT_FALSE(visibleInOnShow) << "onShow runs before the panel becomes visible";
  EXPECT_TRUE(control::pauseShown(ctx()));
  EXPECT_TRUE(app().audio().isChannelPaused(1));
  EXPECT_EQ(control::highlighted(ctx()), control::None);
  EXPECT_FALSE(control::pauseHighlight(ctx())->isVisible);

  // Rows start 300 units off their place, transparent: resume and sound from the right, music and
  // menu from the left, and reach their place at full opacity after 200 ms.
  const double cx = ctx().centerX;
  EXPECT_DOUBLE_EQ(control::pauseButton(ctx(), control::Resume)->x, cx + 300);
  EXPECT_DOUBLE_EQ(control::pauseButton(ctx(), control::MusicOn)->x, cx - 300);
  EXPECT_DOUBLE_EQ(control::pauseButton(ctx(), control::SoundOn)->x, cx + 300);
  EXPECT_DOUBLE_EQ(control::pauseButton(ctx(), control::Menu)->x, cx - 300);
  EXPECT_DOUBLE_EQ(control::pauseButton(ctx(), control::Resume)->alpha, 0);
  advance(200);
  // Four rows hold six buttons, because music and sound have an on and an off button each. The
  // hidden one of a pair has to arrive too, as a switch may show it later.
  for (int n = 1; n <= 6; ++n) {
    EXPECT_NEAR(control::pauseButton(ctx(), n)->x, cx, 1e-6) << n;
    EXPECT_NEAR(control::pauseButton(ctx(), n)->alpha, 1, 1e-6) << n;
  }
  // Four rows 120 apart, centred on the panel image.
  EXPECT_DOUBLE_EQ(control::pauseButton(ctx(), control::MusicOn)->y - control::pauseButton(ctx(), control::Resume)->y,
                   120);
  EXPECT_DOUBLE_EQ(control::pauseButton(ctx(), control::Menu)->y - control::pauseButton(ctx(), control::SoundOn)->y,
                   120);
  // Rows 120 apart and centred lie at -180, -60, 60 and 180 from the centre, so the first and last
  // average to centerY.
  EXPECT_DOUBLE_EQ(
      (control::pauseButton(ctx(), control::Resume)->y + control::pauseButton(ctx(), control::Menu)->y) / 2,
      ctx().centerY);
}

TEST_F(PausePanel, SwitchesShowTheSettingsAtOpening) {
  levelData::setMusic(ctx(), false);  // as the menu's options page would
  // show() picks the visible half of each switch from the settings, which is why the setting is
  // changed before it.
  control::show(ctx());
  EXPECT_FALSE(shownButton(control::MusicOn));
  EXPECT_TRUE(shownButton(control::MusicOff));
  EXPECT_TRUE(shownButton(control::SoundOn));
  EXPECT_FALSE(shownButton(control::SoundOff));
}

TEST_F(PausePanel, KeysWithin300msOfOpeningAreIgnored) {
  control::show(ctx());
  advance(290);
  tapKey("down");
  EXPECT_EQ(control::highlighted(ctx()), control::None);
  EXPECT_EQ(clicks(), 0);
  advance(10);
  tapKey("down");
  // Resume and not the music row: the early tap was dropped, not kept back and replayed once the
  // panel listens.
  EXPECT_EQ(control::highlighted(ctx()), control::Resume);
}

TEST_F(PausePanel, HighlightMovesByTheTable) {
  struct Case {
    const char* name;
    bool music, sound;
    const char* key;
    std::vector<int> path;  // highlight after each tap, starting from none
  };
  // From no highlight, down enters at the first row and up at the last, and the fifth tap of the
  // "all on" cases wraps around. A switch that is off is visited through its off button, so each
  // path has one stop per row.
  const std::vector<Case> cases = {
      {"down, all on",
       true,
       true,
       "down",
       {control::Resume, control::MusicOn, control::SoundOn, control::Menu, control::Resume}},
      {"up, all on",
       true,
       true,
       "up",
       {control::Menu, control::SoundOn, control::MusicOn, control::Resume, control::Menu}},
      {"down, all off", false, false, "down", {control::Resume, control::MusicOff, control::SoundOff, control::Menu}},
      {"up, all off", false, false, "up", {control::Menu, control::SoundOff, control::MusicOff, control::Resume}},
  };
  for (const auto& c : cases) {
    // Both settings are written before show(), so the panel opens with the halves this case names.
    levelData::setMusic(ctx(), c.music);
    levelData::setSound(ctx(), c.sound);
    control::show(ctx());
    advance(300);
    // The cases share one audio log, so clicks are counted from here and not from zero.
    int before = clicks();
    for (size_t i = 0; i < c.path.size(); ++i) {
      tapKey(c.key);
      EXPECT_EQ(control::highlighted(ctx()), c.path[i]) << c.name << " step " << i;
    }
    EXPECT_TRUE(control::pauseHighlight(ctx())->isVisible) << c.name;
    EXPECT_DOUBLE_EQ(control::pauseHighlight(ctx())->y, control::pauseButton(ctx(), control::highlighted(ctx()))->y)
        << c.name;
    // With sound off the clicks are not heard, so only the "all on" cases can count them: five
    // taps, five clicks.
    if (c.sound) {
      EXPECT_EQ(clicks() - before, static_cast<int>(c.path.size())) << c.name;
    }
    // Closing lets the next case open afresh with nothing highlighted, which the first entry of
    // its path relies on.
    control::hide(ctx());
  }
}

TEST_F(PausePanel, HoldingDownRepeatsEvery300msUntilReleased) {
  open();
  press("down");
  EXPECT_EQ(control::highlighted(ctx()), control::Resume);
  // 299 + 1 puts the first repeat at exactly 300 ms after the press; the press itself has already
  // moved once.
  advance(299);
  EXPECT_EQ(control::highlighted(ctx()), control::Resume);
  advance(1);
  EXPECT_EQ(control::highlighted(ctx()), control::MusicOn);
  advance(300);
  EXPECT_EQ(control::highlighted(ctx()), control::SoundOn);
  // One click for the press and one for each of the two repeats.
  EXPECT_EQ(clicks(), 3);
  release("down");
  // Long enough for three more repeats if the release had not ended them.
  advance(1000);
  EXPECT_EQ(control::highlighted(ctx()), control::SoundOn);
  EXPECT_EQ(clicks(), 3);
}

TEST_F(PausePanel, AnotherKeyDuringARepeatOnlyStopsIt) {
  open();
  press("down");
  advance(300);
  ASSERT_EQ(control::highlighted(ctx()), control::MusicOn);
  press("right");  // would resume if it were handled
  EXPECT_TRUE(control::pauseShown(ctx()));
  // Two more repeats would fit in here and take the highlight on to the menu row, although "down"
  // is still held.
  advance(600);
  EXPECT_EQ(control::highlighted(ctx()), control::MusicOn);
  release("right");
  release("down");
}

TEST_F(PausePanel, OkWorksTheSwitchesAndKeepsTheHighlightInPlace) {
  startMusic();
  open();
  tapKey("down");
  tapKey("down");  // music on
  ASSERT_EQ(control::highlighted(ctx()), control::MusicOn);
  tapKey("center");
  EXPECT_FALSE(levelData::getMusic(ctx()));
  // The highlight passes to the other half of the same switch, so a second OK undoes the first.
  EXPECT_EQ(control::highlighted(ctx()), control::MusicOff);
  EXPECT_TRUE(shownButton(control::MusicOff));
  EXPECT_FALSE(shownButton(control::MusicOn));
  // Neither playing nor paused means the channel was stopped, so there is nothing left on it for a
  // resume to continue.
  EXPECT_FALSE(app().audio().isChannelPlaying(1));
  EXPECT_FALSE(app().audio().isChannelPaused(1));
  tapKey("center");
  EXPECT_TRUE(levelData::getMusic(ctx()));
  EXPECT_EQ(control::highlighted(ctx()), control::MusicOn);
  EXPECT_EQ(plays("bg"), 0) << "switching music on starts nothing";
  EXPECT_EQ(clicks(), 4);  // two moves, two switches

  // Sound off: the music stops at once and the switch's own click is not heard.
  tapKey("down");
  ASSERT_EQ(control::highlighted(ctx()), control::SoundOn);
  int before = clicks();
  tapKey("center");
  EXPECT_FALSE(levelData::getSound(ctx()));
  EXPECT_EQ(control::highlighted(ctx()), control::SoundOff);
  // The setting is already off when the click would sound, so the count stays as it was.
  EXPECT_EQ(clicks(), before);
  tapKey("center");
  EXPECT_TRUE(levelData::getSound(ctx()));
  EXPECT_EQ(control::highlighted(ctx()), control::SoundOn);
  // Here the setting is on again before the click, so this one is heard.
  EXPECT_EQ(clicks(), before + 1);
  // The settings were written.
  auto setting = readDoc("setting.json");
  ASSERT_TRUE(setting);
  EXPECT_EQ((*setting)["isSound"], true);
  EXPECT_EQ((*setting)["isMusic"], true);
}

TEST_F(PausePanel, OkWithNothingHighlightedAndOptionDoNothing) {
  open();
  // "center" is the OK key; open() leaves nothing highlighted for it to act on.
  tapKey("center");
  tapKey("menu");
  EXPECT_TRUE(control::pauseShown(ctx()));
  EXPECT_EQ(clicks(), 0);
  EXPECT_EQ(hides, 0);
}

TEST_F(PausePanel, ResumeWithMusicAndSoundOnContinuesThePausedMusic) {
  startMusic();
  open();
  // Right resumes directly, with no highlight needed.
  tapKey("right");
  EXPECT_EQ(hides, 1);
  EXPECT_FALSE(control::pauseShown(ctx()));
  EXPECT_FALSE(control::listening(ctx()));
  EXPECT_TRUE(app().audio().isChannelPlaying(1));
  EXPECT_EQ(plays("bg"), 0) << "the same music goes on, nothing new is started";
  EXPECT_EQ(clicks(), 1);
}

TEST_F(PausePanel, MusicSwitchedOnInThePanelStartsTheModesMusicAfresh) {
  // The mode chooses the track: mode 2 must give bg2, so a fixed bg1 would fail here.
  ctx().mode = 2;
  // Music is off and none was started, so channel 1 holds nothing paused and the resume has to
  // start a track itself.
  levelData::setMusic(ctx(), false);
  open();
  tapKey("down");
  tapKey("down");
  ASSERT_EQ(control::highlighted(ctx()), control::MusicOff);
  tapKey("center");  // music on
  // Back from the music row to Resume, so the next OK closes the panel.
  tapKey("up");
  tapKey("center");  // resume
  ASSERT_FALSE(control::pauseShown(ctx()));
  const auto& log = app().audio().playLog();
  auto it = std::find_if(log.begin(), log.end(),
                         [](const stage::PlayRecord& r) { return r.path.find("bg2") != std::string::npos; });
  // Has to be fatal, because the iterator is dereferenced right below.
  ASSERT_NE(it, log.end());
  EXPECT_EQ(it->channel, 1);
  EXPECT_EQ(it->loops, -1);
  EXPECT_TRUE(it->isBg);
  EXPECT_TRUE(app().audio().isChannelPlaying(1));
}

TEST_F(PausePanel, ResumeWithSoundStillOffLeavesChannelOneSilent) {
  startMusic();
  // Only sound is switched off, which is enough to keep the music silent as well.
  levelData::setSound(ctx(), false);
  open();
  tapKey("right");
  EXPECT_EQ(hides, 1);
  EXPECT_FALSE(app().audio().isChannelPlaying(1));
  // Checked along with playing, so that a channel merely left paused does not pass as stopped.
  EXPECT_FALSE(app().audio().isChannelPaused(1));
  EXPECT_EQ(plays("bg"), 0);
}

TEST_F(PausePanel, MusicTurnedOffAndOnAgainInThePanelIsHeardAfterResume) {
  startMusic();
  open();
  tapKey("down");
  tapKey("down");
  tapKey("center");  // music off: channel 1 stopped
  tapKey("center");  // music on again
  tapKey("right");
  EXPECT_TRUE(app().audio().isChannelPlaying(1)) << "music is on, so the mode's music must play again";
  // open() cleared the first play from the log, so this one is the restart made by the resume.
  EXPECT_EQ(plays("bg1"), 1);
}

TEST_F(PausePanel, LeavingToTheMenuSkipsOnHide) {
  open();
  tapKey("left");
  // onHide belongs to resuming; a caller that continues its game there must not be called when the
  // player leaves.
  EXPECT_EQ(hides, 0);
  EXPECT_FALSE(control::pauseShown(ctx()));
  EXPECT_FALSE(control::listening(ctx()));
  // Key left clicks, then leaving to the menu clicks as well: two clicks.
  EXPECT_EQ(clicks(), 2);
  EXPECT_EQ(app().scenes().current(), "menu");

  // The menu button by touch does the same, with the one click of leaving.
  app().scenes().gotoScene("blank");
  // The log is cleared again here, so the touch below counts one click and not three.
  open();
  touchObject(*control::pauseButton(ctx(), control::Menu));
  EXPECT_EQ(hides, 0);
  EXPECT_FALSE(control::pauseShown(ctx()));
  EXPECT_EQ(clicks(), 1);
  EXPECT_EQ(app().scenes().current(), "menu");
}

TEST_F(PausePanel, OkOnResumeAndOnMenu) {
  open();
  tapKey("down");
  tapKey("center");
  EXPECT_EQ(hides, 1);
  EXPECT_FALSE(control::pauseShown(ctx()));
  open();
  tapKey("up");
  tapKey("center");
  // Still the one call from the resume above; leaving through the menu row added none.
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(app().scenes().current(), "menu");
  EXPECT_EQ(clicks(), 3) << "the move, OK's own click and the click of leaving";
}

TEST_F(PausePanel, TouchResumeAndThenKeysNoLongerReachThePanel) {
  open();
  touchObject(*control::pauseButton(ctx(), control::Resume));
  EXPECT_EQ(hides, 1);
  EXPECT_FALSE(control::pauseShown(ctx()));
  EXPECT_EQ(clicks(), 1);
  tapKey("down");
  tapKey("right");
  // The taps after closing neither move the highlight nor click, so the closed panel has let go of
  // the keys.
  EXPECT_EQ(control::highlighted(ctx()), control::None);
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(clicks(), 1);
}

TEST_F(PausePanel, TouchSwitches) {
  startMusic();
  open();
  // Sets a highlight first, so that its clearing by the touch can be seen.
  tapKey("down");
  ASSERT_EQ(control::highlighted(ctx()), control::Resume);
  touchObject(*control::pauseButton(ctx(), control::MusicOn));
  EXPECT_EQ(control::highlighted(ctx()), control::None) << "pressing music on clears the highlight";
  EXPECT_FALSE(levelData::getMusic(ctx()));
  EXPECT_FALSE(app().audio().isChannelPlaying(1));
  // The switch now shows its other half, so turning music back on means touching MusicOff.
  touchObject(*control::pauseButton(ctx(), control::MusicOff));
  EXPECT_TRUE(levelData::getMusic(ctx()));
  touchObject(*control::pauseButton(ctx(), control::SoundOn));
  EXPECT_FALSE(levelData::getSound(ctx()));
  EXPECT_TRUE(shownButton(control::SoundOff));
  touchObject(*control::pauseButton(ctx(), control::SoundOff));
  EXPECT_TRUE(levelData::getSound(ctx()));
  // Clicks: the key move, music off, music on, sound on (the sound-off click is dropped).
  EXPECT_EQ(clicks(), 4);
  EXPECT_TRUE(control::pauseShown(ctx()));
}

TEST_F(PausePanel, HideReplacesOnHideAndResumesWithoutClick) {
  startMusic();
  open();
  int replaced = 0;
  control::Options o;
  o.onHide = [&] { ++replaced; };
  // The options given to hide() take the place of those given to show(): the new onHide runs and
  // the counting one does not.
  control::hide(ctx(), o);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(hides, 0);
  EXPECT_FALSE(control::pauseShown(ctx()));
  EXPECT_FALSE(control::listening(ctx()));
  // The click belongs to the player's input, so a close made by code is silent.
  EXPECT_EQ(clicks(), 0);
  EXPECT_TRUE(app().audio().isChannelPlaying(1));
}

TEST_F(PausePanel, ClosedBeforeTheDelayNeverTakesKeys) {
  control::show(ctx(), counting());
  advance(100);
  control::hide(ctx());
  // 100 + 400 ms is well past the 300 ms start delay, so a delay that outlived the panel would
  // have turned the keys on by now.
  advance(400);
  EXPECT_FALSE(control::listening(ctx()));
}

TEST_F(PausePanel, PausingTheSceneInOnShowDoesNotStopThePanelsStartDelay) {
  control::Options o;
  // A caller may stop its own scene from onShow. If the panel's start delay were caught by these
  // two calls, the panel would stay open without ever taking keys.
  o.onShow = [this] {
    app().scenes().scene("blank")->pauseWork();
    app().transitions().pauseAll();
  };
  control::show(ctx(), o);
  advance(300);
  EXPECT_TRUE(control::listening(ctx()));
}

TEST_F(PausePanel, TouchesBelowThePanelAreSwallowed) {
  open();
  touch(100, 100);  // outside the panel image, on the dimming rectangle
  EXPECT_EQ(TargetScene::touches, 0);
  control::hide(ctx());
  // The same point reaches the scene once the panel is closed, which shows that the panel held the
  // first touch back.
  touch(100, 100);
  EXPECT_EQ(TargetScene::touches, 1);
}

TEST_F(PausePanel, Screenshot) {
  // Sound is switched off before opening so that the picture shows one switch on and one off.
  levelData::setSound(ctx(), false);
  open();
  tapKey("down");
  advance(300);
  release("down");
  ASSERT_TRUE(screenshot("/tmp/panels_pause.png"));
}

}  // namespace
}  // namespace updraft::test
