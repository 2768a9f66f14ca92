// Audio on SDL's dummy driver: sounds written by the test as WAV files, channels and their states,
// completions delivered in poll(), the play hook, the play log, and silence without a device.
#include "stage/audio.h"

#include "stage/app.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A mono 16-bit PCM WAV of a sine tone, written with its RIFF header by hand.
void writeWav(const std::string& path, double ms, int rate = 22050) {
  // Truncated to whole frames: 50 ms at 22050 Hz gives 1102 of 1102.5, a little under 50 ms. That
  // is why the duration checks allow 1 ms.
  uint32_t frames = static_cast<uint32_t>(rate * ms / 1000.0);
  uint32_t dataBytes = frames * 2;
  std::ofstream f(path, std::ios::binary);
  // Writes the bytes in the machine's own order. WAV wants little-endian, so this relies on a
  // little-endian host.
  auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  f.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte start: a 44-byte header less 8 is 36, plus the
  // samples.
  u32(36 + dataBytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  // Bytes per second, then below it bytes per frame and bits per sample: one channel of 2 bytes.
  u32(rate * 2);
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(dataBytes);
  // A peak of 8000 stays well inside the 16-bit range. The cast through int16_t keeps the sign
  // bits of negative samples.
  for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.1))));
}

// Fixture that writes its own sounds, so most tests need no assets: 50 ms to run out quickly, 2000
// ms to stay busy during a test, and a text file named as a WAV for failed loads.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/stage-audio-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    writeWav(dir_ + "/short.wav", 50);
    writeWav(dir_ + "/long.wav", 2000);
    std::ofstream(dir_ + "/garbage.wav") << "this is not a sound";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form reports failure without throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Polls like the main loop until pred holds; the 30 s only bound a failing test on a loaded machine.
  static bool pollUntil(stage::Audio& audio, const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!pred() && std::chrono::steady_clock::now() < end) {
      audio.poll();
      std::this_thread::sleep_for(2ms);
    }
    // Asks once more, so a completion delivered by the very last poll still counts. pred may run
    // several times and should have no side effects.
    return pred();
  }
  std::string dir_;
};

TEST_F(AudioTest, LoadsWholeSoundsCachedByPath) {
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound a = audio.loadSound(path("long.wav"));
  ASSERT_TRUE(a.valid());
  EXPECT_EQ(a.path(), path("long.wav"));
  EXPECT_NEAR(a.durationMs(), 2000, 1);
  stage::Sound again = audio.loadSound(path("long.wav"));
  // Equal data pointers mean the second load came from the cache and did not decode again.
  EXPECT_EQ(again.data(), a.data());

  EXPECT_FALSE(audio.loadSound(path("missing.wav")).valid());
  EXPECT_FALSE(audio.loadSound(path("garbage.wav")).valid());
  EXPECT_FALSE(audio.loadSound(dir_).valid());  // a directory
  // An empty sound is refused with 0, the value for no channel, and leaves no entry in the log.
  EXPECT_EQ(audio.play(stage::Sound()), 0);
  EXPECT_TRUE(audio.playLog().empty());
}

TEST_F(AudioTest, CompletionArrivesInPollOnceTheSoundEnds) {
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound s = audio.loadSound(path("short.wav"));
  int done = 0;
  // SDL_mixer may report a finished channel from its audio thread. Recording the thread id shows
  // that the callback runs on the thread that calls poll() instead.
  std::thread::id doneThread;
  stage::PlayOptions o;
  o.onComplete = [&] {
    ++done;
    doneThread = std::this_thread::get_id();
  };
  EXPECT_EQ(audio.play(s, o), 2);  // the first free channel from 2 up
  // Far longer than the 50 ms sound, so it has ended by now and its completion is waiting.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(done, 0);  // only poll() delivers
  ASSERT_TRUE(pollUntil(audio, [&] { return done > 0; }));
  EXPECT_EQ(doneThread, std::this_thread::get_id());
  EXPECT_FALSE(audio.isChannelPlaying(2));
  // Further polls must not deliver the same completion again.
  for (int i = 0; i < 10; ++i) audio.poll();
  EXPECT_EQ(done, 1);

  ASSERT_EQ(audio.playLog().size(), 1u);
  const stage::PlayRecord& r = audio.playLog()[0];
  EXPECT_EQ(r.path, path("short.wav"));
  EXPECT_EQ(r.channel, 2);
  EXPECT_EQ(r.loops, 0);
  EXPECT_FALSE(r.isBg);
  EXPECT_EQ(r.time, 0);  // no app: no virtual clock
}

TEST_F(AudioTest, MusicChannelPauseResumeStop) {
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound music = audio.loadSound(path("long.wav"));
  int done = 0;
  stage::PlayOptions o;
  o.channel = 1;
  // -1 loops without end, so the music can't finish by itself and done can rise only through
  // stop().
  o.loops = -1;
  o.isBg = true;
  o.onComplete = [&] { ++done; };
  EXPECT_EQ(audio.play(music, o), 1);
  EXPECT_TRUE(audio.isChannelPlaying(1));
  EXPECT_FALSE(audio.isChannelPaused(1));

  audio.pause(1);
  // A paused channel counts as paused and not as playing; the two states exclude each other.
  EXPECT_FALSE(audio.isChannelPlaying(1));
  EXPECT_TRUE(audio.isChannelPaused(1));
  audio.resume(1);
  EXPECT_TRUE(audio.isChannelPlaying(1));

  audio.setVolume(0.5, 1);
  // Channels count from 1 here and from 0 in SDL_mixer, so channel 1 is the mixer's 0. A volume of
  // -1 asks for the current value without changing it.
  EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME / 2);
  audio.setVolume(0.3, 1);
  EXPECT_EQ(Mix_Volume(0, -1), 38);  // 38.4, rounded
  // Volumes above 1 are held at the maximum.
  audio.setVolume(7, 1);
  EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME);

  audio.stop(1);
  EXPECT_FALSE(audio.isChannelPlaying(1));
  EXPECT_FALSE(audio.isChannelPaused(1));
  // stop() takes effect at once, but its completion still waits for poll().
  audio.poll();
  EXPECT_EQ(done, 1);  // a stopped sound has ended too

  ASSERT_EQ(audio.playLog().size(), 1u);
  EXPECT_EQ(audio.playLog()[0].channel, 1);
  EXPECT_EQ(audio.playLog()[0].loops, -1);
  EXPECT_TRUE(audio.playLog()[0].isBg);
  audio.clearLog();
  EXPECT_TRUE(audio.playLog().empty());
}

// Endless loops keep each channel busy until the test frees it. Channel 1 stays idle throughout,
// yet the search never returns it, even when 2 to 32 are taken.
TEST_F(AudioTest, FreeChannelSearchSkipsBusyAndPausedChannelsAndChannelOne) {
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound s = audio.loadSound(path("long.wav"));
  stage::PlayOptions forever;
  forever.loops = -1;
  EXPECT_EQ(audio.play(s, forever), 2);
  EXPECT_EQ(audio.play(s, forever), 3);
  audio.pause(3);
  EXPECT_EQ(audio.play(s, forever), 4);  // a paused channel is not free
  audio.stop(2);
  // The search starts from 2 each time, so the channel just freed is used before 5.
  EXPECT_EQ(audio.play(s, forever), 2);
  for (int c = 5; c <= 32; ++c) EXPECT_EQ(audio.play(s, forever), c);
  EXPECT_EQ(audio.play(s, forever), 0);  // every channel from 2 up is busy
  EXPECT_FALSE(audio.isChannelPlaying(1));
  // Four plays on 2, 3, 4 and 2 again, then 28 on channels 5 to 32.
  EXPECT_EQ(audio.playLog().size(), 32u);  // the refused play never reached the mixer

  // Out-of-range channels are refused or ignored.
  stage::PlayOptions bad;
  // One past the last channel; with -1 below, this tests both sides of the range.
  bad.channel = 33;
  EXPECT_EQ(audio.play(s, bad), 0);
  bad.channel = -1;
  EXPECT_EQ(audio.play(s, bad), 0);
  EXPECT_FALSE(audio.isChannelPlaying(0));
  EXPECT_FALSE(audio.isChannelPlaying(33));

  // Without a channel number, pause, resume and stop act on every channel.
  audio.pause();
  for (int c = 2; c <= 32; ++c) EXPECT_TRUE(audio.isChannelPaused(c)) << c;
  audio.resume();
  for (int c = 2; c <= 32; ++c) EXPECT_TRUE(audio.isChannelPlaying(c)) << c;
  audio.stop();
  for (int c = 1; c <= 32; ++c) EXPECT_FALSE(audio.isChannelPlaying(c)) << c;
}

TEST_F(AudioTest, ReplacingASoundOnItsChannelEndsTheOldPlayOnly) {
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound s = audio.loadSound(path("long.wav"));
  std::vector<std::string> ended;
  stage::PlayOptions first;
  first.channel = 1;
  first.loops = -1;
  first.onComplete = [&] { ended.push_back("first"); };
  // Copies the channel and the endless loop, so both plays compete for channel 1 and differ only
  // in their callback.
  stage::PlayOptions second = first;
  second.onComplete = [&] { ended.push_back("second"); };
  audio.play(s, first);
  // The channel is paused before it is replaced, to show that the pause belongs to the old play
  // and does not carry over.
  audio.pause(1);
  audio.play(s, second);
  EXPECT_TRUE(audio.isChannelPlaying(1));  // the new sound is not left paused
  audio.poll();
  // Replacing ends the first play but must not report the second, which is still running.
  EXPECT_EQ(ended, std::vector<std::string>{"first"});
  audio.stop(1);
  audio.poll();
  EXPECT_EQ(ended, (std::vector<std::string>{"first", "second"}));
}

TEST_F(AudioTest, PlayHookStandsBeforeTheMixer) {
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound s = audio.loadSound(path("short.wav"));
  EXPECT_FALSE(audio.hasPlayHook());
  int seen = 0;
  // While a hook is set, its return value is what play() returns, and 0 means refused. playDirect
  // goes on to the mixer without entering the hook again, so two plays leave seen at 2.
  audio.setPlayHook([&](const stage::Sound& snd, const stage::PlayOptions& o) {
    ++seen;
    if (o.isBg) return 0;  // music refused
    return audio.playDirect(snd, o);
  });
  EXPECT_TRUE(audio.hasPlayHook());
  stage::PlayOptions bg;
  bg.channel = 1;
  bg.isBg = true;
  EXPECT_EQ(audio.play(s, bg), 0);
  EXPECT_EQ(audio.play(s), 2);
  EXPECT_EQ(seen, 2);
  // The refused music never reached the mixer and so is not logged.
  ASSERT_EQ(audio.playLog().size(), 1u);
  EXPECT_EQ(audio.playLog()[0].channel, 2);
  // An empty function takes the hook away, and the music refused before now plays.
  audio.setPlayHook({});
  EXPECT_FALSE(audio.hasPlayHook());
  EXPECT_EQ(audio.play(s, bg), 1);
}

TEST_F(AudioTest, WithoutADeviceSoundsAreSilentButRecorded) {
  // An audio driver that does not exist stands for a machine without sound.
  const char* old = getenv("SDL_AUDIODRIVER");
  // Copied, because the pointer from getenv may stop being valid once setenv changes the variable.
  std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  stage::Audio audio;
  bool opened = audio.open(false);
  // Put back right after open() and before any check, so later tests find the driver they expect.
  if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(opened);

  stage::Sound s = audio.loadSound(path("short.wav"));
  ASSERT_TRUE(s.valid());
  // Loading and measuring a sound needs no device.
  EXPECT_NEAR(s.durationMs(), 50, 1);
  EXPECT_FALSE(audio.loadSound(path("missing.wav")).valid());
  int done = 0;
  stage::PlayOptions o;
  o.onComplete = [&] { ++done; };
  // Channel numbers are given out as they would be with sound, so callers need no special case.
  EXPECT_EQ(audio.play(s, o), 2);
  stage::PlayOptions music;
  music.channel = 1;
  music.loops = -1;
  music.isBg = true;
  EXPECT_EQ(audio.play(s, music), 1);
  // A silent play never counts as playing, even with endless loops.
  EXPECT_FALSE(audio.isChannelPlaying(1));
  audio.pause(1);
  audio.resume(1);
  audio.stop();
  audio.setVolume(0.3);
  audio.poll();
  // The silent one-shot still completes, in poll() and once, so code that waits for a sound to end
  // does not hang.
  EXPECT_EQ(done, 1);
  ASSERT_EQ(audio.playLog().size(), 2u);
  EXPECT_EQ(audio.playLog()[1].channel, 1);
  EXPECT_TRUE(audio.playLog()[1].isBg);
}

TEST_F(AudioTest, DecodesMp3) {
  std::string mp3 = std::string(TEST_ASSET_DIR) + "/audio/jump.mp3";
  if (!fs::exists(mp3)) {
    // No generated assets yet: encode one of the test tones when the encoder is installed.
    mp3 = path("tone.mp3");
    std::string cmd = "lame --quiet " + path("long.wav") + " " + mp3 + " 2>/dev/null";
    // The exit code and the file are both checked; a machine without the encoder skips the test
    // instead of failing it.
    if (system(cmd.c_str()) != 0 || !fs::exists(mp3)) GTEST_SKIP() << "no MP3 file to decode";
  }
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound s = audio.loadSound(mp3);
  ASSERT_TRUE(s.valid());
  // A loose bound, since the length depends on which file was found.
  EXPECT_GT(s.durationMs(), 10);
  EXPECT_GT(audio.play(s), 0);
}

}  // namespace

namespace {

TEST_F(AudioTest, InAnAppSoundsComeFromTheAssetRootAndPlaysCarryVirtualTime) {
  stage::AppConfig cfg;
  cfg.headless = true;
  cfg.assetRoot = dir_;
  cfg.documentDir = dir_ + "/docs";
  stage::App app(cfg);
  stage::Audio& audio = app.audio();
  stage::Sound s = audio.loadSound("short.wav");
  ASSERT_TRUE(s.valid());
  // The sound keeps the path it was asked for, while the cache goes by the file: the absolute path
  // on the next line finds the same entry.
  EXPECT_EQ(s.path(), "short.wav");
  EXPECT_EQ(audio.loadSound(path("short.wav")).data(), s.data());  // the same file, one cache entry

  app.advance(250);
  bool done = false;
  stage::PlayOptions o;
  o.onComplete = [&] { done = true; };
  EXPECT_EQ(audio.play(s, o), 2);
  ASSERT_EQ(audio.playLog().size(), 1u);
  EXPECT_EQ(audio.playLog()[0].path, "short.wav");
  // The log takes its time from the app's virtual clock, not from real time.
  EXPECT_DOUBLE_EQ(audio.playLog()[0].time, app.now());
  EXPECT_GE(app.now(), 250);
  // The main loop delivers the completion.
  EXPECT_TRUE(app.runUntil([&] { return done; }));
}

}  // namespace

namespace {

TEST_F(AudioTest, MusicStreamsOnItsChannelAndGivesWayToOthers) {
  stage::Audio audio;
  ASSERT_TRUE(audio.open(true));
  stage::Sound music = audio.loadMusic(path("long.wav"));
  ASSERT_TRUE(music.valid());
  EXPECT_NEAR(music.durationMs(), 2000, 1);
  EXPECT_EQ(audio.loadMusic(path("long.wav")).data(), music.data());
  // Music and sounds are cached apart, so one file can be loaded both ways.
  EXPECT_NE(audio.loadSound(path("long.wav")).data(), music.data());  // a decoded sound apart
  EXPECT_FALSE(audio.loadMusic(path("garbage.wav")).valid());
  EXPECT_FALSE(audio.loadMusic(path("missing.wav")).valid());

  int ended = 0;
  stage::PlayOptions bg;
  bg.channel = 1;
  bg.loops = -1;
  bg.isBg = true;
  bg.onComplete = [&] { ++ended; };
  EXPECT_EQ(audio.play(music, bg), 1);
  EXPECT_TRUE(audio.isChannelPlaying(1));
  audio.pause(1);
  EXPECT_TRUE(audio.isChannelPaused(1));
  EXPECT_FALSE(audio.isChannelPlaying(1));
  audio.resume(1);
  EXPECT_TRUE(audio.isChannelPlaying(1));
  // A free channel is never the music's.
  stage::Sound fx = audio.loadSound(path("short.wav"));
  EXPECT_EQ(audio.play(fx), 2);
  stage::PlayOptions onOne;
  onOne.channel = 1;
  stage::PlayOptions forever;
  forever.loops = -1;
  // Fills the free channels with endless sounds. The stop below then makes 2 the lowest free
  // channel, whether or not the 50 ms sound had already ended there.
  for (int c = 3; c <= 32; ++c) audio.play(audio.loadSound(path("long.wav")), forever);
  audio.stop(2);
  EXPECT_EQ(audio.play(fx), 2);
  // Stopping the channel ends the music and reports it once.
  audio.stop(1);
  EXPECT_FALSE(audio.isChannelPlaying(1));
  ASSERT_TRUE(pollUntil(audio, [&] { return ended == 1; }));
  // Played again, then replaced on its channel by a sound: the music gives way.
  EXPECT_EQ(audio.play(music, bg), 1);
  // The explicit channel takes 1 from the music, which must report its end as if it had been
  // stopped.
  EXPECT_EQ(audio.play(fx, onOne), 1);
  ASSERT_TRUE(pollUntil(audio, [&] { return ended == 2; }));
  EXPECT_TRUE(audio.isChannelPlaying(1));  // the sound now
  // Music played once ends by itself and its completion arrives in poll.
  bool once = false;
  stage::PlayOptions single;
  single.channel = 1;
  single.onComplete = [&] { once = true; };
  // No loops are set, so the 50 ms stream runs out by itself.
  EXPECT_EQ(audio.play(audio.loadMusic(path("short.wav")), single), 1);
  ASSERT_TRUE(pollUntil(audio, [&] { return once; }));
  EXPECT_FALSE(audio.isChannelPlaying(1));
  // This play had its own callback, so the count from the two earlier plays must not move.
  EXPECT_EQ(ended, 2);
}

TEST_F(AudioTest, PlayLogKeepsTheLatestPlays) {
  stage::Audio audio;  // closed: silent plays, still recorded
  stage::Sound s = audio.loadSound(path("short.wav"));
  const size_t kept = stage::Audio::kPlayLogKept;
  for (size_t k = 0; k < 5 * kept + 7; ++k) {
    stage::PlayOptions o;
    // The loop count serves as a serial number, so the entries left at the end show which plays
    // were kept.
    o.loops = static_cast<int>(k);
    audio.play(s, o);
    // The log may grow to twice the kept number before old entries go, so its size varies between
    // kept and 2 * kept once enough plays are in.
    ASSERT_LE(audio.playLog().size(), 2 * kept);
  }
  ASSERT_GE(audio.playLog().size(), kept);
  // The last of 5 * kept + 7 plays has the number 5 * kept + 6. The loop below then checks that
  // the entries before it follow without a gap.
  EXPECT_EQ(audio.playLog().back().loops, static_cast<int>(5 * kept + 6));
  for (size_t k = 1; k < audio.playLog().size(); ++k)
    EXPECT_EQ(audio.playLog()[k].loops, audio.playLog()[k - 1].loops + 1);
}

}  // namespace
