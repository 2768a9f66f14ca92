// Audio over SDL_mixer: 32 mixer channels (game channels 1..32 are mixer channels 0..31), sounds
// decoded whole into memory and cached by path. Music is kept as its encoded bytes and decoded by
// SDL_mixer's music stream while it plays; the stream stands in for the game channel it was played
// on (stop, pause, resume and the playing state of that channel reach it). SDL_mixer reports a finished channel on its
// audio thread; the channel number is queued under a mutex and the play's onComplete runs in poll() on the main thread.
// Each play that reached a channel leaves exactly one "finished" report (natural end, stop, or replacement, since a
// busy channel is halted before it is reused), so a first-in first-out list of completions per channel pairs each
// report with its play. Without an audio device the mixer stays closed: plays are silent but still recorded.
#include "stage/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "stage/app.h"

namespace stage {

constexpr int kChannels = 32;

struct SoundData {
  std::string path;                    // as asked for (relative to the asset root)
  Mix_Chunk* chunk = nullptr;          // null while the mixer is closed (silent sound)
  std::vector<unsigned char> encoded;  // music: the file's bytes, read by `music` as it plays
  Mix_Music* music = nullptr;
  bool streamed = false;
  double durationMs = 0;
  ~SoundData() {
    if (chunk) Mix_FreeChunk(chunk);
    if (music) Mix_FreeMusic(music);  // before the bytes it reads
  }
};

const std::string& Sound::path() const {
  static const std::string none;
  return data_ ? data_->path : none;
}

double Sound::durationMs() const { return data_ ? data_->durationMs : 0; }

namespace {

// The mixer's finished callback has no user pointer; the open Audio registers its queue here.
std::mutex gFinishedMutex;
std::vector<int>* gFinished = nullptr;

// The music stream's report in the same queue as the channels'.
constexpr int kMusicFinished = -1;

void onChannelFinished(int mixerChannel) {
  std::lock_guard<std::mutex> lock(gFinishedMutex);
  if (gFinished) gFinished->push_back(mixerChannel);
}

void onMusicFinished() { onChannelFinished(kMusicFinished); }

bool readableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

struct Audio::Impl {
  bool open = false;
  bool sdlAudioInit = false;
  int freq = 0, channels = 0, bytesPerFrame = 0;
  std::map<std::string, std::shared_ptr<SoundData>> cache;   // by resolved path
  std::vector<int> finished;                                 // guarded by gFinishedMutex
  std::deque<std::function<void()>> completions[kChannels];  // main thread only
  std::deque<std::function<void()>> musicCompletions;        // of the music stream's plays
  std::vector<std::function<void()>> silentDone;             // silent plays end at once
  int musicChannel = 0;                                      // the game channel the music stream plays on (0: none yet)

  // Whether game channel c is the music stream's and music is on it.
  bool musicOn(int c) const { return open && c != 0 && c == musicChannel && Mix_PlayingMusic(); }

  void close() {
    if (!open) return;
    Mix_HaltChannel(-1);
    Mix_ChannelFinished(nullptr);
    Mix_HookMusicFinished(nullptr);
    Mix_HaltMusic();
    {
      std::lock_guard<std::mutex> lock(gFinishedMutex);
      if (gFinished == &finished) gFinished = nullptr;
    }
    // Chunks must go before the device; sounds still held elsewhere become silent.
    for (auto& [path, data] : cache) {
      if (data->chunk) {
        Mix_FreeChunk(data->chunk);
        data->chunk = nullptr;
      }
      if (data->music) {
        Mix_FreeMusic(data->music);
        data->music = nullptr;
      }
    }
    Mix_CloseAudio();
    Mix_Quit();
    open = false;
  }

  std::string resolve(const std::string& path) const {
    if (!path.empty() && path[0] == '/') return path;
    if (hasApp()) return app().assetPath(path);
    return path;
  }
};

Audio::Audio() : impl_(std::make_unique<Impl>()) {}

Audio::~Audio() {
  impl_->close();
  if (impl_->sdlAudioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Audio::open(bool dummyDriver) {
  Impl& m = *impl_;
  if (m.open) return true;
  if (dummyDriver) SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!m.sdlAudioInit) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      SDL_Log("audio: no audio subsystem (%s); sounds are silent", SDL_GetError());
      return false;
    }
    m.sdlAudioInit = true;
  }
  Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    SDL_Log("audio: no audio device (%s); sounds are silent", Mix_GetError());
    Mix_Quit();
    return false;
  }
  Mix_AllocateChannels(kChannels);
  Uint16 format = 0;
  Mix_QuerySpec(&m.freq, &format, &m.channels);
  m.bytesPerFrame = (SDL_AUDIO_BITSIZE(format) / 8) * m.channels;
  {
    std::lock_guard<std::mutex> lock(gFinishedMutex);
    gFinished = &m.finished;
  }
  Mix_ChannelFinished(onChannelFinished);
  Mix_HookMusicFinished(onMusicFinished);
  m.open = true;
  return true;
}

Sound Audio::loadSound(const std::string& path) {
  Impl& m = *impl_;
  std::string full = m.resolve(path);
  auto it = m.cache.find(full);
  if (it != m.cache.end()) return Sound(it->second);
  if (!readableFile(full)) {
    SDL_Log("audio: cannot read %s", full.c_str());
    return Sound();
  }
  auto data = std::make_shared<SoundData>();
  data->path = path;
  if (m.open) {
    data->chunk = Mix_LoadWAV_RW(SDL_RWFromFile(full.c_str(), "rb"), 1);
    if (!data->chunk) {
      SDL_Log("audio: cannot decode %s (%s)", full.c_str(), Mix_GetError());
      return Sound();
    }
    if (m.freq > 0 && m.bytesPerFrame > 0)
      data->durationMs = 1000.0 * data->chunk->alen / (static_cast<double>(m.freq) * m.bytesPerFrame);
  } else {
    // Closed mixer: the sound is silent, but a WAV's length can still be told.
    SDL_AudioSpec spec;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (SDL_LoadWAV(full.c_str(), &spec, &buf, &len)) {
      int frame = (SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
      if (spec.freq > 0 && frame > 0) data->durationMs = 1000.0 * len / (static_cast<double>(spec.freq) * frame);
      SDL_FreeWAV(buf);
    }
  }
  m.cache[full] = data;
  return Sound(data);
}

Sound Audio::loadMusic(const std::string& path) {
  Impl& m = *impl_;
  std::string full = m.resolve(path);
  std::string key = "music:" + full;
  auto it = m.cache.find(key);
  if (it != m.cache.end()) return Sound(it->second);
  if (!readableFile(full)) {
    SDL_Log("audio: cannot read %s", full.c_str());
    return Sound();
  }
  auto data = std::make_shared<SoundData>();
  data->path = path;
  data->streamed = true;
  std::ifstream in(full, std::ios::binary);
  data->encoded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (m.open) {
    // Opening the stream reads the headers only; the sound is decoded while it plays.
    SDL_RWops* rw = SDL_RWFromConstMem(data->encoded.data(), static_cast<int>(data->encoded.size()));
    data->music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
    if (!data->music) {
      SDL_Log("audio: cannot decode %s (%s)", full.c_str(), Mix_GetError());
      return Sound();
    }
    double seconds = Mix_MusicDuration(data->music);
    if (seconds > 0) data->durationMs = 1000.0 * seconds;
  }
  m.cache[key] = data;
  return Sound(data);
}

int Audio::play(const Sound& s, const PlayOptions& o) {
  if (hook_) return hook_(s, o);
  return playDirect(s, o);
}

int Audio::playDirect(const Sound& s, const PlayOptions& o) {
  Impl& m = *impl_;
  if (!s.valid() || o.channel < 0 || o.channel > kChannels) return 0;
  int channel = o.channel;
  if (channel == 0) {
    for (int c = 2; c <= kChannels && channel == 0; ++c)
      if (!m.open || (!Mix_Playing(c - 1) && !m.musicOn(c))) channel = c;
    if (channel == 0) return 0;  // every channel busy
  }
  int loops = o.loops < -1 ? -1 : o.loops;
  if (m.open && s.data()->music) {
    int mc = channel - 1;
    if (Mix_Playing(mc)) Mix_HaltChannel(mc);
    // Halting reports the old music's end (replacing it alone would not).
    if (Mix_PlayingMusic()) Mix_HaltMusic();
    m.musicChannel = channel;
    Mix_ResumeMusic();
    if (Mix_PlayMusic(s.data()->music, loops) < 0) {
      SDL_Log("audio: cannot play %s (%s)", s.path().c_str(), Mix_GetError());
      return 0;
    }
    m.musicCompletions.push_back(o.onComplete);
  } else if (m.open && s.data()->chunk) {
    int mc = channel - 1;
    if (Mix_Playing(mc)) Mix_HaltChannel(mc);  // its finished report belongs to the old play
    if (m.musicOn(channel)) Mix_HaltMusic();   // the channel's music gives way too
    // A paused channel would start the new sound paused; the new play starts audible.
    Mix_Resume(mc);
    if (Mix_PlayChannel(mc, s.data()->chunk, loops) < 0) {
      SDL_Log("audio: cannot play %s (%s)", s.path().c_str(), Mix_GetError());
      return 0;
    }
    m.completions[mc].push_back(o.onComplete);
  } else if (o.onComplete && loops != -1) {
    m.silentDone.push_back(o.onComplete);
  }
  // Twice the kept count reached: the older half goes at once (amortised, and the latest stay).
  if (log_.size() >= 2 * kPlayLogKept) log_.erase(log_.begin(), log_.end() - kPlayLogKept);
  log_.push_back({s.path(), channel, loops, o.isBg, hasApp() ? app().now() : 0.0});
  return channel;
}

void Audio::stop(int channel) {
  if (!impl_->open || channel < 0 || channel > kChannels) return;
  Mix_HaltChannel(channel == 0 ? -1 : channel - 1);
  if (channel == 0 || channel == impl_->musicChannel) Mix_HaltMusic();
}

void Audio::pause(int channel) {
  if (!impl_->open || channel < 0 || channel > kChannels) return;
  Mix_Pause(channel == 0 ? -1 : channel - 1);
  if (channel == 0 || channel == impl_->musicChannel) Mix_PauseMusic();
}

void Audio::resume(int channel) {
  if (!impl_->open || channel < 0 || channel > kChannels) return;
  Mix_Resume(channel == 0 ? -1 : channel - 1);
  if (channel == 0 || channel == impl_->musicChannel) Mix_ResumeMusic();
}

bool Audio::isChannelPlaying(int channel) const {
  if (!impl_->open || channel < 1 || channel > kChannels) return false;
  if (impl_->musicOn(channel)) return !Mix_PausedMusic();
  return Mix_Playing(channel - 1) && !Mix_Paused(channel - 1);
}

bool Audio::isChannelPaused(int channel) const {
  if (!impl_->open || channel < 1 || channel > kChannels) return false;
  if (impl_->musicOn(channel)) return Mix_PausedMusic();
  return Mix_Playing(channel - 1) && Mix_Paused(channel - 1);
}

void Audio::setVolume(double v, int channel) {
  if (!impl_->open || channel < 0 || channel > kChannels) return;
  int vol = static_cast<int>(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME + 0.5);
  if (channel == 0) {
    Mix_MasterVolume(vol);
    Mix_VolumeMusic(vol);  // the master volume leaves the music stream alone
  } else if (channel == impl_->musicChannel) {
    Mix_VolumeMusic(vol);
  } else {
    Mix_Volume(channel - 1, vol);
  }
}

void Audio::poll() {
  Impl& m = *impl_;
  std::vector<int> done;
  {
    std::lock_guard<std::mutex> lock(gFinishedMutex);
    done.swap(m.finished);
  }
  std::vector<std::function<void()>> calls;
  calls.swap(m.silentDone);
  for (int mc : done) {
    if (mc == kMusicFinished) {
      if (m.musicCompletions.empty()) continue;
      calls.push_back(std::move(m.musicCompletions.front()));
      m.musicCompletions.pop_front();
      continue;
    }
    if (mc < 0 || mc >= kChannels || m.completions[mc].empty()) continue;
    calls.push_back(std::move(m.completions[mc].front()));
    m.completions[mc].pop_front();
  }
  for (auto& fn : calls)
    if (fn) fn();  // may play again: new reports wait for the next poll
}

}  // namespace stage
