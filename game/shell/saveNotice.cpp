#include "shell/saveNotice.h"

#include <iostream>
#include <set>

#include "shell/context.h"
#include "shell/globalFunc.h"
#include "stage/app.h"

namespace updraft::saveNotice {

namespace {

// What belongs to this run, kept in the game's context.
struct State {
  std::set<std::string> failing;  // files whose last save failed
  std::string waiting;            // a banner text not shown yet
};

State& state(GameContext& ctx) { return ctx.part<State>(); }

void tell(GameContext& ctx, const std::string& text) {
  MsgOptions o;
  o.text = text;
  o.autoHide = true;
  if (ctx.showMsg) ctx.message(o);
  else state(ctx).waiting = text;
}

// A save's outcome: a failure is told once, until the file saves again.
void saved(GameContext& ctx, const std::string& fileName, const std::string& unsaved, bool ok, const std::string& why) {
  State& s = state(ctx);
  if (ok) {
    s.failing.erase(fileName);
    return;
  }
  if (s.failing.insert(fileName).second) {
    std::clog << "save: " << fileName << " not saved (" << why << "); the change lasts until the game ends\n";
    tell(ctx, unsaved);
  }
}

}  // namespace

void save(GameContext& ctx, const nlohmann::json& record, const std::string& fileName, const std::string& unsaved) {
  setTableInBackground(record, fileName,
                       [weak = ctx.weak_from_this(), fileName, unsaved](bool ok, const std::string& why) {
                         if (auto ctx = weak.lock()) saved(*ctx, fileName, unsaved, ok, why);
                       });
}

void bannerReady(GameContext& ctx) {
  State& s = state(ctx);
  if (s.waiting.empty()) return;
  std::string text = std::move(s.waiting);
  s.waiting.clear();
  tell(ctx, text);
}

}  // namespace updraft::saveNotice
