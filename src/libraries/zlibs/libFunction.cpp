/*
 * Helpers for timers, display objects and their listeners. A TimerRegistry groups handles, some by
 * name and some not, so that a whole set can be cancelled, paused or resumed in one call. The
 * array functions run the matching single-timer function, which skips empty handles, over both
 * groups.
 */
#include "libFunction.h"

#include <algorithm>

namespace libFunction {

void TimerRegistry::append(engine::TimerHandle h) {
    std::erase_if(numbered, [](const engine::TimerHandle& t) { return t.isRunOut(); });
    std::erase_if(named, [](const auto& entry) { return entry.second.isRunOut(); });
    numbered.push_back(std::move(h));
}

// An earlier timer of that name that has not run out moves to the numbered list instead of being
// cancelled, so the array functions still reach it. Putting the same handle again moves nothing.
void TimerRegistry::put(const std::string& name, engine::TimerHandle h) {
    auto it = named.find(name);
    if (it != named.end() && it->second && !it->second.isRunOut() && !(it->second == h)) append(it->second);
    named[name] = std::move(h);
}

Scale getScale(double sx, double sy) {
    double s = sx >= sy ? sx : sy;
    // Divides by the larger factor, so the larger result is 1: factors of 2 and 1.5 give 1, 0.75
    // and, as the third value, 0.25.
    double h = sx / s, v = sy / s;
    double m = h <= v ? h : v;
    return {h, v, 1 - m};
}

Scale getScale(const engine::Runtime& rt) {
    return getScale(rt.contentScaleX(), rt.contentScaleY());
}

engine::ObjectPtr removeObject(engine::ObjectPtr object) {
    if (!object || object->isRemoved()) return object;
    object->removeFromParent();
    return nullptr;
}

engine::TimerHandle removeTimer(const engine::TimerHandle& handle) {
    if (handle) handle.cancel();
    return {};
}

void pauseTimer(const engine::TimerHandle& handle) {
    if (handle && !handle.isRunOut()) handle.pause();
}

void resumeTimer(const engine::TimerHandle& handle) {
    if (handle && !handle.isRunOut()) handle.resume();
}

// Cancels the timers but leaves the entries in the registry passed in; a caller assigns the empty
// one returned to drop them.
TimerRegistry removeArrayTimer(TimerRegistry& registry) {
    for (auto& h : registry.numbered)
        removeTimer(h);
    for (auto& [name, h] : registry.named)
        removeTimer(h);
    return {};
}

void pauseArrayTimer(TimerRegistry& registry) {
    for (auto& h : registry.numbered)
        pauseTimer(h);
    for (auto& [name, h] : registry.named)
        pauseTimer(h);
}

void resumeArrayTimer(TimerRegistry& registry) {
    for (auto& h : registry.numbered)
        resumeTimer(h);
    for (auto& [name, h] : registry.named)
        resumeTimer(h);
}

void addEventListener(const std::string& eventName, const engine::ObjectPtr& object,
                      engine::TouchHandler handler) {
    // The first handler stays: another is ignored until removeEventListener() clears it.
    if (!object || eventName != "touch" || object->touch) return;
    object->touch = std::move(handler);
}

void addEventListener(const std::string& eventName, const engine::ObjectPtr& object,
                      engine::TapHandler handler) {
    if (!object || eventName != "tap" || object->tap) return;
    object->tap = std::move(handler);
}

void removeEventListener(const std::string& eventName, const engine::ObjectPtr& object) {
    if (!object) return;
    if (eventName == "touch") object->touch = nullptr;
    if (eventName == "tap") object->tap = nullptr;
}

} // namespace libFunction
