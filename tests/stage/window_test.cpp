// The windowed backend in a real X window: each test starts its own Xvfb, opens a windowed App on it
// (SDL's x11 driver, whatever the suite's environment says) and drives it with xdotool as a player
// would: the window's size, the letterbox after resizes, mouse clicks mapped to content coordinates,
// keys, the fullscreen toggle, the window manager's close message, and the loop's pacing.
#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "stage/app.h"
#include "stage/display.h"
#include "stage/render.h"
#include "../../stage/src/gl_indexed_draw.h"
#include "../../stage/src/sdl_backend.h"
#include "screenshot.h"
#include "support/private_x_server.h"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xlib.h>

using namespace stage;
namespace fs = std::filesystem;
using stage_test::near;
using stage_test::Rgb;
using stage_test::Shot;

// Under LeakSanitizer: the system libraries a real X window brings in keep a little memory for the
// life of the process by design (SDL's D-Bus connection; Mesa's DRI driver, which allocates once and
// is unloaded before the leak check). Only stacks through those libraries are excused; a leak of
// ours is still reported. pinGlDrivers keeps the driver loaded so that its frames carry its name.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:_dri.so\n"
         "leak:libGLX_mesa.so\n";
}

namespace {

constexpr const char* kTitle = "UpdraftWindowTest";
constexpr double kStepMs = 1000.0 / 60;

using test_support::onPath;

// Runs a shell command; answers its exit status and fills out with its standard output.
int sh(const std::string& cmd, std::string* out = nullptr) {
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return -1;
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof(buf), f)) text.append(buf, n);
  int st = ::pclose(f);
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

const Rgb kRed{230, 40, 40}, kGreen{40, 200, 40}, kBlack{0, 0, 0};

// Sends WM_DELETE_WINDOW to a window from a connection of its own, as a window manager does when the
// player clicks the close button (this xdotool's windowclose destroys the window instead, and
// windowkill kills the client). libX11 is loaded at run time: SDL's x11 driver needs it anyway.
bool sendWmDelete(const std::string& display, unsigned long window) {
  void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto open = reinterpret_cast<decltype(&XOpenDisplay)>(::dlsym(lib, "XOpenDisplay"));
  auto atom = reinterpret_cast<decltype(&XInternAtom)>(::dlsym(lib, "XInternAtom"));
  auto send = reinterpret_cast<decltype(&XSendEvent)>(::dlsym(lib, "XSendEvent"));
  auto flush = reinterpret_cast<decltype(&XFlush)>(::dlsym(lib, "XFlush"));
  auto close = reinterpret_cast<decltype(&XCloseDisplay)>(::dlsym(lib, "XCloseDisplay"));
  bool ok = false;
  if (open && atom && send && flush && close) {
    if (Display* d = open(display.c_str())) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = window;
      e.xclient.message_type = atom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      ok = send(d, window, False, NoEventMask, &e) != 0;
      flush(d);
      close(d);
    }
  }
  ::dlclose(lib);
  return ok;
}

// Keeps every loaded DRI driver in memory for the rest of the process (see the suppressions above).
void pinGlDrivers() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
          ::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// Writes a w x h picture whose pixel at (x, y) is argb(x, y): a PNG, or a JPEG (quality 95) where
// the path ends in .jpg.
template <class Pixel>
void writePicture(const fs::path& path, int w, int h, Pixel argb) {
  fs::create_directories(path.parent_path());
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x)
      reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x] = argb(x, y);
  if (path.extension() == ".jpg") IMG_SaveJPG(s, path.c_str(), 95);
  else IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
}

// A frame picture: a border of varied pixels round a middle that is transparent (of varied
// colours) or, given `pane`, all that one ARGB pixel (a tinted pane).
void writeFramePng(const fs::path& path, int w, int h, SDL_Rect middle, std::optional<Uint32> pane = {}) {
  writePicture(path, w, h, [&](int x, int y) {
    bool inside = x >= middle.x && x < middle.x + middle.w && y >= middle.y && y < middle.y + middle.h;
    if (inside && pane) return *pane;
    Uint32 a = inside ? 0 : 255 - (x + y) % 3 * 40;
    return (a << 24) | (Uint32(x * 255 / w) << 16) | (Uint32(y * 255 / h) << 8) | Uint32(0x80 + (x * 7 + y * 3) % 64);
  });
}

// Where and how an image of a test's table lies: its place, scale and turn.
struct Placement {
  double x, y, xScale, yScale, rotation;
};

std::shared_ptr<Image> placedImage(Group* parent, const std::string& path, const Placement& p) {
  auto img = newImage(parent, path, p.x, p.y);
  img->xScale = p.xScale;
  img->yScale = p.yScale;
  img->rotation = p.rotation;
  return img;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(onPath("xdotool")) << "xdotool is needed to drive the window";
    ASSERT_TRUE(x_.start(1280, 720)) << "Xvfb did not start";
    display_ = x_.display();
    saveEnv("SDL_VIDEODRIVER");
    saveEnv("DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("DISPLAY", display_.c_str(), 1);
    dir_ = fs::temp_directory_path() / ("stage_window_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    app_.reset();  // the window goes before its X server
    x_.stop();
    for (auto& [name, value] : savedEnv_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void saveEnv(const char* name) {
    const char* v = std::getenv(name);
    savedEnv_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  // A windowed app on this test's display, with its window mapped and its first frame drawn.
  void makeApp(int w = 1280, int h = 720, LoopClock loopClock = {}, bool fullscreen = false,
               const std::string& icon = "") {
    AppConfig cfg;
    cfg.fullscreen = fullscreen;
    cfg.windowIcon = icon;
    cfg.loopClock = std::move(loopClock);
    cfg.headless = false;
    cfg.title = kTitle;
    cfg.windowWidth = w;
    cfg.windowHeight = h;
    cfg.openAudio = false;
    cfg.documentDir = (dir_ / "doc").string();
    cfg.assetRoot = dir_.string();
    cfg.seed = 7;
    app_ = std::make_unique<App>(cfg);
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    window_ = SDL_RenderGetWindow(sdlRenderer(app_->renderer()));
    ASSERT_NE(window_, nullptr);
    xid_ = findWindow();
    ASSERT_NE(xid_, 0ul) << "no X window titled " << kTitle;
    pumpFor(100);
    pinGlDrivers();
  }

  std::string xdo(const std::string& args) { return "DISPLAY=" + display_ + " xdotool " + args; }

  unsigned long findWindow() {
    for (int i = 0; i < 100; ++i) {
      std::string out;
      if (sh(xdo(std::string("search --name '^") + kTitle + "$'"), &out) == 0 && !out.empty()) return std::stoul(out);
      app_->pumpOnce();
    }
    return 0;
  }

  // The window's place on the screen as the X server has it (the frame's, under a window manager).
  std::pair<int, int> xPosition() {
    std::string out;
    sh(xdo("getwindowgeometry " + std::to_string(xid_)), &out);
    int x = -1, y = -1;
    size_t at = out.find("Position: ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at, "Position: %d,%d", &x, &y);
    return {x, y};
  }

  // The window's size as the X server has it.
  std::pair<int, int> xGeometry() {
    std::string out;
    sh(xdo("getwindowgeometry " + std::to_string(xid_)), &out);
    int w = 0, h = 0;
    size_t at = out.find("Geometry: ");
    if (at != std::string::npos) std::sscanf(out.c_str() + at, "Geometry: %dx%d", &w, &h);
    return {w, h};
  }

  // The picture as drawn now (batched) against the reference drawing (batching off from here on):
  // no pixel further apart than tol in any channel.
  void expectSameAsReference(const std::string& name, int tol) {
    Shot batched(shot(name));
    app_->renderer().setBatching(false);
    Shot reference(shot(name + "_reference"));
    ASSERT_TRUE(batched.ok());
    ASSERT_TRUE(reference.ok());
    stage_test::PictureDiff d = stage_test::compare(batched, reference, tol);
    EXPECT_EQ(d.over, 0) << "largest difference " << d.maxDiff << " within x " << d.minX << ".." << d.maxX << ", y "
                         << d.minY << ".." << d.maxY;
  }

  void pumpFor(double ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (std::chrono::steady_clock::now() < end) app_->pumpOnce();
  }

  // The wall-time limit only ends a hung test; a loaded machine can take seconds for an X event.
  bool pumpUntil(const std::function<bool()>& pred, double ms = 60000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (!pred() && std::chrono::steady_clock::now() < end) app_->pumpOnce();
    return pred();
  }

  // Resizes the window from outside (as a player dragging its border would) and waits until the
  // renderer draws at the new size.
  void resizeTo(int w, int h) {
    ASSERT_EQ(sh(xdo("windowsize " + std::to_string(xid_) + " " + std::to_string(w) + " " + std::to_string(h))), 0);
    ASSERT_TRUE(pumpUntil([&] { return app_->renderer().outputWidth() == w && app_->renderer().outputHeight() == h; }))
        << "renderer output " << app_->renderer().outputWidth() << "x" << app_->renderer().outputHeight();
    pumpFor(50);
  }

  // The test scene: red over the whole content area, a green bar in the strip above it.
  void buildScene() {
    auto content = newRect(&app_->stage(), 960, 540, 1920, 1080);
    content->setFillColor(0.9, 0.16, 0.16);
    auto above = newRect(&app_->stage(), 960, -200, 400, 200);  // content y -300 .. -100
    above->setFillColor(0.16, 0.78, 0.16);
  }

  // Stripes of flat colour under everything, which show any pixel a picture loses or gains.
  void addStripes() {
    for (int k = 0; k < 12; ++k) {
      auto stripe = newRect(&app_->stage(), 80 + k * 160, 540, 80, 1080);
      stripe->setFillColor(k % 2, 0.5, 1 - k % 3 * 0.4);
    }
  }

  std::string shot(const std::string& name) {
    std::string p = (dir_ / (name + ".png")).string();
    EXPECT_TRUE(app_->screenshot(p));
    return p;
  }

  std::unique_ptr<App> app_;
  SDL_Window* window_ = nullptr;
  unsigned long xid_ = 0;
  test_support::PrivateXServer x_;
  std::string display_;
  fs::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST_F(WindowTest, WindowOpensAtTheConfiguredSizeAndTheContentFillsA16By9Window) {
  makeApp(1280, 720);
  EXPECT_EQ(xGeometry(), std::make_pair(1280, 720));
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(app_->renderer().outputWidth(), 1280);
  EXPECT_EQ(app_->renderer().outputHeight(), 720);
  VisibleArea v = app_->visibleArea();
  EXPECT_NEAR(v.originX, 0, 1e-9);
  EXPECT_NEAR(v.originY, 0, 1e-9);
  EXPECT_NEAR(v.width, 1920, 1e-9);
  EXPECT_NEAR(v.height, 1080, 1e-9);

  buildScene();
  Shot s(shot("full"));
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s.width(), 1280);
  ASSERT_EQ(s.height(), 720);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {1278, 1}, {640, 360}, {1, 718}, {1278, 718}})
    EXPECT_TRUE(near(s.at(x, y), kRed)) << "at " << x << "," << y;
}

// After a resize the content is scaled uniformly and centred; the strips beside it are drawn too
// (an object placed there shows) and belong to the visible area.
struct LetterboxCase {
  const char* name;
  int w, h;
  VisibleArea visible;
  std::vector<std::pair<std::pair<int, int>, Rgb>> pixels;  // window pixel -> colour
};

TEST_F(WindowTest, ResizedWindowsLetterboxTheContentAndShowTheStrips) {
  makeApp(1280, 720);
  buildScene();
  // 1000 x 1000: scale 1000/1920; the content is 562.5 px high, from y 218.75 to 781.25; the green
  // bar (content y -300..-100, x 760..1160) lies at window y 62.5..166.7, x 395.8..604.2.
  // 1600 x 600: scale 600/1080; the content is 1066.7 px wide, from x 266.7 to 1333.3.
  std::vector<LetterboxCase> cases = {
      {"square",
       1000,
       1000,
       {0, -420, 1920, 1920},
       {{{500, 500}, kRed},
        {{500, 230}, kRed},
        {{500, 770}, kRed},
        {{500, 210}, kBlack},
        {{500, 120}, kGreen},
        {{380, 120}, kBlack},
        {{500, 790}, kBlack},
        {{500, 995}, kBlack}}},
      {"wide",
       1600,
       600,
       {-480, 0, 2880, 1080},
       {{{800, 300}, kRed}, {{280, 300}, kRed}, {{1320, 300}, kRed}, {{250, 300}, kBlack}, {{1350, 300}, kBlack}}},
      {"16:9 again", 1280, 720, {0, 0, 1920, 1080}, {{{1, 1}, kRed}, {{1278, 718}, kRed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resizeTo(c.w, c.h);
    EXPECT_EQ(xGeometry(), std::make_pair(c.w, c.h));
    VisibleArea v = app_->visibleArea();
    EXPECT_NEAR(v.originX, c.visible.originX, 1e-6);
    EXPECT_NEAR(v.originY, c.visible.originY, 1e-6);
    EXPECT_NEAR(v.width, c.visible.width, 1e-6);
    EXPECT_NEAR(v.height, c.visible.height, 1e-6);
    EXPECT_EQ(app_->device().pixelWidth(), c.w);
    EXPECT_EQ(app_->device().pixelHeight(), c.h);
    Shot s(shot(std::string("letterbox_") + std::to_string(c.w) + "x" + std::to_string(c.h)));
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.width(), c.w);
    ASSERT_EQ(s.height(), c.h);
    for (const auto& [px, rgb] : c.pixels)
      EXPECT_TRUE(near(s.at(px.first, px.second), rgb)) << "at " << px.first << "," << px.second;
  }
}

// Real clicks (through the X server) arrive as touches at the content coordinates under the pointer,
// the letterbox included: a click in the strip above the content has a negative y.
TEST_F(WindowTest, MouseClicksArriveAsTouchesAtContentCoordinates) {
  makeApp(1280, 720);
  struct Got {
    TouchPhase phase;
    double x, y;
  };
  std::vector<Got> got;
  int taps = 0;
  auto pad = newRect(&app_->stage(), 960, 540, 4000, 4000);  // takes every touch, strips included
  pad->setFillColor(0.2, 0.2, 0.2);
  pad->setTouchHandler([&](const TouchEvent& e) {
    got.push_back({e.phase, e.x, e.y});
    return true;
  });
  pad->setTapHandler([&](double, double) {
    ++taps;
    return true;
  });

  struct ClickCase {
    int w, h;     // window size
    int px, py;   // window pixel clicked
    double x, y;  // content coordinates expected
  };
  const double s1 = 1280.0 / 1920, s2 = 1000.0 / 1920;
  std::vector<ClickCase> cases = {
      {1280, 720, 640, 360, 960, 540},
      {1280, 720, 100, 600, 100 / s1, 600 / s1},
      {1000, 1000, 500, 700, 500 / s2, (700 - 218.75) / s2},
      {1000, 1000, 250, 100, 250 / s2, (100 - 218.75) / s2},  // in the strip above: y < 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("click at " + std::to_string(c.px) + "," + std::to_string(c.py) + " in " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    if (app_->renderer().outputWidth() != c.w || app_->renderer().outputHeight() != c.h) resizeTo(c.w, c.h);
    got.clear();
    int tapsBefore = taps;
    ASSERT_EQ(sh(xdo("mousemove --window " + std::to_string(xid_) + " " + std::to_string(c.px) + " " +
                     std::to_string(c.py) + " click 1")),
              0);
    ASSERT_TRUE(pumpUntil([&] { return got.size() >= 2 && got.back().phase == TouchPhase::Ended; }))
        << got.size() << " touch phases arrived";
    EXPECT_EQ(got.front().phase, TouchPhase::Began);
    for (const Got& g : got) {
      EXPECT_NEAR(g.x, c.x, 2.0);
      EXPECT_NEAR(g.y, c.y, 2.0);
    }
    EXPECT_EQ(taps, tapsBefore + 1);
  }
  EXPECT_LT(got.back().y, 0);
}

// Keys pressed on the X server's keyboard arrive under their raw names, down then up, in order.
TEST_F(WindowTest, KeysArriveUnderTheirRawNames) {
  makeApp(1280, 720);
  std::vector<std::string> got;
  app_->input().addKeyListener([&](const KeyEvent& e) {
    got.push_back(e.keyName + " " + e.phase + " " + e.device);
    return true;
  });
  ASSERT_EQ(sh(xdo("windowfocus --sync " + std::to_string(xid_))), 0);
  pumpFor(100);
  ASSERT_EQ(sh(xdo("key --delay 30 Return Escape Up space a 7 BackSpace")), 0);
  std::vector<std::string> want = {"enter down keyboard",     "enter up keyboard",    "escape down keyboard",
                                   "escape up keyboard",      "up down keyboard",     "up up keyboard",
                                   "space down keyboard",     "space up keyboard",    "a down keyboard",
                                   "a up keyboard",           "7 down keyboard",      "7 up keyboard",
                                   "backspace down keyboard", "backspace up keyboard"};
  ASSERT_TRUE(pumpUntil([&] { return got.size() >= want.size(); })) << got.size() << " key events arrived";
  EXPECT_EQ(got, want);
  EXPECT_FALSE(app_->input().isDown("enter"));
}

// F11 and Alt+Enter flip the window between fullscreen and windowed on a bare X server (no window
// manager honours a fullscreen request there); the toggle's keys never reach the game; the X window
// itself covers the screen (not only the picture SDL draws) and comes back to its size; the
// letterbox follows either way.
TEST_F(WindowTest, FullscreenToggleFlipsTheWindowAndKeepsTheLetterbox) {
  makeApp(1000, 1000);
  std::vector<std::string> changes;
  app_->addSystemListener([&](const SystemEvent& e) {
    if (e.type == "fullscreen") changes.push_back(app_->fullscreen() ? "full" : "window");
  });
  buildScene();
  std::vector<std::string> keys;
  app_->input().addKeyListener([&](const KeyEvent& e) {
    keys.push_back(e.keyName + " " + e.phase);
    return true;
  });
  ASSERT_EQ(sh(xdo("windowfocus --sync " + std::to_string(xid_))), 0);
  pumpFor(100);
  auto isFullscreen = [&] { return app_->fullscreen(); };
  ASSERT_FALSE(isFullscreen());

  struct ToggleCase {
    const char* keys;
    bool fullscreen;
  };
  for (const ToggleCase& c : {ToggleCase{"F11", true}, ToggleCase{"F11", false}, ToggleCase{"alt+Return", true},
                              ToggleCase{"alt+Return", false}}) {
    SCOPED_TRACE(std::string(c.keys) + (c.fullscreen ? " to fullscreen" : " to windowed"));
    ASSERT_EQ(sh(xdo(std::string("key ") + c.keys)), 0);
    ASSERT_TRUE(pumpUntil([&] { return isFullscreen() == c.fullscreen; }));
    // The new size comes as an X event, which a loaded machine can take long to deliver: waited
    // for, not a fixed time.
    const int wantW = c.fullscreen ? 1280 : 1000, wantH = c.fullscreen ? 720 : 1000;
    int ww = 0, wh = 0;
    pumpUntil([&] {
      SDL_GetWindowSize(window_, &ww, &wh);
      return ww == wantW && wh == wantH && app_->renderer().outputWidth() == wantW &&
             app_->renderer().outputHeight() == wantH;
    });
    // Whatever size the window has now, the picture is letterboxed into exactly that size.
    int ow = app_->renderer().outputWidth(), oh = app_->renderer().outputHeight();
    SDL_GetWindowSize(window_, &ww, &wh);
    EXPECT_EQ(ow, ww);
    EXPECT_EQ(oh, wh);
    if (c.fullscreen) {
      EXPECT_EQ(ow, 1280);
      EXPECT_EQ(oh, 720);
      ASSERT_TRUE(pumpUntil([&] { return xGeometry() == std::make_pair(1280, 720); }))
          << "the X window is " << xGeometry().first << "x" << xGeometry().second;
      EXPECT_EQ(xPosition(), std::make_pair(0, 0));
    } else {
      EXPECT_EQ(ow, 1000);
      EXPECT_EQ(oh, 1000);
      ASSERT_TRUE(pumpUntil([&] { return xGeometry() == std::make_pair(1000, 1000); }))
          << "the X window is " << xGeometry().first << "x" << xGeometry().second;
    }
    double scale = std::min(ow / 1920.0, oh / 1080.0);
    VisibleArea v = app_->visibleArea();
    EXPECT_NEAR(v.width, ow / scale, 1e-6);
    EXPECT_NEAR(v.height, oh / scale, 1e-6);
    Shot s(shot(std::string("toggle_") + (c.fullscreen ? "full" : "window")));
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.width(), ow);
    int top = int(std::lround((oh - 1080 * scale) / 2));
    EXPECT_TRUE(near(s.at(ow / 2, oh / 2), kRed));
    EXPECT_TRUE(near(s.at(ow / 2, top + 3), kRed));
    if (top > 3) {
      EXPECT_TRUE(near(s.at(ow / 2, top - 3), kBlack));
    }
  }
  // Alt is a key of its own the game may hear; F11 and the Enter of Alt+Enter are not.
  for (const std::string& k : keys) EXPECT_TRUE(k.rfind("f11", 0) != 0 && k.rfind("enter", 0) != 0) << k;
  EXPECT_EQ(changes, (std::vector<std::string>{"full", "window", "full", "window"}));
}

// Asked for at start, fullscreen covers the screen at once.
TEST_F(WindowTest, StartsFullscreenWhenConfigured) {
  makeApp(1000, 600, {}, true);
  EXPECT_TRUE(app_->fullscreen());
  ASSERT_TRUE(pumpUntil([&] { return xGeometry() == std::make_pair(1280, 720); }))
      << "the X window is " << xGeometry().first << "x" << xGeometry().second;
  EXPECT_TRUE(pumpUntil([&] { return app_->renderer().outputWidth() == 1280; }));
  app_->setFullscreen(false);
  EXPECT_TRUE(pumpUntil([&] { return xGeometry() == std::make_pair(1000, 600); }))
      << "the X window is " << xGeometry().first << "x" << xGeometry().second;
}

// The icon given in the configuration is the window's _NET_WM_ICON, at its own size.
TEST_F(WindowTest, TheWindowShowsTheConfiguredIcon) {
  if (!onPath("xprop")) GTEST_SKIP() << "xprop is not installed";
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, 48, 48, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(icon, nullptr);
  SDL_FillRect(icon, nullptr, SDL_MapRGBA(icon->format, 4, 255, 255, 255));
  ASSERT_EQ(IMG_SavePNG(icon, (dir_ / "icon.png").c_str()), 0);
  SDL_FreeSurface(icon);
  makeApp(640, 360, {}, false, "icon.png");
  std::string out;
  sh("DISPLAY=" + display_ + " xprop -id " + std::to_string(xid_) + " -f _NET_WM_ICON 32c _NET_WM_ICON", &out);
  // As numbers: the width, the height, then the pixels as ARGB words (0xff04ffff).
  EXPECT_EQ(out.rfind("_NET_WM_ICON(CARDINAL) = 48, 48, 4278517759, 4278517759,", 0), 0u) << out.substr(0, 200);
}

// The window manager's close message ends run(), which says goodbye with "applicationExit".
TEST_F(WindowTest, ClosingTheWindowEndsRun) {
  makeApp(1280, 720);
  std::vector<std::string> events;
  app_->addSystemListener([&](const SystemEvent& e) { events.push_back(e.type); });
  bool sent = false, timedOut = false;
  app_->timers().performWithDelay(300, [&](int) { sent = sendWmDelete(display_, xid_); });
  app_->timers().performWithDelay(60000, [&](int) {  // a guard: the close must end the loop long before
    timedOut = true;
    app_->quit();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app_->run(), 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(sent);
  EXPECT_FALSE(timedOut) << "run() only ended by the guard after " << ms << " ms";
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "applicationExit");
  EXPECT_TRUE(app_->quitting());
}

// The loop is paced by the wall clock, here a virtual one that moves only when the loop sleeps or a
// step stalls, so the figures are exact whatever the machine's load: each pass either runs a step or
// sleeps until one is due (no busy passes without vsync, as under Xvfb), the game clock moves only
// by whole steps, and a stall is made up by at most 4 steps. The real pacing's figures are a
// benchmark's (bench_loop.cpp).
TEST_F(WindowTest, TheLoopSleepsBetweenStepsAndCatchesUpAtMostFourSteps) {
  double wall = 0;
  int sleeps = 0;
  makeApp(640, 360,
          LoopClock{[&] { return wall; },
                    [&](double ms) {
                      EXPECT_GT(ms, 0);
                      EXPECT_LE(ms, std::ceil(kStepMs));
                      wall += ms;
                      ++sleeps;
                    }});
  auto r = newRect(&app_->stage(), 960, 540, 1920, 1080);
  r->setFillColor(0.5, 0.5, 0.5);
  app_->pumpOnce();

  uint64_t steps0 = app_->frameCount();
  double clock0 = app_->now(), wall0 = wall;
  int passes = 0, idlePasses = 0;
  while (wall - wall0 < 1000) {
    uint64_t before = app_->frameCount();
    int sleptBefore = sleeps;
    app_->pumpOnce();
    ++passes;
    if (app_->frameCount() == before && sleeps == sleptBefore) ++idlePasses;
  }
  uint64_t steps = app_->frameCount() - steps0;
  double elapsed = wall - wall0;
  // Up to one step's time was already pending when the measurement began.
  EXPECT_GE(static_cast<double>(steps), std::floor(elapsed / kStepMs) - 1);
  EXPECT_LE(static_cast<double>(steps), elapsed / kStepMs + 1) << "more steps than the wall clock allows";
  EXPECT_EQ(idlePasses, 0) << "passes that neither stepped nor slept, of " << passes;
  EXPECT_LE(passes, static_cast<int>(steps) + 2) << "passes that slept without a step following";
  EXPECT_NEAR(app_->now() - clock0, steps * kStepMs, 1e-6);

  // A 100 ms stall (six steps' worth) inside a step: the next pass makes up exactly four.
  bool stalled = false;
  app_->timers().performWithDelay(1, [&](int) {
    stalled = true;
    wall += 100;
  });
  ASSERT_TRUE(pumpUntil([&] { return stalled; }));
  uint64_t before = app_->frameCount();
  app_->pumpOnce();
  EXPECT_EQ(app_->frameCount() - before, 4u);
}

// Smoothly scaled in the window (bilinear filtering), an image packed on an atlas page right beside
// another shows none of its neighbour's colour, up to its own edge: each packed image carries a
// border copied from its edge.
TEST_F(WindowTest, PackedImagesScaledSmoothlyShowNoNeighbour) {
  fs::create_directories(dir_ / "image");
  auto png = [&](const char* name, int w, int h, Uint32 argb) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, argb);
    IMG_SavePNG(s, (dir_ / "image" / name).c_str());
    SDL_FreeSurface(s);
  };
  png("red.png", 40, 20, 0xFFFF0000);
  png("green.png", 16, 16, 0xFF00FF00);
  png("white.png", 16, 16, 0xFFFFFFFF);
  makeApp(1280, 720);  // content scale 2/3
  auto red = newImage(&app_->stage(), "image/red.png", 200, 200);
  auto green = newImage(&app_->stage(), "image/green.png", 700, 500);
  auto white = newImage(&app_->stage(), "image/white.png", 1400, 500);
  green->xScale = green->yScale = 30;
  white->xScale = white->yScale = 30;
  (void)red;
  Shot s(shot("packed"));
  ASSERT_TRUE(s.ok());
  for (auto* img : {green.get(), white.get()}) {
    Bounds b = img->contentBounds();
    bool isGreen = img == green.get();
    // Every window pixel lying wholly inside the image, its edge pixels included.
    int x0 = int(std::ceil(b.xMin * 2 / 3)), x1 = int(std::floor(b.xMax * 2 / 3)) - 1;
    int y0 = int(std::ceil(b.yMin * 2 / 3)), y1 = int(std::floor(b.yMax * 2 / 3)) - 1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        Rgb p = s.at(x, y);
        Rgb want = isGreen ? Rgb{0, 255, 0} : Rgb{255, 255, 255};
        ASSERT_TRUE(near(p, want, 2)) << (isGreen ? "green" : "white") << " image at " << x << "," << y;
      }
  }
}

// A frame picture with an empty middle is drawn as the bands round that middle (the middle's
// pixels would blend to nothing): the same picture as the reference path drawing it whole, at its
// size, scaled, turned and at fractions of a pixel, over a background that shows any pixel lost.
TEST_F(WindowTest, AFramesEmptyMiddleIsLeftOutAndTheSamePictureShows) {
  writeFramePng(dir_ / "image/frame.png", 300, 200, {30, 25, 240, 150});
  makeApp(1280, 720);  // content scale 2/3
  addStripes();
  const Placement frames[] = {{250.3, 200.7, 1, 1, 0},
                              {800.6, 230.2, 0.37, 0.52, 0},
                              {1500.1, 300.4, 2.3, 1.7, 0},
                              {400.8, 800.5, 1.2, 1.2, 17},
                              {1300.4, 820.9, -1, 1.4, 0}};
  for (const auto& f : frames) placedImage(&app_->stage(), "image/frame.png", f);
  expectSameAsReference("frames_cut", 4);
}

// Pictures of their own drawn one texel to one whole pixel are sampled without filtering, which
// reads the same texels: the picture is the reference path's (always filtered), whether mirrored,
// cut round an empty middle, half a pixel off or a little larger (both still filtered), and when
// one texture is drawn filtered and then unfiltered in the same frame.
TEST_F(WindowTest, PicturesDrawnTexelForPixelShowTheSameUnfiltered) {
  fs::create_directories(dir_ / "image");
  // Neighbouring texels differ strongly, so that any filtering, or a texel off, shows.
  auto texel = [](int x, int y) {
    return (Uint32((x * 37 + y * 11) % 256) << 16) | (Uint32((x * 5 + y * 71) % 256) << 8) | Uint32((x ^ y) * 29 % 256);
  };
  // Opaque, larger than an atlas takes.
  writePicture(dir_ / "image/photo.jpg", 1200, 300, [&](int x, int y) { return 0xFF000000u | texel(x, y); });
  writePicture(dir_ / "image/frame.png", 4100, 200, [&](int x, int y) {  // wider than any atlas page
    bool middle = x >= 40 && x < 4060 && y >= 30 && y < 170;
    Uint32 a = middle ? 0 : 255 - (x + y) % 3 * 60;
    return (a << 24) | texel(x, y);
  });
  makeApp(1280, 720);  // content scale 2/3: a scale of 1.5 puts a texel on a pixel
  for (int k = 0; k < 12; ++k) {
    auto stripe = newRect(&app_->stage(), 80 + k * 160, 540, 80, 1080);
    stripe->setFillColor(k % 2, 0.5, 1 - k % 3 * 0.4);
  }
  // Centres in content units; the corners of the first, third and fourth land on whole pixels.
  const struct {
    const char* path;
    double x, y, xScale, yScale;
  } pictures[] = {{"image/photo.jpg", 960.75, 150, 1.5, 1.5},  // half a pixel off: filtered
                  {"image/photo.jpg", 960, 420, 1.5, 1.5},     // texel for pixel, after a filtered one
                  {"image/photo.jpg", 960, 690, 1.515, 1.5},   // a little wider: filtered
                  {"image/photo.jpg", 960, 960, -1.5, 1.5},    // mirrored, texel for pixel
                  {"image/frame.png", 960, 540, 1.5, 1.5}};    // cut round its middle, over the rest
  for (const auto& p : pictures) {
    auto img = newImage(&app_->stage(), p.path, p.x, p.y);
    img->xScale = p.xScale;
    img->yScale = p.yScale;
  }
  expectSameAsReference("texel_for_pixel", 2);
}

// A frame picture too large for any page is kept as the strips round its empty middle on the page
// the small pictures share: no texture of its own (the whole frame would cost its full size there)
// and no draw call of its own, and the same picture as the reference path drawing it whole. So is
// a frame round a tinted pane, the pane drawn from one of its pixels. A picture that no page can
// take (wider than a page) still gets a texture of its own.
TEST_F(WindowTest, ALargeFrameIsKeptAsItsPiecesOnTheSharedPageAndTheSamePictureShows) {
  // Taller than a page: it could never lie on one whole.
  writeFramePng(dir_ / "image/bigframe.png", 1300, 2100, {110, 95, 1085, 1910});
  writeFramePng(dir_ / "image/paneframe.png", 1250, 2080, {70, 50, 1100, 1890}, 0x78061E08u);
  writePicture(dir_ / "image/wide.png", 4200, 40, [](int x, int) { return 0xFF000000u | Uint32(x % 256) << 8; });
  makeApp(1280, 720);  // content scale 2/3
  addStripes();
  const Placement frames[] = {{960.3, 540.7, 1, 0.5, 0},
                              {500.6, 330.2, 0.41, 0.27, 0},
                              {1400.8, 700.5, 0.6, 0.35, 23},
                              {700.4, 820.9, -0.5, 0.3, 0}};
  // The outlines of the turned frames in window pixels: a pixel whose centre lies on one within the
  // rasteriser's sub-pixel rounding (1/256 px) is covered or not depending on which corners the
  // edge is drawn between, a strip's or the whole picture's.
  std::vector<std::array<Point, 4>> turnedOutlines;
  for (const auto& f : frames) {
    auto img = placedImage(&app_->stage(), "image/bigframe.png", f);
    auto pane =
        placedImage(&app_->stage(), "image/paneframe.png", {f.y, f.x * 0.5, f.yScale, f.xScale * 0.4, -f.rotation});
    if (f.rotation == 0) continue;
    for (const auto& turned : {img, pane}) {
      std::array<Point, 4> corners;
      const double w = turned->width() / 2, h = turned->height() / 2, cx[] = {-w, w, w, -w}, cy[] = {-h, -h, h, h};
      for (int k = 0; k < 4; ++k) {
        Point c = turned->localToContent(cx[k], cy[k]);
        corners[k] = {c.x * 2 / 3, c.y * 2 / 3};
      }
      turnedOutlines.push_back(corners);
    }
  }
  auto onTurnedOutline = [&](int x, int y) {
    double px = x + 0.5, py = y + 0.5;
    for (const auto& c : turnedOutlines)
      for (int k = 0; k < 4; ++k) {
        Point a = c[k], b = c[(k + 1) % 4];
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        double along = ((px - a.x) * dx + (py - a.y) * dy) / len, across = ((px - a.x) * dy - (py - a.y) * dx) / len;
        if (along >= -0.01 && along <= len + 0.01 && std::fabs(across) < 0.01) return true;
      }
    return false;
  };
  Shot cut(shot("bigframes_cut"));
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 1) << "the frames and the stripes come from one page";
  auto wide = newImage(&app_->stage(), "image/wide.png", 960, 100);
  wide->xScale = 0.4;
  Shot cutWide(shot("bigframes_wide_cut"));
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 2) << "the wide picture has a texture of its own";
  app_->renderer().setBatching(false);
  Shot whole(shot("bigframes_whole"));
  wide->isVisible = false;
  Shot wholeNoWide(shot("bigframes_whole_nowide"));
  for (auto [a, b, what] :
       {std::tuple{&cut, &wholeNoWide, "frames"}, std::tuple{&cutWide, &whole, "with the wide one"}}) {
    ASSERT_TRUE(a->ok());
    ASSERT_TRUE(b->ok());
    ASSERT_EQ(a->width(), b->width());
    ASSERT_EQ(a->height(), b->height());
    int differing = 0, onOutline = 0;
    for (int y = 0; y < a->height(); ++y)
      for (int x = 0; x < a->width(); ++x) {
        if (near(a->at(x, y), b->at(x, y), 4)) continue;
        if (onTurnedOutline(x, y)) {
          ++onOutline;
          continue;
        }
        if (++differing <= 5)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " " << near(a->at(x, y), b->at(x, y), 4).message();
      }
    EXPECT_EQ(differing, 0) << what;
    EXPECT_LE(onOutline, 8) << what << ": pixels on a turned outline";
  }
}

// On a page with little room left, a frame's pieces are cut smaller until they fit there (here
// a band of 100 rows along the bottom takes no piece 128 rows tall), rather than the frame getting
// a texture of its own; the same picture as the reference path drawing it whole.
TEST_F(WindowTest, AFramesPiecesAreCutSmallerToFitWhereAPageHasLittleRoom) {
  // Pictures too tall for the atlas's small ones, placed on the first page at once, leave only
  // the bottom 100 rows right of the shapes' disc (258 pixels square with its border) empty.
  const struct {
    const char* name;
    int w, h;
  } fillers[] = {
      {"fill1", 1022, 1946}, {"fill2", 1022, 1946}, {"fill3", 1022, 1946}, {"fill4", 764, 1946}, {"fill5", 256, 1788}};
  for (const auto& f : fillers) writeFramePng(dir_ / "image" / (std::string(f.name) + ".png"), f.w, f.h, {0, 0, 0, 0});
  writeFramePng(dir_ / "image/frame.png", 600, 1100, {40, 40, 520, 1020});
  makeApp(1280, 720);  // content scale 2/3
  for (const auto& f : fillers)
    newImage(&app_->stage(), "image/" + std::string(f.name) + ".png", 960, 540)->isVisible = false;
  addStripes();
  auto frame = newImage(&app_->stage(), "image/frame.png", 700.3, 520.6);
  frame->xScale = 0.9;
  frame->yScale = 0.8;
  auto mirrored = newImage(&app_->stage(), "image/frame.png", 1500.2, 560.4);
  mirrored->xScale = -0.5;
  mirrored->yScale = 0.45;
  Shot cut(shot("cutsmaller_cut"));
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 1) << "the frame's pieces and the stripes come from one page";
  app_->renderer().setBatching(false);
  Shot whole(shot("cutsmaller_whole"));
  ASSERT_TRUE(cut.ok());
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(cut.width(), whole.width());
  ASSERT_EQ(cut.height(), whole.height());
  int differing = 0;
  for (int y = 0; y < cut.height(); ++y)
    for (int x = 0; x < cut.width(); ++x)
      if (!near(cut.at(x, y), whole.at(x, y), 4) && ++differing <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " " << near(cut.at(x, y), whole.at(x, y), 4).message();
  EXPECT_EQ(differing, 0);
}

// A tall picture with no middle to leave out (the play frame's sides) is kept whole in strips on
// the page the small pictures share, each strip with a border of its real neighbours: no texture
// and no draw call of its own, and the same picture as its texture of its own drew, scaled and
// mirrored; drawn one texel to one pixel (straight and mirrored) it shows its texels exactly,
// across the strips' seams, though the page is sampled smoothly.
TEST_F(WindowTest, ATallPictureKeptInStripsOnTheSharedPageShowsTheSamePicture) {
  // Neighbouring texels differ strongly, so that a texel off or a neighbour's border shows.
  auto texel = [](int x, int y) {
    return 0xFF000000u | (Uint32((x * 37 + y * 11) % 256) << 16) | (Uint32((x * 5 + y * 71) % 256) << 8) |
           Uint32((x ^ y) * 29 % 256);
  };
  const int w = 200, h = 2100;  // taller than the first page: never on it whole
  writePicture(dir_ / "image/tower.png", w, h, texel);
  makeApp(1280, 720);  // content scale 2/3: a scale of 1.5 puts a texel on a pixel
  addStripes();
  // The first two have their corners on whole window pixels: x 100..300 and 400..600 (mirrored),
  // y -690 .. 1410, so window row j shows picture row j + 690.
  const Placement towers[] = {{300, 540, 1.5, 1.5, 0},
                              {750, 540, -1.5, 1.5, 0},
                              {1200.3, 540.7, 0.37, 0.31, 0},
                              {1600.6, 500.2, -0.45, 0.33, 0},
                              {1750.2, 800.9, 0.2, 0.9, 0}};
  for (const auto& t : towers) placedImage(&app_->stage(), "image/tower.png", t);
  Shot strips(shot("tower_strips"));
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 1) << "the towers and the stripes come from one page";
  ASSERT_TRUE(strips.ok());
  int wrong = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < w; ++x) {
      Uint32 t = texel(x, y + 690);
      stage_test::Rgb want{int(t >> 16 & 255), int(t >> 8 & 255), int(t & 255)};
      for (int at : {100 + x, 599 - x})
        if (!near(strips.at(at, y), want, 0) && ++wrong <= 5)
          ADD_FAILURE() << "texel " << x << "," << y + 690 << " at " << at << "," << y << ": "
                        << near(strips.at(at, y), want, 0).message();
    }
  EXPECT_EQ(wrong, 0) << "pixels unlike their texel";
  // Scaled, a few hundred pixels differ by one level: the filter's weights come from texture
  // coordinates on the page, which round otherwise than on the picture's own texture.
  expectSameAsReference("tower", 1);
}

// A wide pane shaded from top to bottom (each row of its middle one colour, as the menu's title
// bar) is kept as its ends and bands and one column of its middle on the shared page, the rest of
// the middle stretched from that column: no draw call of its own (whole, or in strips, it has no
// room there), and the same picture as its texture of its own drew, at one texel a pixel, scaled
// and mirrored.
TEST_F(WindowTest, APaneShadedByRowsIsDrawnFromOneColumnOfItsMiddle) {
  const int w = 4000, h = 1850, ends = 150;  // too wide for the page beside the disc, too tall below it
  writePicture(dir_ / "image/bar.png", w, h, [&](int x, int y) {
    if (y >= h - 12) return 0u;  // transparent rows along the bottom, as the title bar's
    Uint32 a = 255 - y % 7 * 20;
    if (x >= ends && x < w - ends)  // one colour a row, differing strongly from row to row
      return (a << 24) | (Uint32(y * 37 % 256) << 16) | (Uint32(y * 101 % 256) << 8) | Uint32(y * 13 % 256);
    return (a << 24) | (Uint32((x * 37 + y * 11) % 256) << 16) | (Uint32((x * 5 + y * 71) % 256) << 8) |
           Uint32((x ^ y) * 29 % 256);
  });
  makeApp(1280, 720);  // content scale 2/3: a scale of 1.5 puts a texel on a pixel
  addStripes();
  const Placement bars[] = {{3000, 1387.5, 1.5, 1.5, 0},  // corners on whole pixels: texel for pixel
                            {960.3, 300.7, 0.37, 0.21, 0},
                            {1100.6, 700.2, -0.3, 0.33, 0}};
  for (const auto& b : bars) placedImage(&app_->stage(), "image/bar.png", b);
  pumpFor(50);
  app_->renderer().draw(app_->stage());
  EXPECT_EQ(app_->renderer().lastDrawCalls(), 1) << "the bars and the stripes come from one page";
  // Scaled, a few pixels of the ends differ by two levels at most, as a frame's pieces do: the
  // filter's weights come from texture coordinates on the page, which round otherwise than on the
  // picture's own texture.
  expectSameAsReference("bar", 2);
}

// Large flat shapes go out untextured under GL rather than sampling the atlas's white spot: the
// same picture as the reference path, for see-through, added, opaque, turned and outlined ones
// between pictures on the atlas and small flat shapes that stay in the atlas's batch.
TEST_F(WindowTest, LargeFlatShapesDrawnUntexturedShowTheSame) {
  fs::create_directories(dir_ / "image");
  writePicture(dir_ / "image/tile.png", 64, 64, [](int x, int y) {
    return (Uint32(128 + (x + y) % 2 * 127) << 24) | (Uint32(x * 4) << 16) | (Uint32(y * 4) << 8) | 0x40;
  });
  makeApp(1280, 720);  // content scale 2/3
  for (int k = 0; k < 12; ++k) {
    auto stripe = newRect(&app_->stage(), 80 + k * 160, 540, 80, 1080);  // 53x720 pixels: small
    stripe->setFillColor(k % 2, 0.5, 1 - k % 3 * 0.4);
  }
  auto picture = [&](double x, double y) {
    auto img = newImage(&app_->stage(), "image/tile.png", x, y);
    img->xScale = img->yScale = 4.3;
  };
  picture(300, 300);
  auto veil = newRect(&app_->stage(), 700, 500, 900, 700);  // see-through, over the picture
  veil->setFillColor(0.2, 0.6, 0.9, 0.45);
  picture(800, 450);
  auto glow = newRect(&app_->stage(), 1200, 600, 800, 600);
  glow->setFillColor(0.5, 0.2, 0.1);
  glow->blendMode = BlendMode::Add;
  auto small = newRect(&app_->stage(), 1250, 580, 60, 60);  // stays on the atlas, between large ones
  small->setFillColor(1, 1, 0);
  auto turned = newRect(&app_->stage(), 1500, 800, 700, 400);
  turned->setFillColor(0.9, 0.1, 0.5, 0.7);
  turned->rotation = 23;
  auto outlined = newRect(&app_->stage(), 600, 850, 1000, 300);
  outlined->setFillColor(0.1, 0.8, 0.2);  // opaque
  outlined->setStrokeColor(1, 1, 1, 0.6);
  outlined->strokeWidth = 30;
  picture(1500, 300);
  expectSameAsReference("flat_untextured", 2);
}

// Under SDL's OpenGL renderer a batch goes to GL as its vertices once and indexed triangles, and
// the frame's batches go out together once the walk is done, each with the clip rectangle it was
// made under: the same picture as SDL's own submission of the reference path, for rings of every
// size (turned, squashed, added, see-through, a fraction of a pixel wide), filled circles, lines,
// pictures on the atlas and of their own, flat shapes large and small, a clipped view in between
// and shapes after it; and a frame drawn by SDL alone after such frames is drawn as before.
TEST_F(WindowTest, TrianglesSentToGlAsIndicesShowTheSamePicture) {
  fs::create_directories(dir_ / "image");
  writePicture(dir_ / "image/tile.png", 48, 40, [](int x, int y) {
    return (Uint32(100 + (x * 3 + y) % 156) << 24) | (Uint32(x * 5) << 16) | (Uint32(y * 6) << 8) |
           Uint32((x ^ y) * 9 % 256);
  });
  writeFramePng(dir_ / "image/frame.png", 300, 200, {30, 25, 240, 150});
  auto ring = [&](Group* parent, double x, double y, double r, double width, double alpha, bool add) {
    auto c = newCircle(parent, x, y, r);
    c->fill = {0, 0, 0, 0};
    c->setStrokeColor(std::fmod(x / 700, 1.0), std::fmod(y / 500, 1.0), 0.8, alpha);
    c->strokeWidth = width;
    if (add) c->blendMode = BlendMode::Add;
    return c;
  };
  auto buildScene = [&] {
    addStripes();
    for (int k = 0; k < 90; ++k) {  // from a fraction of a pixel to large, at fractions of a pixel
      double r = 0.4 + k * k * 0.05, x = 60 + (k % 15) * 125.3, y = 80 + (k / 15) * 150.7;
      auto c = ring(&app_->stage(), x, y, r, 0.3 + (k % 7) * 1.7, k % 3 ? 1.0 : 0.55, k % 4 == 1);
      c->rotation = k * 7.3;
      c->xScale = 1 + (k % 5) * 0.2;
    }
    auto disc = newCircle(&app_->stage(), 400.5, 700.25, 60);
    disc->setFillColor(0.2, 0.9, 0.4, 0.8);
    disc->setStrokeColor(1, 0.5, 0, 0.7);
    disc->strokeWidth = 9;
    auto line = newLine(&app_->stage(), 100, 1000, 1800, 900);
    line->setStrokeColor(0.9, 0.9, 0.2, 0.6);
    line->strokeWidth = 5.5;
    auto tile = newImage(&app_->stage(), "image/tile.png", 900.3, 620.6);  // on the atlas
    tile->xScale = 3.1;
    tile->yScale = 2.2;
    tile->rotation = 11;
    newImage(&app_->stage(), "image/frame.png", 1500.4, 300.6);
    auto veil = newRect(&app_->stage(), 1100, 800, 900, 500);  // large: untextured
    veil->setFillColor(0.3, 0.1, 0.7, 0.35);
    auto view = newScrollView(&app_->stage(), 960, 540, 500, 300);  // clips what it holds
    for (int k = 0; k < 20; ++k) ring(view.get(), -100 + k * 31.7, 20 + (k % 4) * 70, 3 + k, 2.5, 0.9, k % 2);
    auto inView = newRect(view.get(), 100, 150, 400, 120);
    inView->setFillColor(0.9, 0.3, 0.3, 0.5);
    for (int k = 0; k < 10; ++k) ring(&app_->stage(), 700 + k * 55.1, 560, 4.2 + k * 0.6, 1.3, 1, false);
  };
  makeApp(1280, 720);  // content scale 2/3
  buildScene();
  Shot batched(shot("indexed"));
  app_->renderer().setBatching(false);
  Shot afterIndexed(shot("sdl_after_indexed"));  // SDL alone, in the context the indexed draws used
  // The reference: a window whose every frame SDL drew alone.
  app_.reset();
  makeApp(1280, 720);
  app_->renderer().setBatching(false);
  buildScene();
  Shot reference(shot("reference"));
  ASSERT_TRUE(batched.ok());
  ASSERT_TRUE(afterIndexed.ok());
  ASSERT_TRUE(reference.ok());
  // The batched picture samples the atlas page where the reference samples pictures of their own:
  // a level apart at the edge of the turned picture, as without indexed triangles.
  for (const Shot* picture : {&batched, &afterIndexed}) {
    stage_test::PictureDiff d = stage_test::compare(*picture, reference, picture == &batched ? 1 : 0);
    EXPECT_EQ(d.over, 0) << (picture == &batched ? "batched" : "SDL after indexed") << ": largest difference "
                         << d.maxDiff << " within x " << d.minX << ".." << d.maxX << ", y " << d.minY << ".." << d.maxY;
  }
}

// The same batches drawn by SDL_RenderGeometry and as indexed triangles straight to GL give the
// same pixels, whatever the texture (none, or one of odd sides), blending (blended, added, none)
// and clip rectangle, for rings of thin quads, turned quads and triangles of a fraction of a
// pixel; and SDL's own drawing after the indexed batches is what it was before them.
TEST_F(WindowTest, IndexedTrianglesDrawWhatSdlDrawsForTheSameBatches) {
  makeApp(1280, 720);
  SDL_Renderer* r = sdlRenderer(app_->renderer());
  auto gl = stage::detail::GlIndexedDraw::forRenderer(r);
  ASSERT_NE(gl, nullptr) << "SDL's OpenGL renderer, textures addressed 0..1";
  SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 37, 23);
  ASSERT_NE(tex, nullptr);
  std::vector<Uint32> texels(37 * 23);
  for (int i = 0; i < 37 * 23; ++i) texels[i] = (Uint32(60 + i * 7 % 196) << 24) | Uint32(i * 2654435761u >> 8);
  SDL_UpdateTexture(tex, nullptr, texels.data(), 37 * 4);
  struct Batch {
    SDL_Texture* tex;
    SDL_BlendMode blend;
    std::optional<SDL_Rect> clip;
    std::vector<SDL_Vertex> verts;
    std::vector<int> idx;
  };
  unsigned seed = 12345;
  auto rnd = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8 & 0xFFFF; };
  auto colour = [&] { return SDL_Color{Uint8(rnd()), Uint8(rnd()), Uint8(rnd()), Uint8(40 + rnd() % 216)}; };
  std::vector<Batch> batches;
  const SDL_BlendMode blends[] = {SDL_BLENDMODE_BLEND, SDL_BLENDMODE_ADD, SDL_BLENDMODE_NONE};
  for (int b = 0; b < 12; ++b) {
    Batch batch{b % 2 ? tex : nullptr, blends[b % 3], std::nullopt, {}, {}};
    if (b % 4 == 3) batch.clip = SDL_Rect{100 + b * 40, 80, 500, 300};
    for (int shape = 0; shape < 25; ++shape) {
      int base = int(batch.verts.size());
      float cx = 40 + rnd() % 1200 + rnd() % 100 / 100.f, cy = 30 + rnd() % 660 + rnd() % 100 / 100.f;
      SDL_Color c = colour();
      if (shape % 3 == 0) {  // a ring of thin quads, from a pixel to forty across
        float r = 0.5f + rnd() % 2000 / 100.f, w = 0.2f + rnd() % 300 / 100.f;
        int n = 8 + rnd() % 24;
        for (int i = 0; i < n; ++i) {
          float a = 6.2831853f * i / n, u = (rnd() % 1000) / 1000.f, v = (rnd() % 1000) / 1000.f;
          batch.verts.push_back({{cx + r * std::cos(a), cy + r * std::sin(a)}, c, {u, v}});
          batch.verts.push_back({{cx + (r + w) * std::cos(a), cy + (r + w) * std::sin(a)}, c, {v, u}});
        }
        for (int i = 0; i < n; ++i) {
          int i0 = base + 2 * i, j0 = base + 2 * ((i + 1) % n);
          batch.idx.insert(batch.idx.end(), {i0, i0 + 1, j0 + 1, i0, j0 + 1, j0});
        }
      } else {  // a turned quad, a few to a hundred pixels, each corner its own colour
        float hw = 0.3f + rnd() % 5000 / 100.f, hh = 0.3f + rnd() % 3000 / 100.f, a = rnd() % 628 / 100.f;
        float ca = std::cos(a), sa = std::sin(a);
        const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
        for (const auto& k : corners)
          batch.verts.push_back(
              {{cx + k[0] * hw * ca - k[1] * hh * sa, cy + k[0] * hw * sa + k[1] * hh * ca}, colour(), {k[2], k[3]}});
        batch.idx.insert(batch.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      }
    }
    batches.push_back(std::move(batch));
  }
  auto drawAll = [&](bool indexed) {
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawColor(r, 20, 30, 40, 255);
    SDL_RenderClear(r);
    for (const Batch& b : batches) {
      SDL_RenderSetClipRect(r, b.clip ? &*b.clip : nullptr);
      if (b.tex) SDL_SetTextureBlendMode(b.tex, b.blend);
      else SDL_SetRenderDrawBlendMode(r, b.blend);
      if (indexed) EXPECT_TRUE(gl->draw(b.tex, b.verts, b.idx));
      else SDL_RenderGeometry(r, b.tex, b.verts.data(), int(b.verts.size()), b.idx.data(), int(b.idx.size()));
    }
    SDL_RenderSetClipRect(r, nullptr);
    std::vector<Uint32> px(1280 * 720);
    EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), 1280 * 4), 0);
    return px;
  };
  auto differing = [](const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  std::vector<Uint32> bySdl = drawAll(false), indexed = drawAll(true), bySdlAfter = drawAll(false);
  EXPECT_EQ(differing(indexed, bySdl), 0);
  EXPECT_EQ(differing(bySdlAfter, bySdl), 0);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_DestroyTexture(tex);
}

// A large picture whose images are all gone before its pixels arrive (a screen left at once) gets
// no texture at all: the pixels are dropped when they come, and asked for again it loads anew.
TEST_F(WindowTest, APictureNoImageWantsByTheTimeItIsDecodedGetsNoTexture) {
  fs::create_directories(dir_ / "image");
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1300, 2100, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(s, nullptr, 0xFF2080C0);
  IMG_SavePNG(s, (dir_ / "image/tall.png").c_str());  // taller than a page: a texture of its own
  SDL_FreeSurface(s);
  makeApp(1280, 720);
  auto img = newImage(&app_->stage(), "image/tall.png", 960, 540);
  std::weak_ptr<Texture> texture = img->texture();
  img->removeSelf();
  img.reset();
  app_->renderer().draw(app_->stage());  // waits for every decode asked for
  EXPECT_TRUE(texture.expired());
  auto again = newImage(&app_->stage(), "image/tall.png", 960, 540);
  again->yScale = 0.5;
  Shot shotAgain(shot("tall_again"));
  ASSERT_TRUE(shotAgain.ok());
  EXPECT_TRUE(near(shotAgain.at(640, 360), {0x20, 0x80, 0xC0}, 2));
}

}  // namespace
