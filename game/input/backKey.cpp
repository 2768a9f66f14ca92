#include "input/backKey.h"

#include <memory>

#include "input/keyControler.h"
#include "shell/context.h"

namespace updraft {

namespace {
// The lock and the listener of this run, kept in the game's context.
struct BackKey {
  bool lockOpen = true;
  stage::App* app = nullptr;  // where the listener is installed
  stage::Input::ListenerId listener = 0;
  // Lets a lock timer that outlives this run (its app goes on) see that the run has ended.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  ~BackKey() {
    *alive = false;
    if (app && listener) app->input().removeKeyListener(listener);
  }
};
BackKey& backKey(GameContext& ctx) { return ctx.part<BackKey>(); }
}  // namespace

bool backKeyListener(GameContext& ctx, const stage::KeyEvent& e) {
  if (!keyControler::isBackKey(ctx, e.keyName) || e.phase != "down") return false;
  // A copy: the handler may change the screens (and so the handler) while it runs.
  auto handler = ctx.backHandler();
  if (!handler) return false;
  BackKey& key = backKey(ctx);
  if (keyControler::setUpDone(ctx) && key.lockOpen) {
    key.lockOpen = false;
    handler();
    ctx.unmessage();
    ctx.app().timers().after(350, [&key, alive = std::weak_ptr<bool>(key.alive)] {
      if (auto a = alive.lock(); a && *a) key.lockOpen = true;
    });
  }
  return true;
}

void listenForBackKey(GameContext& ctx) {
  BackKey& key = backKey(ctx);
  key.app = &ctx.app();
  if (key.listener) key.app->input().removeKeyListener(key.listener);
  // The part removes the listener when the context goes, so the reference never dangles.
  key.listener = key.app->input().addKeyListener([&ctx](const stage::KeyEvent& e) { return backKeyListener(ctx, e); });
}

bool backLockOpen(GameContext& ctx) { return backKey(ctx).lockOpen; }

}  // namespace updraft
