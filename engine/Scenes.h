// The scene manager.
//
// Going to a scene runs, in this order:
//   create (new scene, only if it is not built)
//   → hide "will" (old) → show "will" (new) → hide "did" (old) → show "did" (new).
// A scene removed by name is destroyed (destroy, then its view leaves the stage) and is built
// afresh on its next visit. A change asked for while the runtime is dispatching an event, firing
// timers or stepping tweens is queued and runs at the next safe point of the frame; outside a frame
// it runs at once. Removal of the scene that is hiding is deferred until the change is complete.
#pragma once

#include "Display.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Runtime;

enum class ScenePhase { Will, Did };

using SceneParams = std::map<std::string, std::any>;

class Scene {
  public:
    virtual ~Scene() = default;
    virtual void create(Group& view, const SceneParams& params) = 0;
    virtual void show(ScenePhase) {}
    virtual void hide(ScenePhase) {}
    virtual void destroy() {}
    // The back key; answers whether it was taken.
    virtual bool backPressed() { return true; }
    // Optional life-cycle hooks: nullopt means the scene does not have them.
    virtual std::optional<bool> onExit() { return std::nullopt; }
    virtual std::optional<bool> onSuspend() { return std::nullopt; }
    virtual std::optional<bool> onResume() { return std::nullopt; }

    GroupPtr view;
    std::string namefile;
};

using SceneFactory = std::function<std::unique_ptr<Scene>()>;

class SceneManager {
  public:
    SceneManager(Runtime& rt, Group& layer) : rt_(rt), layer_(layer) {}
    void registerScene(const std::string& name, SceneFactory factory);
    bool isRegistered(const std::string& name) const { return factories_.count(name) > 0; }
    void go(const std::string& name, SceneParams params = {});
    void removeScene(const std::string& name);
    Scene* current() const;
    const std::string& currentName() const { return current_; }
    Scene* find(const std::string& name) const;
    // Runs queued changes; called by the runtime at its safe points.
    void runPending();
    // Destroys every scene; used at shutdown.
    void clear();
    // Past the first scene, changes wait in the queue while ready() says no (the web page holds
    // them until the files the next scenes read have arrived); once it says yes it is not asked again.
    void holdChangesUntil(std::function<bool()> ready) { ready_ = std::move(ready); }
    // A change is asked for and held.
    bool isWaiting() const { return !queued_.empty() && held(); }

  private:
    bool held() const { return ready_ && !current_.empty() && !ready_(); }
    void change(const std::string& name, const SceneParams& params);
    void destroyNow(const std::string& name);
    Runtime& rt_;
    Group& layer_;
    std::map<std::string, SceneFactory> factories_;
    std::map<std::string, std::unique_ptr<Scene>> scenes_;
    std::string current_;
    std::vector<std::pair<std::string, SceneParams>> queued_;
    std::vector<std::string> pendingRemovals_;
    bool changing_ = false;
    std::function<bool()> ready_;
};

} // namespace engine
