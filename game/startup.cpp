#include "startup.h"

#include "input/backKey.h"
#include "shell/context.h"
#include "shell/load.h"
#include "shell/registry.h"

namespace updraft {

namespace {
void takeVisibleArea(GameContext& ctx) {
  auto area = ctx.app().visibleArea();
  ctx.deviceWidth = area.width;
  ctx.deviceHeight = area.height;
  ctx.screenOriginX = area.originX;
  ctx.screenOriginY = area.originY;
}
}  // namespace

GameContext& startUp(stage::App& app) {
  auto owned = std::make_shared<GameContext>(app);
  GameContext& ctx = *owned;
  app.setClientState(std::move(owned));

  // 1. The physics world lives for the whole run, without gravity, paused until a play scene runs.
  app.physics().setGravity(0, 0);
  app.physics().start();
  app.physics().pause();

  // 2. The visible area: the content area plus the letterbox strips.
  takeVisibleArea(ctx);
  ctx.centerX = app.contentWidth() / 2;
  ctx.centerY = app.contentHeight() / 2;
  // A desktop window can change its shape: the background keeps filling the whole visible area.
  // The app's system listeners outlive the context: the listener holds it weakly.
  app.addSystemListener([weak = ctx.weak_from_this()](const stage::SystemEvent& e) {
    auto c = weak.lock();
    if (e.type != "resize" || !c) return;
    takeVisibleArea(*c);
    if (c->bg) c->bg->setSize(c->deviceWidth, c->deviceHeight);
  });

  // 3. The back key: the desktop build plays the simulator's part, whose back key is escape (kBackKey).
  auto& device = app.device();

  // 4. System bars: hidden, as the simulator has them.
  device.setStatusBar("hidden");

  // 5. Keep the screen awake for the whole run.
  device.setIdleTimer(false);

  // 6. The back-key listener.
  listenForBackKey(ctx);

  // 7. Identity values are constants; the run starts in classic mode with mp3 sounds.
  ctx.estAudio = "mp3";
  ctx.mode = 1;

  // The advertising set-up of the load scene's module, before the scene exists.
  load::setUpModule();

  // 8. Every scene the game registered, then the load scene.
  registry::registerScenes(app.scenes(), ctx);
  app.scenes().setRemovesLeftScenes(true);
  app.scenes().gotoScene("load");
  return ctx;
}

}  // namespace updraft
