#include "look/click.h"

#include "shell/context.h"

namespace updraft {

void playClick() {
  if (!stage::hasApp()) return;
  auto& sounds = context().audio;
  auto it = sounds.find("button");
  if (it != sounds.end()) stage::app().audio().play(it->second);
}

}  // namespace updraft
