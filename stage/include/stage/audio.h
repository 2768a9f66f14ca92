// Sounds loaded whole into memory (music kept encoded and decoded as it plays), played on numbered channels (1..32)
// with a loop count; stop, pause and resume of a channel. One replaceable play hook stands before play: the game
// installs its sound gate there. Every play that reaches the mixer is also recorded, so tests can ask what was played
// on which channel (the headless backend runs SDL's dummy audio driver); the record keeps the latest plays only (at
// least kPlayLogKept), so a long session does not grow with it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stage {

struct SoundData;  // the decoded sound (implementation)

class Sound {
 public:
  Sound() = default;
  explicit Sound(std::shared_ptr<SoundData> d) : data_(std::move(d)) {}
  bool valid() const { return data_ != nullptr; }
  const std::string& path() const;
  double durationMs() const;
  const std::shared_ptr<SoundData>& data() const { return data_; }

 private:
  std::shared_ptr<SoundData> data_;
};

struct PlayOptions {
  int channel = 0;    // 0: the first free channel from 2 up
  int loops = 0;      // extra repetitions; -1 = for ever
  bool isBg = false;  // marks background music (read by the game's sound gate)
  std::function<void()> onComplete;
};

struct PlayRecord {
  std::string path;
  int channel;
  int loops;
  bool isBg;
  double time;  // virtual milliseconds when played
};

class Audio {
 public:
  Audio();
  ~Audio();
  bool open(bool dummyDriver);               // opens the mixer; false (and silence) when no device
  Sound loadSound(const std::string& path);  // relative to the asset root; invalid on failure
  // Music: the file is read whole but kept encoded and decoded while it plays (one music stream;
  // it plays on the channel it is given, which stop/pause/resume/isChannelPlaying then reach).
  Sound loadMusic(const std::string& path);
  // Runs the play hook when one is installed, else playDirect. Answers the channel, 0 when refused.
  int play(const Sound& s, const PlayOptions& o = {});
  int playDirect(const Sound& s, const PlayOptions& o);
  using PlayHook = std::function<int(const Sound&, const PlayOptions&)>;
  void setPlayHook(PlayHook hook) { hook_ = std::move(hook); }
  bool hasPlayHook() const { return static_cast<bool>(hook_); }
  void stop(int channel = 0);  // 0: every channel
  void pause(int channel = 0);
  void resume(int channel = 0);
  bool isChannelPlaying(int channel) const;
  bool isChannelPaused(int channel) const;
  void setVolume(double v, int channel = 0);
  static constexpr size_t kPlayLogKept = 1000;
  const std::vector<PlayRecord>& playLog() const { return log_; }
  void clearLog() { log_.clear(); }
  // Main loop: delivers onComplete callbacks of finished channels on the main thread.
  void poll();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  PlayHook hook_;
  std::vector<PlayRecord> log_;
};

}  // namespace stage
