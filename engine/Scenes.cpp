/*
 * Switches the stage between named scenes, building each from its registered factory when it is
 * first needed. Requests that come while a change or dispatch is running are kept in two lists,
 * and runPending works them off, one scene change at a time. A change ends by calling runPending
 * again, so what a scene's hooks asked for follows it directly.
 */
#include "Scenes.h"

#include "Runtime.h"

#include <cstdio>

namespace engine {

void SceneManager::registerScene(const std::string& name, SceneFactory factory) {
    factories_[name] = std::move(factory);
}

Scene* SceneManager::current() const {
    return find(current_);
}

Scene* SceneManager::find(const std::string& name) const {
    auto it = scenes_.find(name);
    return it == scenes_.end() ? nullptr : it->second.get();
}

void SceneManager::go(const std::string& name, SceneParams params) {
    if (!factories_.count(name)) {
        std::fprintf(stderr, "zandrix: no scene named %s\n", name.c_str());
        return;
    }
    if (rt_.inDispatch() || changing_ || held()) {
        queued_.emplace_back(name, std::move(params));
        return;
    }
    change(name, params);
}

void SceneManager::removeScene(const std::string& name) {
    if (!scenes_.count(name)) return;
    if (changing_ || rt_.inDispatch()) {
        pendingRemovals_.push_back(name);
        return;
    }
    destroyNow(name);
}

// The scene leaves the map before its destroy() runs, so a lookup by name from inside that hook no
// longer finds it.
void SceneManager::destroyNow(const std::string& name) {
    auto it = scenes_.find(name);
    if (it == scenes_.end()) return;
    std::unique_ptr<Scene> scene = std::move(it->second);
    scenes_.erase(it);
    scene->destroy();
    if (scene->view) scene->view->removeFromParent();
    if (current_ == name) current_.clear();
}

void SceneManager::change(const std::string& name, const SceneParams& params) {
    changing_ = true;
    Scene* old = current();
    Scene* next = find(name);
    if (!next) {
        auto scene = factories_[name]();
        scene->namefile = name;
        scene->view = std::make_shared<Group>();
        scene->view->isVisible = false;
        layer_.insert(scene->view);
        next = scene.get();
        scenes_[name] = std::move(scene);
        next->create(*next->view, params);
    }
    // Going to the scene already on stage hides nothing, but both of its show phases still run.
    if (old == next) old = nullptr;
    if (old) old->hide(ScenePhase::Will);
    next->view->isVisible = true;
    next->view->moveToFront();
    next->show(ScenePhase::Will);
    if (old) {
        old->view->isVisible = false;
        old->hide(ScenePhase::Did);
    }
    current_ = name;
    next->show(ScenePhase::Did);
    // Must be reset before runPending, which returns at once while it is set.
    changing_ = false;
    runPending();
}

void SceneManager::runPending() {
    if (changing_ || rt_.inDispatch()) return;
    while (!pendingRemovals_.empty() || !queued_.empty()) {
        // Removals go first: with "a" both removed and queued, the old "a" is destroyed and
        // change() builds a new one.
        auto removals = std::move(pendingRemovals_);
        pendingRemovals_.clear();
        for (const auto& n : removals)
            destroyNow(n);
        if (!queued_.empty()) {
            if (held()) return;
            ready_ = nullptr;
            auto [name, params] = std::move(queued_.front());
            queued_.erase(queued_.begin());
            change(name, params);
            return; // change() runs what it queued itself
        }
    }
}

void SceneManager::clear() {
    queued_.clear();
    pendingRemovals_.clear();
    // destroyNow erases from scenes_, so the names are copied first.
    std::vector<std::string> names;
    for (auto& [n, s] : scenes_)
        names.push_back(n);
    for (auto& n : names)
        destroyNow(n);
}

} // namespace engine
