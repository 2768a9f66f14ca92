// Named scenes with the lifecycle the game relies on, and one modal overlay above the current scene.
// A change of scene runs, in this order: the old scene's hide "will", the new scene's create (on a
// fresh view, unless the scene still exists) and show "will", the old scene's hide "did", the new
// scene's show "did". Changes are synchronous; one asked for while another runs waits until that one
// has finished and then runs at once. A scene that was left stays until removeScene destroys it, or,
// with setRemovesLeftScenes, goes by itself once the change and the delivery it ran in have ended
// (so a scene that changes scenes from its own key handler is never freed under that handler).
// Scenes are the bottom layer of the screen stack (screen.h): the current scene, then the overlay.
// A scene's own work (timers and tweens made through it) is cancelled right after its hide "will".
#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "stage/display.h"
#include "stage/screen.h"

namespace stage {

enum class Phase { Will, Did };

// Free-form parameters handed to a scene or an overlay.
using SceneParams = std::map<std::string, std::any>;

class SceneManager;

class Scene : public Screen {
 public:
  ~Scene() override = default;
  virtual void create(const SceneParams&) {}
  virtual void show(Phase, const SceneParams&) {}
  virtual void hide(Phase) {}
  virtual void destroy() {}
  // Called on the scene below when its overlay hides, before the overlay's hide "did".
  virtual void overlayEnded(const std::string& /*overlayName*/) {}

  Group& view() { return *view_; }
  const GroupPtr& viewPtr() const { return view_; }
  const std::string& name() const { return name_; }

 private:
  friend class SceneManager;
  GroupPtr view_;
  std::string name_;
};

class SceneManager {
 public:
  using Factory = std::function<std::unique_ptr<Scene>()>;
  // The layer that holds every scene's view (the overlay's above the current scene's). The app puts
  // it into the root group when it starts; objects made later in the root lie above all scenes.
  // The stack, when given, hears which scene and overlay are shown.
  explicit SceneManager(GroupPtr layer, ScreenStack* stack = nullptr);
  ~SceneManager();

  void registerScene(const std::string& name, Factory factory);
  bool has(const std::string& name) const;
  void gotoScene(const std::string& name, const SceneParams& params = {});
  // Shows `name` over the current scene. A modal overlay takes every touch that misses it.
  void showOverlay(const std::string& name, const SceneParams& params = {}, bool isModal = true);
  // Hides and destroys the overlay; the scene below gets overlayEnded.
  void hideOverlay();
  // Destroys a scene that is not shown: destroy(), then its view is removed.
  void removeScene(const std::string& name);
  // Whether a scene that was left is destroyed by itself once the change is over, so every visit
  // builds the scene afresh (off at first).
  void setRemovesLeftScenes(bool removes) { removesLeft_ = removes; }

  std::string current() const;                  // name of the shown scene ("" before the first)
  std::string previous() const;                 // name of the scene shown before it ("" when none)
  std::string overlay() const;                  // name of the overlay shown ("" when none)
  Scene* scene(const std::string& name) const;  // a live scene, or null
  const GroupPtr& layer() const { return layer_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  GroupPtr layer_;
  ScreenStack* stack_;
  bool removesLeft_ = false;
  void tellStack();
  void removeWhenDone(const std::string& left);
};

}  // namespace stage
