#include "shell/saveNotice.h"

#include <iostream>
#include <set>

#include "shell/global.h"
#include "shell/globalFunc.h"
#include "stage/app.h"

namespace updraft::saveNotice {

namespace {

// What belongs to the running app; a new app (tests make many) starts afresh.
struct State {
  const stage::App* app = nullptr;
  std::set<std::string> failing;  // files whose last save failed
  std::string waiting;            // a banner text not shown yet
};
State gState;

State& state() {
  if (gState.app != &stage::app()) gState = State{&stage::app()};
  return gState;
}

void tell(const std::string& text) {
  MsgOptions o;
  o.text = text;
  o.autoHide = true;
  if (global.showMsg)
    global.message(o);
  else
    state().waiting = text;
}

}  // namespace

bool save(const nlohmann::json& record, const std::string& fileName, const std::string& unsaved) {
  std::string why;
  bool ok = setTable(record, fileName, "", &why);
  State& s = state();
  if (ok) {
    s.failing.erase(fileName);
    return true;
  }
  if (s.failing.insert(fileName).second) {
    std::clog << "save: " << fileName << " not saved (" << why << "); the change lasts until the game ends\n";
    tell(unsaved);
  }
  return false;
}

void bannerReady() {
  State& s = state();
  if (s.waiting.empty()) return;
  std::string text = std::move(s.waiting);
  s.waiting.clear();
  tell(text);
}

}  // namespace updraft::saveNotice
