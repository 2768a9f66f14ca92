/*
 * Wraps one score submission in banner messages, then hands the outcome to the caller's callback.
 */
#include "net/upload.h"

#include "net/scoreRequests.h"
#include "shell/context.h"
#include "shell/levelData.h"
#include "shell/registry.h"

namespace updraft::upload {

void load(GameContext&) {}

void UPLOAD(GameContext& ctx, int score, const Options& options) {
  MsgOptions wait;
  wait.text = "Please wait...";
  ctx.message(wait);
  // Copied because the request may finish after `options`, possibly a temporary, is gone; `ctx` is
  // held by reference and must outlive the request.
  auto onComplete = options.onComplete;
  auto onFail = options.onFail;
  scoreRequests::submit(
      ctx, ctx.mode, levelData::getName(ctx), score,
      [onComplete, &ctx] {
        // Runs before onComplete, so a message shown by that callback is not hidden again.
        ctx.unmessage();
        if (onComplete) onComplete();
      },
      [onFail, &ctx] {
        MsgOptions failed;
        failed.text = "Not connected";
        failed.autoHide = true;
        ctx.message(failed);
        if (onFail) onFail();
      });
}

GAME_MODULE(upload, &load);

}  // namespace updraft::upload
