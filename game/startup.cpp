#include "startup.h"

#include "input/backKey.h"
#include "shell/global.h"
#include "shell/load.h"
#include "shell/registry.h"

namespace updraft {

namespace {
stage::Input::ListenerId gBackListener = 0;

void takeVisibleArea() {
  auto area = stage::app().visibleArea();
  global.deviceWidth = area.width;
  global.deviceHeight = area.height;
  global.screenOriginX = area.originX;
  global.screenOriginY = area.originY;
}
}  // namespace

void startUp() {
  auto& app = stage::app();
  resetGlobal();
  resetBackLock();

  // 1. The physics world lives for the whole run, without gravity, paused until a play scene runs.
  app.physics().setGravity(0, 0);
  app.physics().start();
  app.physics().pause();

  // 2. The visible area: the content area plus the letterbox strips.
  takeVisibleArea();
  global.centerX = app.contentWidth() / 2;
  global.centerY = app.contentHeight() / 2;
  // A desktop window can change its shape: the background keeps filling the whole visible area.
  app.addSystemListener([](const stage::SystemEvent& e) {
    if (e.type != "resize") return;
    takeVisibleArea();
    if (global.bg) global.bg->setSize(global.deviceWidth, global.deviceHeight);
  });

  // 3. The back key: the desktop build plays the simulator's part, whose back key is escape.
  auto& device = app.device();
  exitkey = "escape";

  // 4. System bars: hidden, as the simulator has them.
  device.setStatusBar("hidden");

  // 5. Keep the screen awake for the whole run.
  device.setIdleTimer(false);

  // 6. The back-key listener.
  if (gBackListener) app.input().removeKeyListener(gBackListener);
  gBackListener = app.input().addKeyListener(backKeyListener);

  // 7. Identity values are constants; the run starts in classic mode with mp3 sounds.
  global.estAudio = "mp3";
  global.mode = 1;

  // The advertising set-up of the load scene's module, before the scene exists.
  load::setUpModule();

  // 8. Every scene the game registered, then the load scene.
  registry::registerScenes(app.scenes());
  app.scenes().gotoScene("load");
}

void shutDown() {
  registry::unloadAll();
  if (stage::hasApp() && gBackListener) stage::app().input().removeKeyListener(gBackListener);
  gBackListener = 0;
  if (global.bg) global.bg->touchHook = nullptr;
  resetGlobal();
  resetBackLock();
}

}  // namespace updraft
