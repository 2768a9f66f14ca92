#include "net/upload.h"

#include "net/scoreRequests.h"
#include "shell/context.h"
#include "shell/levelData.h"
#include "shell/registry.h"

namespace updraft::upload {

void load() {}

void UPLOAD(int score, const Options& options) {
  MsgOptions wait;
  wait.text = "Please wait...";
  context().message(wait);
  auto onComplete = options.onComplete;
  auto onFail = options.onFail;
  scoreRequests::submit(
      context().mode, levelData::getName(), score,
      [onComplete] {
        context().unmessage();
        if (onComplete) onComplete();
      },
      [onFail] {
        MsgOptions failed;
        failed.text = "Not connected";
        failed.autoHide = true;
        context().message(failed);
        if (onFail) onFail();
      });
}

GAME_MODULE(upload, &load);

}  // namespace updraft::upload
