// The app: owns every service, runs the fixed-step loop, and turns SDL's events (windowed) or
// injected ones (headless and tests) into key, touch and system events. One step at frame time T:
// input, then timers and tween ends due by T in time order (the clock set to each one's time), then
// the tweens' values for T, sprites, welds, physics, HTTP, probes, audio, the files written in the
// background and ads, then the frame
// (windowed).
#include "stage/app.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "stage/assets.h"
#include "stage/render.h"
#include "sdl_backend.h"
#include "window_mode.h"

namespace stage {

namespace {

App* gApp = nullptr;
constexpr double kStepMs = 1000.0 / 60;
constexpr int kMaxCatchUpSteps = 4;
constexpr double kTapSlop = 10;  // content units a tap may move

std::string executablePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n > 0) {
    buf[n] = 0;
    return buf;
  }
  if (char* base = SDL_GetBasePath()) {
    std::string p = base;  // the executable's folder, ending in '/'
    SDL_free(base);
    return p;
  }
  return "";
}

// A touch being followed: where it began and what its tap may reach.
struct TouchTrack {
  double xStart = 0, yStart = 0;
  bool moved = false;  // moved farther than a tap allows
  std::vector<std::weak_ptr<DisplayObject>> tapCandidates;
};

}  // namespace

// The windowed backend's state (App::Impl is one).
struct AppBackend {
  SDL_Window* window = nullptr;
  bool sdlInit = false;
  bool quit = false;
  WindowMode windowMode;
  bool headlessFullscreen = false;  // headless: the state last asked for
  std::vector<SystemListener> systemListeners;
  std::map<int, std::weak_ptr<DisplayObject>> focus;
  std::map<int, DisplayObject*> focusRaw;
  std::map<int, TouchTrack> touches;
  std::map<SDL_JoystickID, SDL_GameController*> pads;
  std::map<SDL_JoystickID, std::set<int>> padHeld;  // buttons held on each pad
  std::map<SDL_FingerID, int> fingerIds;
  std::set<SDL_Keycode> swallowedKeys;  // keys whose down toggled fullscreen: their up is dropped too
  bool mouseDown = false;
  Point lastMouse;         // content coordinates of the last mouse touch phase
  bool suspended = false;  // minimised (the desktop's "in the background")
  // The wall-clock loop (pumpOnce).
  bool loopStarted = false;
  LoopClock wall;       // the configured one, or the system's
  double lastWall = 0;  // wall milliseconds at the last pass
  double acc = 0;       // wall milliseconds not yet turned into steps
  bool redraw = true;   // the window needs a frame even without a step (first frame, resize, expose)
};

struct App::Impl : AppBackend {};

App& app() {
  if (!gApp) {
    std::fprintf(stderr, "stage: app() called with no app\n");
    std::abort();
  }
  return *gApp;
}

bool hasApp() { return gApp != nullptr; }

void App::setClientState(std::shared_ptr<void> state) {
  // The former state goes while the new one is not yet in place, so that it cannot find itself.
  auto former = std::move(clientState_);
  former.reset();
  clientState_ = std::move(state);
}

App::App(const AppConfig& config) : impl_(std::make_unique<Impl>()), config_(config) {
  if (gApp) std::fprintf(stderr, "stage: a second App replaces the first\n");
  gApp = this;
  Impl& m = *impl_;

  Uint32 flags = SDL_INIT_EVENTS | SDL_INIT_TIMER;
  if (!config_.headless) flags |= SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER;
  if (SDL_Init(flags) != 0) std::fprintf(stderr, "stage: SDL_Init: %s\n", SDL_GetError());
  m.sdlInit = true;

  if (config_.headless) {
    renderer_ = createSdlRenderer(nullptr, config_.windowWidth, config_.windowHeight, config_.contentWidth,
                                  config_.contentHeight);
  } else {
    // Always made as a window first: fullscreen is then asked for the way F11 asks for it, which
    // also works without a window manager.
    Uint32 wflags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
    m.window = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                config_.windowWidth, config_.windowHeight, wflags);
    if (!m.window) std::fprintf(stderr, "stage: SDL_CreateWindow: %s\n", SDL_GetError());
    renderer_ = createSdlRenderer(m.window, config_.windowWidth, config_.windowHeight, config_.contentWidth,
                                  config_.contentHeight);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_IsGameController(i))
        if (SDL_GameController* pad = SDL_GameControllerOpen(i))
          m.pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
  }
  assetRoot_ = config_.assetRoot.empty() ? findAssetRoot(executablePath(), config_.docApp) : config_.assetRoot;
  if (m.window && !config_.windowIcon.empty() && !setWindowIconFromFile(m.window, assetPath(config_.windowIcon)))
    std::fprintf(stderr, "stage: the window icon %s could not be read\n", config_.windowIcon.c_str());
  if (m.window && config_.fullscreen) setWindowFullscreen(m.window, m.windowMode, true);
  m.headlessFullscreen = config_.headless && config_.fullscreen;
  if (renderer_) device_.setPixelSize(renderer_->outputWidth(), renderer_->outputHeight());

  root_ = std::make_shared<Group>();
  root_->name = "stage";
  auto layer = std::make_shared<Group>();
  layer->name = "scenes";
  root_->insert(layer);
  timers_ = std::make_unique<Timers>(clock_);
  transitions_ = std::make_unique<Transitions>(clock_);
  screens_ = std::make_unique<ScreenStack>();
  scenes_ = std::make_unique<SceneManager>(layer, screens_.get());
  // The first key listener: every key event (a stick's direction keys too) reaches the top screen.
  input_.addKeyListener([this](const KeyEvent& e) { return screens_->deliverKey(e); });

  audio_ = std::make_unique<Audio>();
  if (config_.openAudio) audio_->open(config_.headless);
  physics_ = std::make_unique<Physics>();
  if (config_.documentsInMemory) {
    storage_ = std::make_unique<Storage>(config_.documentsInMemory);
  } else {
    std::string docDir = config_.documentDir;
    if (docDir.empty()) docDir = Storage::prefPath(config_.docOrg, config_.docApp);
    if (docDir.empty()) docDir = "/tmp/" + (config_.docApp.empty() ? std::string("stage-app") : config_.docApp);
    storage_ = std::make_unique<Storage>(docDir);
  }
  storage_->removeStaleTemporaries();  // left by writes that a crash or a kill cut short
  http_ = std::make_unique<Http>();
  probes_ = std::make_unique<Probes>(clock_);

  uint64_t seed = config_.seed;
  if (seed == 0)
    seed = config_.headless ? 1 : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  rng_.seed(seed);
}

App::~App() {
  Impl& m = *impl_;
  // Game objects first (they may use services while they go), then services, then SDL. The
  // client's state goes after the scenes and screens, which may still read it as they go.
  scenes_.reset();
  screens_.reset();
  clientState_.reset();
  timers_->cancelAll();
  transitions_->cancelAll();
  m.focus.clear();
  m.touches.clear();
  if (root_) root_->removeAll();
  timers_.reset();
  transitions_.reset();
  http_.reset();
  probes_.reset();
  physics_.reset();
  audio_.reset();
  root_.reset();
  renderer_.reset();
  for (auto& [id, pad] : m.pads) SDL_GameControllerClose(pad);
  m.pads.clear();
  if (m.window) SDL_DestroyWindow(m.window);
  storage_.reset();
  if (gApp == this) gApp = nullptr;
  if (m.sdlInit) SDL_Quit();
}

// ---- the step ------------------------------------------------------------------------------

namespace {

// Fires timers and tween ends due by t, earliest first, each at its own time.
void fireDueEvents(Clock& clock, Timers& timers, Transitions& tweens, double t) {
  for (;;) {
    double a = timers.nextDue(), b = tweens.nextEnd();
    double due = std::min(a, b);
    if (!(due <= t)) break;
    if (due > clock.now()) clock.set(due);
    if (a <= b) timers.fireDue(due);
    else tweens.finishDue(due);
  }
  timers.fireDue(t);  // drops finished entries
  tweens.finishDue(t);
}

}  // namespace

// One fixed step to frame time now + dtMs (input was delivered before). On the virtual clock
// (advance()) the step first waits for the files written in the background, so that their outcomes
// come at the same step on every run, however slow the disk.
static void runStep(App& a, double dtMs, bool virtualClock) {
  a.screens().beginDelivery();
  double t = a.now() + dtMs;
  fireDueEvents(a.clock(), a.timers(), a.transitions(), t);
  if (t > a.now()) a.clock().set(t);
  a.transitions().update(t);
  advanceAllSprites(dtMs);
  a.physics().applyWelds();
  if (a.physics().running()) a.physics().step(dtMs);
  a.http().poll();
  a.probes().poll();
  a.audio().poll();
  a.storage().deliverWritten(virtualClock);
  a.renderer().pollDecoded();
  a.ads().update(t);
  a.screens().endDelivery();
}

void App::advance(double ms) {
  if (!(ms > 0)) return;
  double start = now(), target = start + ms;
  long n = static_cast<long>(std::floor((ms + 1e-9) / kStepMs));
  for (long k = 1; k <= n && !quitting(); ++k) {
    double t = start + k * kStepMs;
    if (std::fabs(t - target) < 1e-6) t = target;
    runStep(*this, t - now(), true);
    ++frames_;
  }
  if (now() < target) {  // the last partial step
    runStep(*this, target - now(), true);
    ++frames_;
  }
}

bool App::runUntil(const std::function<bool()>& pred, double realTimeoutMs, double stepMs) {
  auto start = std::chrono::steady_clock::now();
  while (!pred()) {
    double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (waited >= realTimeoutMs) break;
    advance(stepMs > 0 ? stepMs : kStepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

bool App::runUntilAnswered(const std::function<bool()>& pred, double realTimeoutMs, double stepMs) {
  auto start = std::chrono::steady_clock::now();
  auto waited = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  while (!pred() && waited() < realTimeoutMs) {
    while ((http_->running() > 0 || probes_->running() > 0) && waited() < realTimeoutMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    advance(stepMs > 0 ? stepMs : kStepMs);
  }
  return pred();
}

void App::quit() { impl_->quit = true; }

bool App::fullscreen() const {
  const Impl& m = *impl_;
  if (config_.headless) return m.headlessFullscreen;
  return windowIsFullscreen(m.window, m.windowMode);
}

void App::setFullscreen(bool on) {
  Impl& m = *impl_;
  bool before = fullscreen();
  if (config_.headless) {
    m.headlessFullscreen = on;
  } else if (!setWindowFullscreen(m.window, m.windowMode, on)) {
    SDL_Log("stage: fullscreen change failed: %s", SDL_GetError());
  }
  m.redraw = true;
  if (fullscreen() != before) dispatchSystem({"fullscreen"});
}
bool App::quitting() const { return impl_->quit || device_.quitRequested(); }

VisibleArea App::visibleArea() const {
  VisibleArea v;
  double ow = renderer_ ? renderer_->outputWidth() : config_.windowWidth;
  double oh = renderer_ ? renderer_->outputHeight() : config_.windowHeight;
  double cw = config_.contentWidth, ch = config_.contentHeight;
  if (ow <= 0 || oh <= 0) {
    v.width = cw;
    v.height = ch;
    return v;
  }
  double scale = std::min(ow / cw, oh / ch);
  v.width = ow / scale;
  v.height = oh / scale;
  v.originX = -(v.width - cw) / 2;
  v.originY = -(v.height - ch) / 2;
  return v;
}

std::string App::assetPath(const std::string& relative) const {
  if (assetRoot_.empty()) return relative;
  return assetRoot_ + "/" + relative;
}

// ---- events --------------------------------------------------------------------------------

bool App::injectKey(const std::string& phase, const std::string& keyName, const std::string& device) {
  ScreenStack::Delivery delivery(*screens_);
  return input_.dispatchKey({phase, keyName, device});
}

void App::injectAxis(int pad, const std::string& axis, double value) {
  ScreenStack::Delivery delivery(*screens_);
  input_.dispatchAxis({pad, axis, std::clamp(value, -1.0, 1.0)});
}

namespace {

// Objects that take the point, top-most first: children in reverse order before their group;
// objects hidden or fully transparent only when hit-testable; a masked group's children only inside
// the mask.
void collectHits(const ObjectPtr& obj, double x, double y, bool parentShown, double parentAlpha,
                 std::vector<ObjectPtr>& out) {
  bool shown = parentShown && obj->isVisible;
  double alpha = parentAlpha * obj->alpha;
  bool eligible = (shown && alpha > 0) || obj->isHitTestable;
  if (auto* g = dynamic_cast<Group*>(obj.get())) {
    bool inside = !g->hasMask() || g->maskContentBounds().contains(x, y);
    if (inside) {
      const auto& kids = g->children();
      for (size_t i = kids.size(); i-- > 0;) {
        ObjectPtr child = kids[i];
        collectHits(child, x, y, shown, alpha, out);
      }
    }
    if (eligible && inside && (obj->touchHandler() || obj->tapHandler()) && obj->hitTest(x, y)) out.push_back(obj);
    return;
  }
  if (eligible && (obj->touchHandler() || obj->tapHandler()) && obj->hitTest(x, y)) out.push_back(obj);
}

}  // namespace

void App::injectTouch(TouchPhase phase, double x, double y, int id) {
  ScreenStack::Delivery delivery(*screens_);
  Impl& m = *impl_;
  if (phase == TouchPhase::Began || !m.touches.count(id)) {
    // A new touch (or a later phase without a began: it starts here).
    TouchTrack fresh;
    fresh.xStart = x;
    fresh.yStart = y;
    m.touches[id] = fresh;
  }
  TouchTrack& tr = m.touches[id];
  if (std::hypot(x - tr.xStart, y - tr.yStart) > kTapSlop) tr.moved = true;

  TouchEvent e;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.xStart = tr.xStart;
  e.yStart = tr.yStart;
  e.id = id;

  std::vector<ObjectPtr> hits;
  bool needHits = phase == TouchPhase::Began || phase == TouchPhase::Ended;
  std::shared_ptr<DisplayObject> focused;
  auto f = m.focus.find(id);
  if (f != m.focus.end()) {
    focused = f->second.lock();
    if (!focused || focused->removed()) {
      focused.reset();
      m.focus.erase(id);
      m.focusRaw.erase(id);
    }
  }
  if (needHits || !focused) collectHits(root_, x, y, true, 1, hits);

  if (focused) {
    e.target = focused.get();
    if (focused->touchHandler()) {
      TouchHandler h = focused->touchHandler();
      h(e);
    }
  } else {
    for (const ObjectPtr& o : hits) {
      if (!o->touchHandler() || o->removed()) continue;
      e.target = o.get();
      TouchHandler h = o->touchHandler();
      if (h(e)) break;
    }
  }

  if (phase == TouchPhase::Began) {
    TouchTrack& t2 = m.touches[id];
    for (const ObjectPtr& o : hits)
      if (o->tapHandler()) t2.tapCandidates.push_back(o);
  }
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    TouchTrack done = m.touches[id];
    m.touches.erase(id);
    m.focus.erase(id);
    m.focusRaw.erase(id);
    if (phase == TouchPhase::Ended && !done.moved) {
      for (const ObjectPtr& o : hits) {
        if (!o->tapHandler() || o->removed()) continue;
        bool began = std::any_of(done.tapCandidates.begin(), done.tapCandidates.end(),
                                 [&](const std::weak_ptr<DisplayObject>& w) { return w.lock() == o; });
        if (!began) continue;
        TapHandler h = o->tapHandler();
        if (h(x, y)) break;
      }
    }
  }
}

void App::tap(double x, double y) {
  injectTouch(TouchPhase::Began, x, y, 0);
  injectTouch(TouchPhase::Ended, x, y, 0);
}

void App::addSystemListener(SystemListener l) { impl_->systemListeners.push_back(std::move(l)); }

void App::dispatchSystem(const SystemEvent& e) {
  screens_->beginDelivery();
  auto listeners = impl_->systemListeners;  // listeners may add listeners
  for (auto& l : listeners)
    if (l) l(e);
  if (e.type == "resize") screens_->layoutAll();
  // A system may end a suspended app without a word: what its listeners saved is on disk first.
  if (e.type == "applicationSuspend" || e.type == "applicationExit") storage_->settle();
  screens_->endDelivery();
}

void App::resizeWindow(int width, int height) {
  if (width < 1 || height < 1) return;
  if (impl_->window) {
    SDL_SetWindowSize(impl_->window, width, height);
    return;
  }
  if (!renderer_ || !renderer_->resizeOutput(width, height)) return;
  device_.setPixelSize(renderer_->outputWidth(), renderer_->outputHeight());
  dispatchSystem({"resize"});
}

void App::setFocus(DisplayObject* obj, int id) {
  Impl& m = *impl_;
  if (!obj) {
    m.focus.erase(id);
    m.focusRaw.erase(id);
    return;
  }
  m.focus[id] = obj->weak_from_this();
  m.focusRaw[id] = obj;
}

DisplayObject* App::focus(int id) const {
  const Impl& m = *impl_;
  auto f = m.focus.find(id);
  if (f == m.focus.end()) return nullptr;
  auto o = f->second.lock();
  if (!o || o->removed()) return nullptr;
  return o.get();
}

bool App::screenshot(const std::string& path) {
  if (!renderer_) return false;
  renderer_->draw(*root_);
  return renderer_->savePng(path);
}

// ---- the windowed backend ------------------------------------------------------------------

namespace {

// Window pixels to content coordinates (uniform letterbox, centred).
Point windowToContent(SDL_Window* w, const AppConfig& c, double px, double py) {
  int ww = c.windowWidth, wh = c.windowHeight;
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  double scale = std::min(ww / c.contentWidth, wh / c.contentHeight);
  if (scale <= 0) return {px, py};
  double ox = (ww - c.contentWidth * scale) / 2, oy = (wh - c.contentHeight * scale) / 2;
  return {(px - ox) / scale, (py - oy) / scale};
}

const char* keyDevice(const std::string& name) {
  if (name == "center" || name == "back" || name == "menu" || name == "mediaPlayPause") return "remote";
  return "keyboard";
}

}  // namespace

static void handleSdlEvent(App& a, AppBackend& m, const SDL_Event& ev, const AppConfig& cfg);

bool App::pumpOnce() {
  if (config_.headless) {
    if (!quitting()) advance(kStepMs);
    return !quitting();
  }
  Impl& m = *impl_;
  if (!m.loopStarted) {
    m.loopStarted = true;
    m.wall = config_.loopClock;
    if (!m.wall.nowMs)
      m.wall.nowMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
      };
    if (!m.wall.sleepMs) m.wall.sleepMs = [](double ms) { SDL_Delay(static_cast<Uint32>(std::ceil(ms))); };
    m.lastWall = m.wall.nowMs();
    m.acc = 0;
  }
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) handleSdlEvent(*this, m, ev, config_);
  if (quitting()) return false;

  double nowWall = m.wall.nowMs();
  m.acc += std::max(0.0, nowWall - m.lastWall);
  m.lastWall = nowWall;
  // Whole steps due now; after a stall (a dragged window, a debugger) at most kMaxCatchUpSteps are
  // made up and the rest of the stall is dropped, so the game slows down rather than racing.
  int due = static_cast<int>(std::floor(m.acc / kStepMs + 1e-9));
  if (due > kMaxCatchUpSteps) {
    due = kMaxCatchUpSteps;
    m.acc = 0;
  } else {
    m.acc = std::max(0.0, m.acc - due * kStepMs);
  }
  int steps = 0;
  for (; steps < due && !quitting(); ++steps) {
    runStep(*this, kStepMs, false);
    ++frames_;
  }
  if (quitting()) return false;

  // A frame only changes with a step, so drawing is capped at the step rate; with vsync the present
  // also waits for the display.
  if (renderer_ && (steps > 0 || m.redraw)) {
    device_.setPixelSize(renderer_->outputWidth(), renderer_->outputHeight());
    renderer_->draw(*root_);
    m.redraw = false;
  }
  // Sleep until the next step is due instead of spinning (no vsync under Xvfb or the software
  // renderer, and a faster display than 60 Hz would only repeat frames).
  double elapsed = m.acc + std::max(0.0, m.wall.nowMs() - m.lastWall);
  double wait = kStepMs - elapsed;  // rounded up: the next pass then always has a step to run
  if (wait > 0) m.wall.sleepMs(std::ceil(wait));
  return !quitting();
}

int App::run() {
  if (config_.headless) return 0;
  while (pumpOnce()) {
  }
  dispatchSystem({"applicationExit"});
  return 0;
}

// A touch that cannot end normally any more (the window lost the mouse) is cancelled.
static void cancelMouseTouch(App& a, AppBackend& m) {
  if (!m.mouseDown) return;
  m.mouseDown = false;
  a.injectTouch(TouchPhase::Cancelled, m.lastMouse.x, m.lastMouse.y, 0);
}

static void handleSdlEvent(App& a, AppBackend& m, const SDL_Event& ev, const AppConfig& cfg) {
  switch (ev.type) {
    case SDL_QUIT: m.quit = true; break;
    case SDL_APP_WILLENTERBACKGROUND: a.dispatchSystem({"applicationSuspend"}); break;
    case SDL_APP_DIDENTERFOREGROUND: a.dispatchSystem({"applicationResume"}); break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: m.quit = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          cancelMouseTouch(a, m);
          a.dispatchSystem({"focusLost"});
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: a.dispatchSystem({"focusGained"}); break;
        case SDL_WINDOWEVENT_MINIMIZED:  // the desktop's way of sending an app to the background
          if (!m.suspended) {
            m.suspended = true;
            a.dispatchSystem({"applicationSuspend"});
          }
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          if (m.suspended) {
            m.suspended = false;
            a.dispatchSystem({"applicationResume"});
          }
          m.redraw = true;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          m.redraw = true;
          a.dispatchSystem({"resize"});
          break;
        case SDL_WINDOWEVENT_EXPOSED: m.redraw = true; break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (ev.key.repeat) break;
      SDL_Keycode k = ev.key.keysym.sym;
      bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
      if (ev.type == SDL_KEYDOWN && (k == SDLK_F11 || (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER)))) {
        m.swallowedKeys.insert(k);
        a.setFullscreen(!a.fullscreen());
        break;
      }
      if (ev.type == SDL_KEYUP && m.swallowedKeys.erase(k)) break;  // the toggle's own key coming up
      std::string name = keyNameForSdlKey(k);
      a.injectKey(ev.type == SDL_KEYDOWN ? "down" : "up", name, keyDevice(name));
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      if (SDL_IsGameController(ev.cdevice.which)) {
        if (SDL_GameController* pad = SDL_GameControllerOpen(ev.cdevice.which)) {
          SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
          if (m.pads.count(id)) SDL_GameControllerClose(pad);  // already open (reported at start and as added)
          else m.pads[id] = pad;
        }
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED: {
      // For REMOVED, `which` is the instance id. Buttons still held on the pad come up first, so
      // nothing waits forever for their release.
      SDL_JoystickID id = ev.cdevice.which;
      auto held = m.padHeld.find(id);
      if (held != m.padHeld.end()) {
        std::set<int> buttons = held->second;
        m.padHeld.erase(held);
        for (int b : buttons) a.injectKey("up", keyNameForControllerButton(b), "gamepad");
      }
      a.input().releasePad(id);
      auto it = m.pads.find(id);
      if (it != m.pads.end()) {
        SDL_GameControllerClose(it->second);
        m.pads.erase(it);
      }
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
      if (down) m.padHeld[ev.cbutton.which].insert(ev.cbutton.button);
      else m.padHeld[ev.cbutton.which].erase(ev.cbutton.button);
      a.injectKey(down ? "down" : "up", keyNameForControllerButton(ev.cbutton.button), "gamepad");
      break;
    }
    case SDL_CONTROLLERAXISMOTION:
      // SDL's range is -32768..32767; both ends become -1 and 1.
      a.injectAxis(ev.caxis.which, axisNameForControllerAxis(ev.caxis.axis),
                   ev.caxis.value < 0 ? ev.caxis.value / 32768.0 : ev.caxis.value / 32767.0);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
      m.mouseDown = true;
      {
        Point p = windowToContent(SDL_GetWindowFromID(ev.button.windowID), cfg, ev.button.x, ev.button.y);
        m.lastMouse = p;
        a.injectTouch(TouchPhase::Began, p.x, p.y, 0);
      }
      break;
    case SDL_MOUSEMOTION:
      if (ev.motion.which == SDL_TOUCH_MOUSEID || !m.mouseDown) break;
      {
        Point p = windowToContent(SDL_GetWindowFromID(ev.motion.windowID), cfg, ev.motion.x, ev.motion.y);
        m.lastMouse = p;
        a.injectTouch(TouchPhase::Moved, p.x, p.y, 0);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT || !m.mouseDown) break;
      m.mouseDown = false;
      {
        Point p = windowToContent(SDL_GetWindowFromID(ev.button.windowID), cfg, ev.button.x, ev.button.y);
        m.lastMouse = p;
        a.injectTouch(TouchPhase::Ended, p.x, p.y, 0);
      }
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int ww = cfg.windowWidth, wh = cfg.windowHeight;
      SDL_Window* w = m.window;
      if (w) SDL_GetWindowSize(w, &ww, &wh);
      Point p = windowToContent(w, cfg, ev.tfinger.x * ww, ev.tfinger.y * wh);
      int id;
      auto it = m.fingerIds.find(ev.tfinger.fingerId);
      if (it != m.fingerIds.end()) {
        id = it->second;
      } else {
        if (ev.type != SDL_FINGERDOWN) break;
        id = 1;
        for (bool used = true; used; ++id) {
          used = false;
          for (auto& [f, n] : m.fingerIds) used = used || n == id;
          if (!used) break;
        }
        m.fingerIds[ev.tfinger.fingerId] = id;
      }
      TouchPhase ph = ev.type == SDL_FINGERDOWN ? TouchPhase::Began
                      : ev.type == SDL_FINGERUP ? TouchPhase::Ended
                                                : TouchPhase::Moved;
      if (ev.type == SDL_FINGERUP) m.fingerIds.erase(ev.tfinger.fingerId);
      a.injectTouch(ph, p.x, p.y, id);
      break;
    }
    default: break;
  }
}

}  // namespace stage
