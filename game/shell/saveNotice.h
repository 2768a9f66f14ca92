// Saves that tell the player when they fail. A save can fail on a full disk or a read-only data
// folder, or when the folder or the file's name is taken by something that is no file; the change
// then lives on in memory until the game ends. The failure is said once (a banner in the game's
// words, such as "Settings not saved", and a line in the log), not again for each later save of
// the same file that fails too, and the game keeps running. A failure before the banner exists
// (while loading) is shown as soon as the banner is built.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace updraft {
class GameContext;
}

namespace updraft::saveNotice {

// Writes the record into the document directory as setTable does, but on a worker thread (no
// frame waits on the disk); a failure is told as above, with `unsaved` as the banner's text, at
// the step of the main loop that hears of it.
void save(GameContext& context, const nlohmann::json& record, const std::string& fileName, const std::string& unsaved);
// The banner module calls this once the banner is built: a failure that waited is shown now.
void bannerReady(GameContext& context);

}  // namespace updraft::saveNotice
