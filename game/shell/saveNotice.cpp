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

State& state() { return context().part<State>(); }

void tell(const std::string& text) {
  MsgOptions o;
  o.text = text;
  o.autoHide = true;
  if (context().showMsg) context().message(o);
  else state().waiting = text;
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
