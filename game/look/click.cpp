/*
 * Plays the button sound, looking it up by name at each call.
 */
#include "look/click.h"

#include "shell/context.h"

namespace updraft {

void playClick(const GameContext& ctx) {
  auto it = ctx.audio.find("button");
  if (it != ctx.audio.end()) ctx.app().audio().play(it->second);
}

}  // namespace updraft
