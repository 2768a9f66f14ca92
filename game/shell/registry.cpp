#include "shell/registry.h"

#include <algorithm>
#include <map>

#include "shell/context.h"

namespace updraft {

namespace {
// The tables are filled while the program starts (by the registrars) and only read afterwards.
// Function-local statics: registrars in other translation units may run before this file's globals.
std::map<std::string, ModuleFn>& modules() {
  static std::map<std::string, ModuleFn> m;
  return m;
}
std::map<std::string, SceneFactory>& scenes() {
  static std::map<std::string, SceneFactory> s;
  return s;
}
}  // namespace

ModuleRegistrar::ModuleRegistrar(const char* name, ModuleFn load) { modules()[name] = std::move(load); }

SceneRegistrar::SceneRegistrar(const char* name, SceneFactory factory) { scenes()[name] = std::move(factory); }

namespace registry {

bool hasModule(const std::string& name) { return modules().count(name) > 0; }

bool moduleLoaded(const GameContext& ctx, const std::string& name) {
  auto& l = ctx.loadedModules;
  return std::find(l.begin(), l.end(), name) != l.end();
}

bool loadModule(GameContext& ctx, const std::string& name) {
  auto it = modules().find(name);
  if (it == modules().end()) return false;
  if (moduleLoaded(ctx, name)) return true;
  ctx.loadedModules.push_back(name);
  if (it->second) it->second(ctx);
  return true;
}

std::vector<std::string> moduleNames() {
  std::vector<std::string> n;
  for (auto& [k, v] : modules()) n.push_back(k);
  return n;
}

std::vector<std::string> sceneNames() {
  std::vector<std::string> n;
  for (auto& [k, v] : scenes()) n.push_back(k);
  return n;
}

void registerScenes(stage::SceneManager& sm, GameContext& ctx) {
  for (auto& [name, factory] : scenes()) sm.registerScene(name, [make = factory, &ctx] { return make(ctx); });
}

}  // namespace registry
}  // namespace updraft
