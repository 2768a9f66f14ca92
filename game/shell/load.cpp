/*
 * Takes the game from its first pictures to the menu. The scene draws the background and loading
 * images, waits, runs one blocking loading step and then moves on to `menu`. That step fills the
 * context in a fixed order: the listed modules, the sounds, the music rule, the remaining modules,
 * then the icon. Separately, the module set-up starts the ads service, whose interstitials are
 * requested and shown by the two free functions.
 */
#include "shell/load.h"

#include <chrono>
#include <iostream>

#include "build_settings.h"
#include "shell/context.h"
#include "shell/levelData.h"
#include "shell/registry.h"
#include "stage/app.h"

namespace updraft {

namespace {

// The modules in the game's order; `fonts` loads the three shared fonts.
const char* const kModulesInOrder[] = {"globalFunc", "levelData", "character", "keyControler", "libBmf",
                                       "keyboard",   "fonts",     "control",   "msg",          "upload"};

class LoadScene : public stage::Scene {
 public:
  explicit LoadScene(GameContext& ctx) : ctx_(ctx) {}

  void create(const stage::SceneParams&) override {
    auto& app = ctx_.app();
    // The context keeps the background, so a second visit to this scene reuses it instead of
    // stacking another one.
    if (!ctx_.bg) {
      // The background lies behind every scene for the whole run: below the scenes' layer.
      auto bg = std::make_shared<BackgroundImage>("image/bg.jpg");
      bg->setSize(ctx_.deviceWidth, ctx_.deviceHeight);
      bg->x = ctx_.centerX;
      bg->y = ctx_.centerY;
      // The image owns this handler, so it captures a plain pointer; a shared one would keep the
      // image alive through itself.
      bg->setTouchHandler([image = bg.get()](const stage::TouchEvent& e) {
        if (!image->touchHook) return false;
        // The hook is copied before the call, so it may replace or clear touchHook while it runs.
        auto hook = image->touchHook;
        hook(e);
        return true;
      });
      app.stage().insert(0, bg);
      ctx_.bg = bg;
    }
    stage::newImage(&view(), "image/titleload.png", ctx_.centerX, ctx_.centerY);
    auto loading = stage::newImage(&view(), "image/load.png");
    loading->anchorX = loading->anchorY = 1;
    loading->x = app.contentWidth() - 50;
    loading->y = app.contentHeight() - 50;
  }

  void show(stage::Phase phase, const stage::SceneParams&) override {
    // Acting on one phase alone keeps the timers from being started twice for one showing.
    if (phase != stage::Phase::Did) return;
    // Loading blocks the main loop, so the wait comes first to leave time for the pictures to
    // appear. The second timer is set after loading returns, so its 500 ms come on top of the
    // loading time.
    after(800, [this] {
      load::loadEverything(ctx_);
      after(500, [this] { ctx_.app().scenes().gotoScene("menu"); });
    });
  }

 private:
  GameContext& ctx_;
};
}  // namespace

void LoadCacheAds() { stage::app().ads().cache("interstitial"); }

void ShowInterstitialAds() {
  LoadCacheAds();
  auto& ads = stage::app().ads();
  if (ads.isCached("interstitial")) ads.show("interstitial");
}

namespace load {

std::vector<SoundEntry> soundTable(const GameContext& ctx) {
  // With estAudio "ogg", "fall" becomes "audio/fall.ogg"; "fallc" and "timeout" keep their own
  // extensions. A key starting with "bg" is loaded as music, so an effect's key must not start
  // that way.
  const std::string e = ctx.estAudio;
  return {{"fall", "audio/fall." + e},      {"button", "audio/button." + e}, {"jump", "audio/jump." + e},
          {"hit", "audio/hit." + e},        {"clock", "audio/clock." + e},   {"fallc", "audio/explosion.mp3"},
          {"timeout", "audio/timeout.wav"}, {"bg1", "audio/bg1." + e},       {"bg2", "audio/bg2." + e},
          {"bg3", "audio/bg3." + e},        {"bgmenu", "audio/bgmenu." + e}};
}

static bool isAndroid() { return stage::app().device().platformName() == "android"; }

std::string adsAppId() { return isAndroid() ? settings::adsAndroidAppId : settings::adsAppId; }

std::string adsSignature() { return isAndroid() ? settings::adsAndroidAppSignature : settings::adsAppSignature; }

void setUpModule() {
  auto& app = stage::app();
  const std::string id = adsAppId(), sig = adsSignature();
  app.ads().start(id, sig,
                  [](const stage::AdEvent& e) { std::clog << "ads: " << e.type << " " << e.location << "\n"; });
  // Every return from the background starts a new advertising session, for the whole run.
  app.addSystemListener([id, sig](const stage::SystemEvent& e) {
    if (e.type == "applicationResume") stage::app().ads().startSession(id, sig);
  });
}

double loadEverything(GameContext& ctx) {
  auto start = std::chrono::steady_clock::now();
  auto& app = ctx.app();
  for (auto* m : kModulesInOrder) registry::loadModule(ctx, m);
  for (auto& s : soundTable(ctx)) {
    // The background tracks are kept encoded and decoded while they play.
    bool music = s.key.rfind("bg", 0) == 0;
    // The prefix test picks "bg1" and "bgmenu" but not "button".
    auto sound = music ? app.audio().loadMusic(s.file) : app.audio().loadSound(s.file);
    if (!sound.valid()) std::clog << "load: sound " << s.file << " could not be loaded\n";
    // A sound that failed to load is stored too, so its key exists in the table and loading goes
    // on.
    ctx.audio[s.key] = sound;
  }
  // Must follow the levelData module, whose load clears the rule. The pass below cannot clear it
  // again, because loadModule skips modules already loaded.
  levelData::installMusicRule(ctx);
  // Modules outside the fixed order (screens that plug into the shell) come last, by name.
  for (auto& m : registry::moduleNames()) registry::loadModule(ctx, m);

  const int look = app.rng().random(1, 2);
  // The loading icon: the player sprite in one of its two looks.
  auto icon = ctx.newPlayerSprite ? ctx.newPlayerSprite(look) : nullptr;
  // The maker is set by the character module; without it the icon stays null, and null is what the
  // context gets.
  if (icon) {
    icon->x = ctx.centerX;
    icon->y = ctx.centerY;
    // The icon goes on the stage fully transparent, with its animation already started.
    icon->alpha = 0;
    icon->play();
    app.stage().insert(icon);
  }
  ctx.iconLoad = icon;

  ctx.lastLoadMicros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  return ctx.lastLoadMicros;
}

}  // namespace load

GAME_SCENE(load, [](GameContext& ctx) { return std::make_unique<LoadScene>(ctx); });

}  // namespace updraft
