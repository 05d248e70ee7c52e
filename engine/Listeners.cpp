// Listeners of every kind in one store, each bound to an owner or to nothing.
#include "Runtime.h"

#include <SDL.h>

#include <algorithm>

namespace engine {

ListenerId Runtime::addListener(ListenerKind kind, std::optional<Owner> owner, AnyHandler fn) {
    Listener l{};
    l.id = nextListener_++;
    l.kind = kind;
    l.owner = std::move(owner);
    l.fn = std::move(fn);
    listeners_.push_back(std::move(l));
    return listeners_.back().id;
}

void Runtime::removeListener(ListenerId id) {
    for (auto& l : listeners_) {
        if (l.id == id) {
            l.removed = true;
            l.fn = nullptr; // let go of what it holds at once
        }
    }
    sweepListeners();
}

void Runtime::sweepListeners() {
    if (listenerDepth_ == 0)
        listeners_.erase(
            std::remove_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return l.removed; }),
            listeners_.end());
}

bool Runtime::hear(ListenerKind kind, void* event) {
    listenerDepth_++;
    // Only those present when delivery began: one added meanwhile waits for the next event.
    size_t count = listeners_.size();
    bool handled = false;
    // The first-heard key listeners, then the rest, each in the order they came.
    for (ListenerKind k : {kind == ListenerKind::Key ? ListenerKind::FirstKey : kind, kind}) {
        for (size_t i = 0; i < count && !handled; ++i) {
            Listener& l = listeners_[i];
            if (l.kind != k || l.removed) continue;
            if (l.owner && l.owner->isGone()) {
                removeListener(l.id);
                continue;
            }
            auto fn = l.fn; // a copy: the handler may remove itself
            handled = fn && fn(event);
        }
        if (k == kind) break;
    }
    listenerDepth_--;
    sweepListeners();
    return handled;
}

void Runtime::startTextInput() {
    textInput_ = true;
    if (window_) SDL_StartTextInput();
}

void Runtime::stopTextInput() {
    textInput_ = false;
    if (window_) SDL_StopTextInput();
}

} // namespace engine
