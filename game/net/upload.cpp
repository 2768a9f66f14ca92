#include "net/upload.h"

#include "net/scoreRequests.h"
#include "shell/global.h"
#include "shell/levelData.h"
#include "shell/registry.h"

namespace updraft::upload {

void load() {}

void UPLOAD(int score, const Options& options) {
  MsgOptions wait;
  wait.text = "Please wait...";
  global.message(wait);
  auto onComplete = options.onComplete;
  auto onFail = options.onFail;
  scoreRequests::submit(
      global.mode, levelData::getName(), score,
      [onComplete] {
        global.unmessage();
        if (onComplete) onComplete();
      },
      [onFail] {
        MsgOptions failed;
        failed.text = "Not connected";
        failed.autoHide = true;
        global.message(failed);
        if (onFail) onFail();
      });
}

GAME_MODULE(upload, &load);

}  // namespace updraft::upload
