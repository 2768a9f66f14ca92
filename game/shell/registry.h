// Self-registration of the game's modules and scenes.
//
// A module is something the load scene loads by name, once per run, in the game's fixed order:
//   globalFunc, levelData, character, keyControler, libBmf, keyboard, fonts (the three shared ones),
//   control, msg, upload, (the sounds), ...
// Names nobody registered are skipped. Any other registered module loads after those, in name order.
//
//   GAME_MODULE(control, &control::load);                 // load function, void(GameContext&)
//
// The load function builds the module's state for the app it is given the context of, as a part of
// that context (shell/context.h); it may read the context, the shared fonts (after `fonts`) and everything
// loaded before it. The state goes with the context: no module needs an unload function.
//
// A scene is addressed by name (`load`, `menu`, `play1`..`play3`, `leaderboard`):
//
//   GAME_SCENE(menu, [](GameContext& ctx) { return std::make_unique<MenuScene>(ctx); });
//
// Start-up registers every registered scene with the app's SceneManager, so gotoScene("menu") just
// works; each scene is made with the context of its app. Put the macro in a .cpp of the game library (an OBJECT
// library: nothing is dropped).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stage/scene.h"

namespace updraft {

class GameContext;
using ModuleFn = std::function<void(GameContext&)>;
using SceneFactory = std::function<std::unique_ptr<stage::Scene>(GameContext&)>;

struct ModuleRegistrar {
  ModuleRegistrar(const char* name, ModuleFn load);
};
struct SceneRegistrar {
  SceneRegistrar(const char* name, SceneFactory factory);
};

namespace registry {
// Whether a module of that name was registered.
bool hasModule(const std::string& name);
// Loads the named module into the context (once per run); answers false when nobody registered it.
bool loadModule(GameContext& context, const std::string& name);
// Whether the named module has been loaded in this run.
bool moduleLoaded(const GameContext& context, const std::string& name);
// Registered module and scene names.
std::vector<std::string> moduleNames();
std::vector<std::string> sceneNames();
// Registers every registered scene with the SceneManager; the scenes are made with `context`
// (start-up calls it).
void registerScenes(stage::SceneManager& scenes, GameContext& context);
}  // namespace registry

}  // namespace updraft

#define UPDRAFT_REG_CAT2(a, b) a##b
#define UPDRAFT_REG_CAT(a, b) UPDRAFT_REG_CAT2(a, b)
// Registers a module: name (bare identifier) and load function.
#define GAME_MODULE(name, loadFn) static ::updraft::ModuleRegistrar UPDRAFT_REG_CAT(updraftModule_, name)(#name, loadFn)
// Registers a scene: name (bare identifier) and a factory answering std::unique_ptr<stage::Scene>.
#define GAME_SCENE(name, ...) static ::updraft::SceneRegistrar UPDRAFT_REG_CAT(updraftScene_, name)(#name, __VA_ARGS__)
