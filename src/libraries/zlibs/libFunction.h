// Small runtime services: screen scale factors, safe removal, timer registries and listener bindings.
#pragma once

#include <Runtime.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace libFunction {

// Timers held together so that pause, resume and teardown reach all of them at once.
// The numbered part has no gaps; a named slot holds one handle, and storing a new one there
// forgets the old one without cancelling it.
struct TimerRegistry {
    std::vector<engine::TimerHandle> numbered;
    std::map<std::string, engine::TimerHandle> named;
    // Run-out timers leave as new ones arrive, so a long game does not pile up dead handles.
    void append(engine::TimerHandle h);
    // A handle the name gives up moves to the numbered part: still paused, resumed and cancelled
    // with the rest, though the replacement does not cancel it.
    void put(const std::string& name, engine::TimerHandle h);
    size_t size() const { return numbered.size() + named.size(); }
};

struct Scale {
    double horizontal, vertical, distortion;
};

// From the content units per device pixel across (sx) and down (sy).
Scale getScale(double sx, double sy);
Scale getScale(const engine::Runtime& rt);

// Removes a live object from the display; gives null when it removed it, else its argument.
engine::ObjectPtr removeObject(engine::ObjectPtr object);

engine::TimerHandle removeTimer(const engine::TimerHandle& handle);
void pauseTimer(const engine::TimerHandle& handle);
void resumeTimer(const engine::TimerHandle& handle);
// Cancels every handle held and gives a fresh empty registry to store back.
TimerRegistry removeArrayTimer(TimerRegistry& registry);
void pauseArrayTimer(TimerRegistry& registry);
void resumeArrayTimer(TimerRegistry& registry);

// Binds a handler under the event's name ("touch" or "tap"), once: a second binding does nothing.
void addEventListener(const std::string& eventName, const engine::ObjectPtr& object,
                      engine::TouchHandler handler);
void addEventListener(const std::string& eventName, const engine::ObjectPtr& object,
                      engine::TapHandler handler);
void removeEventListener(const std::string& eventName, const engine::ObjectPtr& object);

// A handler that takes every event, for dimming layers that block what lies beneath them.
inline bool swallowTouch(engine::TouchEvent&) {
    return true;
}
inline bool swallowTap(engine::TapEvent&) {
    return true;
}

} // namespace libFunction
