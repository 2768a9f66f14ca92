// Every file the game reads by name exists under the asset root and decodes: images with SDL_image,
// sounds with SDL_mixer (on the dummy audio driver). Sprite sheets have the exact geometry the game
// cuts them by, and the sizes chosen for the other images let each screen's layout fit the 1920 x 1080
// content area.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::string assetPath(const std::string& rel) { return std::string(TEST_ASSET_DIR) + "/" + rel; }

const std::vector<std::string> kImages = {
    "image/bg.jpg",
    "image/titleload.png",
    "image/load.png",
    "image/tlogo.png",
    "image/frame1.png",
    "image/frame2.png",
    "image/frame3.png",
    "image/mainframecenter.png",
    "image/mainframeleftright.png",
    "image/maskplay.png",
    "image/classicmode1.png",
    "image/classicmode2.png",
    "image/speedmode1.png",
    "image/speedmode2.png",
    "image/timemode1.png",
    "image/timemode2.png",
    "image/leaderboards1.png",
    "image/leaderboards2.png",
    "image/option1.png",
    "image/option2.png",
    "image/btnmenu1.png",
    "image/btnmenu2.png",
    "image/replay1.png",
    "image/replay2.png",
    "image/upload1.png",
    "image/upload2.png",
    "image/resume1.png",
    "image/resume2.png",
    "image/musicon1.png",
    "image/musicon2.png",
    "image/musicoff1.png",
    "image/musicoff2.png",
    "image/soundon1.png",
    "image/soundon2.png",
    "image/soundoff1.png",
    "image/soundoff2.png",
    "image/conf1.png",
    "image/conf2.png",
    "image/credits1.png",
    "image/credits2.png",
    "image/btnyes1.png",
    "image/btnyes2.png",
    "image/btnno1.png",
    "image/btnno2.png",
    "image/btnpause1.png",
    "image/btnpause2.png",
    "image/bgpause.png",
    "image/bgexit.png",
    "image/msgconf.png",
    "image/overchoice.png",
    "image/overys.png",
    "image/title_topdaily.png",
    "image/title_topweekly.png",
    "image/title_alltime.png",
    "image/bgpeople.png",
    "image/clock.png",
    "image/mainchar1.png",
    "image/mainchar2.png",
    "image/arrow.png",
    "image/effunder.png",
    "script/bitmapfont/aldo_the_apache.png",
    "script/bitmapfont/aldo_the_apache_small.png",
    "script/bitmapfont/arial.png",
    "script/bitmapfont/key_textbox.png",
    "script/bitmapfont/key1.png",
    "script/bitmapfont/key3.png",
    "script/bitmapfont/keyok.png",
    "script/bitmapfont/keydel.png",
    "script/bitmapfont/overkey1.png",
    "script/bitmapfont/overkey2.png",
    "script/bitmapfont/overkey3.png",
};

struct Size {
  int w = 0, h = 0;
};

Size imageSize(const std::string& rel) {
  SDL_Surface* s = IMG_Load(assetPath(rel).c_str());
  if (!s) return {};
  Size z{s->w, s->h};
  SDL_FreeSurface(s);
  return z;
}

// SDL with the dummy drivers (also when the binary is run by hand), audio opened at 44.1 kHz stereo.
class AssetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 0);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    Mix_Init(MIX_INIT_MP3);
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
    opened_ = true;
  }
  void TearDown() override {
    if (opened_) Mix_CloseAudio();
    Mix_Quit();
    IMG_Quit();
    SDL_Quit();
  }
  bool opened_ = false;
};

TEST_F(AssetFiles, EveryImageDecodes) {
  for (const std::string& rel : kImages) {
    SDL_Surface* s = IMG_Load(assetPath(rel).c_str());
    EXPECT_NE(s, nullptr) << rel << ": " << IMG_GetError();
    if (!s) continue;
    EXPECT_GT(s->w, 0);
    EXPECT_GT(s->h, 0);
    SDL_FreeSurface(s);
  }
}

TEST_F(AssetFiles, FontDataFilesExist) {
  for (const char* rel : {"script/bitmapfont/aldo_the_apache.json", "script/bitmapfont/aldo_the_apache_small.json",
                          "script/bitmapfont/arial.json"}) {
    SDL_RWops* f = SDL_RWFromFile(assetPath(rel).c_str(), "rb");
    EXPECT_NE(f, nullptr) << rel;
    if (f) SDL_RWclose(f);
  }
}

TEST_F(AssetFiles, SpriteSheetsHaveTheirExactGeometry) {
  struct Sheet {
    const char* rel;
    int w, h;
  };
  for (const Sheet& s :
       {Sheet{"image/mainchar1.png", 297, 99}, Sheet{"image/mainchar2.png", 297, 99},
        Sheet{"image/arrow.png", 411, 206}, Sheet{"image/effunder.png", 486, 240}, Sheet{"image/bg.jpg", 1920, 1080}}) {
    Size z = imageSize(s.rel);
    EXPECT_EQ(z.w, s.w) << s.rel;
    EXPECT_EQ(z.h, s.h) << s.rel;
  }
}

// Each frame of an animated sheet carries a picture (no empty cell), and the two character looks
// differ from each other.
TEST_F(AssetFiles, EverySpriteFrameIsDrawn) {
  struct Cut {
    const char* rel;
    int fw, fh, frames;
  };
  std::map<std::string, std::vector<double>> meanColour;
  for (const Cut& c : {Cut{"image/mainchar1.png", 99, 99, 3}, Cut{"image/mainchar2.png", 99, 99, 3},
                       Cut{"image/arrow.png", 137, 206, 3}, Cut{"image/effunder.png", 243, 48, 10}}) {
    SDL_Surface* raw = IMG_Load(assetPath(c.rel).c_str());
    ASSERT_NE(raw, nullptr) << c.rel;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    const int cols = s->w / c.fw;
    std::vector<double> sum(3, 0);
    double weight = 0;
    for (int i = 0; i < c.frames; ++i) {
      const int x0 = (i % cols) * c.fw, y0 = (i / cols) * c.fh;
      int opaque = 0;
      for (int y = y0; y < y0 + c.fh; ++y)
        for (int x = x0; x < x0 + c.fw; ++x) {
          const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
          if (p[3] > 128) {
            ++opaque;
            for (int k = 0; k < 3; ++k) sum[k] += p[k];
            weight += 1;
          }
        }
      EXPECT_GT(opaque, c.fw * c.fh / 50) << c.rel << " frame " << i + 1 << " is empty";
    }
    for (double& v : sum) v /= std::max(1.0, weight);
    meanColour[c.rel] = sum;
    SDL_FreeSurface(s);
  }
  const auto& a = meanColour["image/mainchar1.png"];
  const auto& b = meanColour["image/mainchar2.png"];
  double d = 0;
  for (int k = 0; k < 3; ++k) d += std::abs(a[k] - b[k]);
  EXPECT_GT(d, 120) << "the two character looks must differ at a glance";
}

// The images the screens place fit their layouts in the 1920 x 1080 content area.
TEST_F(AssetFiles, ScreenLayoutsFitTheContentArea) {
  const Size frame = imageSize("image/frame1.png");
  const Size top = imageSize("image/frame3.png");
  const Size logo = imageSize("image/tlogo.png");
  const Size btn = imageSize("image/classicmode1.png");
  const Size choice = imageSize("image/overchoice.png");
  ASSERT_GT(frame.w, 0);
  EXPECT_LE(frame.w, 1920);
  EXPECT_LE(frame.h, 1080);
  // menu pages: five buttons 120 apart, centred 60 below the centre, below the top band and logo
  EXPECT_LE(btn.h, 110) << "menu buttons 120 apart would touch";
  const int frameTop = 540 - frame.h / 2;
  EXPECT_LE(frameTop + top.h, 600 - 240 - btn.h / 2) << "first menu button under the top band";
  EXPECT_LE(logo.h, top.h);
  EXPECT_LE(logo.w, top.w);
  EXPECT_LE(600 + 240 + btn.h / 2, 540 + 410 - 20) << "last menu button over the help line";
  EXPECT_GE(choice.w, btn.w);
  EXPECT_GE(choice.h, btn.h);
  // every menu, option and panel button has one size, so the highlight fits each
  for (const char* rel :
       {"image/speedmode1.png", "image/timemode1.png", "image/leaderboards1.png", "image/option1.png",
        "image/musicon1.png", "image/musicoff1.png", "image/soundon1.png", "image/soundoff1.png", "image/conf1.png",
        "image/credits1.png", "image/btnmenu1.png", "image/replay1.png", "image/upload1.png", "image/resume1.png"}) {
    Size z = imageSize(rel);
    EXPECT_EQ(z.w, btn.w) << rel;
    EXPECT_EQ(z.h, btn.h) << rel;
  }
  // normal and pressed images of a button have the same size
  for (const char* base :
       {"classicmode", "speedmode", "timemode", "leaderboards", "option", "btnmenu", "replay", "upload", "resume",
        "musicon", "musicoff", "soundon", "soundoff", "conf", "credits", "btnyes", "btnno", "btnpause"}) {
    Size a = imageSize(std::string("image/") + base + "1.png"), b = imageSize(std::string("image/") + base + "2.png");
    EXPECT_TRUE(a.w == b.w && a.h == b.h) << base;
  }
  // the pause panel holds four rows 120 apart; the game-over panel three buttons stacked from its
  // bottom (one, two + 15 and three + 30 button heights up) under the best line, whose bottom is
  // 318 below its top
  const Size pause = imageSize("image/bgpause.png");
  EXPECT_GE(pause.h, 3 * 120 + btn.h + 40);
  EXPECT_LE(318 + 20 + 3 * btn.h + 30 + btn.h / 2, pause.h) << "game-over buttons reach the best line";
  EXPECT_GT(pause.w, btn.w);
  EXPECT_LE(540 + 50 + pause.h / 2, 1080);
  // the exit question holds its two buttons side by side
  const Size ex = imageSize("image/bgexit.png");
  const Size yes = imageSize("image/btnyes1.png");
  EXPECT_GE(ex.w, 2 * yes.w + 60);
  EXPECT_LE(540 + 50 + ex.h / 2, 1080);
  EXPECT_GE(imageSize("image/overys.png").w, yes.w);
  EXPECT_LE(540 + 50 + imageSize("image/msgconf.png").h / 2, 1080);
  // leaderboard: rows of the strip (W - 690 wide) pitched 110 (row height + 10)
  const Size row = imageSize("image/bgpeople.png");
  EXPECT_LE(row.w, frame.w - 690);
  EXPECT_EQ(row.h + 10, 110);
  const Size title = imageSize("image/title_topdaily.png");
  EXPECT_LE(title.w, frame.w - 690);
  // play field: the frame and the world's window in the content area
  const Size play = imageSize("image/mainframecenter.png");
  const Size mask = imageSize("image/maskplay.png");
  EXPECT_LE(play.w, 1920);
  EXPECT_LE(play.h, 1080);
  EXPECT_GE(mask.w, 1620 - 300) << "the window shows every platform lane (x 302 to 1618)";
  EXPECT_LE(mask.w, play.w);
  EXPECT_LE(mask.h, play.h);
}

TEST_F(AssetFiles, KeyboardFitsItsPanel) {
  const Size key = imageSize("script/bitmapfont/key1.png");
  const Size space = imageSize("script/bitmapfont/key3.png");
  const Size ok = imageSize("script/bitmapfont/keyok.png");
  const Size del = imageSize("script/bitmapfont/keydel.png");
  const Size box = imageSize("script/bitmapfont/key_textbox.png");
  ASSERT_GT(key.w, 0);
  EXPECT_LE(10 * key.w + 9 * 35, 1920) << "row 1 of ten keys";
  EXPECT_LE(key.h, 130 - 10) << "rows 130 apart";
  EXPECT_EQ(ok.w, del.w);
  EXPECT_LE(ok.w / 2 + space.w / 2 + 20, 730) << "OK and DEL stand 730 from SPACE's centre";
  EXPECT_LE(2 * 730 + ok.w, 1920);
  EXPECT_LE(box.w, 1920);
  // the panel is 0.6 x 1080 + 50 high; text box 20 below its top, row 4 470 below the box
  const double panel = 0.6 * 1080 + 50;
  EXPECT_LE(20 + box.h + 470 + ok.h / 2.0, panel);
  EXPECT_GE(80 - key.h / 2, 10) << "row 1 clears the text box";
  // the highlights cover their keys
  struct Pair {
    const char* over;
    Size key;
  };
  for (const Pair& p : {Pair{"script/bitmapfont/overkey1.png", key}, Pair{"script/bitmapfont/overkey2.png", ok},
                        Pair{"script/bitmapfont/overkey3.png", space}}) {
    Size z = imageSize(p.over);
    EXPECT_EQ(z.w, p.key.w) << p.over;
    EXPECT_EQ(z.h, p.key.h) << p.over;
  }
}

// The clock is tinted red-orange by the game: drawn light, so the tint shows.
TEST_F(AssetFiles, TintedClockIsDrawnLight) {
  SDL_Surface* raw = IMG_Load(assetPath("image/clock.png").c_str());
  ASSERT_NE(raw, nullptr);
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  double lum = 0, n = 0;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
      if (p[3] > 128) {
        lum += (p[0] + p[1] + p[2]) / 3.0;
        n += 1;
      }
    }
  SDL_FreeSurface(s);
  ASSERT_GT(n, 0);
  EXPECT_GT(lum / n, 180);
  EXPECT_GE(imageSize("image/clock.png").w, 58) << "covers its sensor circle of radius 29";
}

struct SoundExpect {
  const char* rel;
  bool music;
};

const std::vector<SoundExpect> kSounds = {
    {"audio/fall.mp3", false},  {"audio/button.mp3", false},    {"audio/jump.mp3", false},    {"audio/hit.mp3", false},
    {"audio/clock.mp3", false}, {"audio/explosion.mp3", false}, {"audio/timeout.wav", false}, {"audio/bg1.mp3", true},
    {"audio/bg2.mp3", true},    {"audio/bg3.mp3", true},        {"audio/bgmenu.mp3", true},
};

// Effects are short and start and end in silence (no click); music lasts 30 s or more but stays
// small enough to be held decoded in memory.
TEST_F(AssetFiles, EverySoundDecodesWithSdlMixer) {
  int freq = 0, channels = 0;
  Uint16 format = 0;
  ASSERT_NE(Mix_QuerySpec(&freq, &format, &channels), 0);
  ASSERT_EQ(SDL_AUDIO_BITSIZE(format), 16);
  const double bytesPerSecond = double(freq) * channels * 2;
  for (const SoundExpect& s : kSounds) {
    SCOPED_TRACE(s.rel);
    Mix_Chunk* c = Mix_LoadWAV(assetPath(s.rel).c_str());
    ASSERT_NE(c, nullptr) << Mix_GetError();
    const double seconds = c->alen / bytesPerSecond;
    const Sint16* pcm = reinterpret_cast<const Sint16*>(c->abuf);
    const size_t samples = c->alen / 2;
    int peak = 0;
    for (size_t i = 0; i < samples; ++i) peak = std::max(peak, std::abs(int(pcm[i])));
    EXPECT_GT(peak, 3000) << "audible";
    if (s.music) {
      EXPECT_GE(seconds, 30.0);
      EXPECT_LE(seconds, 40.0);
      // Looping: the step from the last sample back to the first is no bigger than the steps the
      // track makes anyway (no seam, no gap of silence at either end).
      const size_t frames = samples / channels;
      std::vector<int> steps;
      for (size_t i = 1; i < frames; ++i)
        steps.push_back(std::abs(int(pcm[i * channels]) - int(pcm[(i - 1) * channels])));
      std::sort(steps.begin(), steps.end());
      const int typical = steps[steps.size() * 99 / 100];
      for (int ch = 0; ch < channels; ++ch) {
        const int seam = std::abs(int(pcm[ch]) - int(pcm[(frames - 1) * channels + ch]));
        EXPECT_LE(seam, typical) << "seam at the loop point, channel " << ch;
      }
      int lead = 0;
      while (lead < int(frames) && std::abs(int(pcm[size_t(lead) * channels])) < 30) ++lead;
      EXPECT_LT(lead, freq / 100) << "silence at the loop's head";
    } else {
      EXPECT_LE(seconds, 3.0);
      // a click is a jump to full level in the first or last moment: the sound must rise over
      // several milliseconds and die away before its end
      const size_t headLen = size_t(freq * channels / 1000);  // 1 ms
      const size_t tailLen = size_t(freq * channels / 500);   // 2 ms
      int head = 0, tail = 0;
      for (size_t i = 0; i < headLen && i < samples; ++i) head = std::max(head, std::abs(int(pcm[i])));
      for (size_t i = 0; i < tailLen && i < samples; ++i) tail = std::max(tail, std::abs(int(pcm[samples - 1 - i])));
      EXPECT_LT(head, peak / 4) << "click at the start";
      EXPECT_LT(tail, peak / 8) << "click at the end";
    }
    Mix_FreeChunk(c);
  }
}

// The game writes texts at fixed places over some pictures; those pictures keep the places free of
// bright lines (a neon border or lamp under a text makes it unreadable). A place may hold dark glass.
TEST_F(AssetFiles, PicturesLeaveRoomForTheTextsDrawnOverThem) {
  struct Place {
    const char* rel;
    int x0, y0, x1, y1;  // in image pixels, x1 and y1 excluded
    const char* text;
  };
  const Place places[] = {
      {"image/mainframecenter.png", 14, 14, 130, 66, "the score at the top left"},
      {"image/mainframecenter.png", 1440, 14, 1600, 66, "the clock at the top right"},
      {"image/mainframecenter.png", 0, 1000, 400, 1040, "the left help line"},
      {"image/mainframecenter.png", 1200, 1000, 1600, 1040, "the right help line"},
      {"image/mainframeleftright.png", 140, 30, 180, 90, "the clock, reaching over the right tower"},
      {"image/mainframeleftright.png", 0, 1000, 180, 1080, "the help lines crossing the towers"},
      {"image/bgpause.png", 40, 24, 680, 108, "the game-over title, 66 below the panel's top"},
      {"image/frame1.png", 440, 960, 1120, 1000, "the menu's key-configuration hint"},
      {"image/frame3.png", 340, 222, 1220, 250, "the key-configuration screen's help line"},
  };
  for (const Place& p : places) {
    SDL_Surface* raw = IMG_Load(assetPath(p.rel).c_str());
    ASSERT_NE(raw, nullptr) << p.rel;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    ASSERT_NE(s, nullptr);
    ASSERT_LE(p.x1, s->w) << p.rel;
    ASSERT_LE(p.y1, s->h) << p.rel;
    int bright = 0;
    for (int y = p.y0; y < p.y1; ++y)
      for (int x = p.x0; x < p.x1; ++x) {
        const Uint8* q = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
        const int peak = std::max({q[0], q[1], q[2]});
        if (q[3] > 140 && peak > 150) ++bright;
      }
    EXPECT_EQ(bright, 0) << p.rel << ": bright pixels under " << p.text;
    SDL_FreeSurface(s);
  }
}

}  // namespace
