/*
 * Keeps the window's fullscreen choice in a small JSON file, read once to pick the starting mode
 * and rewritten on every fullscreen event.
 */
#include "shell/windowMode.h"

#include <nlohmann/json.hpp>

#include "shell/globalFunc.h"
#include "stage/app.h"

namespace updraft::windowMode {

namespace {
const char* kFile = "window.json";

void save(bool fullscreen) { setTable(nlohmann::json{{"fullscreen", fullscreen}}, kFile); }
}  // namespace

bool startFullscreen(std::optional<bool> requested, const std::string& documentDir) {
  if (requested) return *requested;
  auto t = getTable(kFile, documentDir);
  if (!t || !t->is_object()) return false;
  auto it = t->find("fullscreen");
  // A value of another type, such as 1 or "true", counts as windowed.
  return it != t->end() && it->is_boolean() && it->get<bool>();
}

void remember(std::optional<bool> requested) {
  if (requested) save(*requested);
  stage::app().addSystemListener([](const stage::SystemEvent& e) {
    if (e.type == "fullscreen") save(stage::app().fullscreen());
  });
}

}  // namespace updraft::windowMode
