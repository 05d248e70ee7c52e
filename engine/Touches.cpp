// Input delivery: touches claimed from their start to their end, taps, keys, wheel and text.
#include "Runtime.h"

#include "InputRecording.h"

#include <cmath>
#include <memory>
#include <vector>

namespace engine {

namespace {

constexpr float kTapDistance = 10;
constexpr double kTapTime = 500;

} // namespace

void Runtime::deliver(const InputRecord& in) {
    InputRecord r = in;
    r.frame = frame_;
    record(r);
    Busy busy(*this);
    if (r.type == RecordType::Touch) {
        TouchEvent e;
        e.phase = r.phase;
        e.id = r.id;
        e.x = r.x;
        e.y = r.y;
        e.time = nowMs_;
        dispatchTouch(e);
    } else if (r.type == RecordType::Key) {
        KeyEvent e{r.key, r.keyPhase};
        hear(ListenerKind::Key, &e);
    } else if (r.type == RecordType::System) {
        SystemEvent e{systemFromName(r.key)};
        hear(ListenerKind::System, &e);
    } else if (r.type == RecordType::Wheel) {
        WheelEvent e{r.x, r.y, r.dy};
        hear(ListenerKind::Wheel, &e);
    } else if (r.type == RecordType::Text) {
        TextEvent e{r.key};
        hear(ListenerKind::Text, &e);
    }
}

void Runtime::dispatchTouch(TouchEvent& e) {
    TouchTrack& track = touches_[e.id];
    if (e.phase == Phase::Began) track = {e.x, e.y, e.x, e.y, nowMs_, false};
    track.x = e.x;
    track.y = e.y;
    e.xStart = track.xStart;
    e.yStart = track.yStart;
    if (std::fabs(e.x - track.xStart) > kTapDistance || std::fabs(e.y - track.yStart) > kTapDistance)
        track.moved = true;
    bool ending = e.phase == Phase::Ended || e.phase == Phase::Cancelled;
    bool isTap = e.phase == Phase::Ended && !track.moved && nowMs_ - track.startTime <= kTapTime;

    bool handled = false;
    if (e.phase == Phase::Began) focus_.erase(e.id);
    auto claim = focus_.find(e.id);
    if (claim != focus_.end()) {
        // A claimed touch goes to its holder alone; one let go, or whose holder went, to nobody.
        auto holder = claim->second.lock();
        if (holder && !holder->isRemoved() && holder->touch) {
            e.target = holder.get();
            e.held = true;
            auto fn = holder->touch;
            fn(e);
        }
        handled = true;
    } else {
        std::vector<std::shared_ptr<DisplayObject>> hits;
        for (DisplayObject* o : hitTest(e.x, e.y))
            if (o->touch) hits.push_back(o->shared_from_this());
        for (auto& o : hits) {
            if (o->isRemoved()) continue;
            e.target = o.get();
            auto fn = o->touch;
            if (fn && fn(e)) {
                handled = true;
                // The object that takes a touch at its start keeps it to its end, unless its
                // handler already handed it on.
                if (e.phase == Phase::Began && !focus_.count(e.id)) focus_[e.id] = o;
                break;
            }
        }
    }
    if (!handled) {
        e.target = nullptr;
        hear(ListenerKind::Touch, &e);
    }
    if (ending) {
        // Whatever the holder did, its focus goes with the touch.
        focus_.erase(e.id);
        touches_.erase(e.id);
        if (isTap) dispatchTap(TapEvent{e.x, e.y, nullptr});
    }
}

void Runtime::dispatchTap(const TapEvent& base) {
    std::vector<std::shared_ptr<DisplayObject>> hits;
    for (DisplayObject* o : hitTest(base.x, base.y))
        if (o->tap) hits.push_back(o->shared_from_this());
    for (auto& o : hits) {
        if (o->isRemoved()) continue;
        TapEvent e = base;
        e.target = o.get();
        auto fn = o->tap;
        if (fn && fn(e)) return;
    }
    TapEvent e = base;
    hear(ListenerKind::Tap, &e);
}

void Runtime::setFocus(DisplayObject* object, int touchId) {
    DisplayObject* old = focusOf(touchId);
    focus_[touchId] = {};
    // Only a hand-over cancels; the old holder hears it while nobody holds the touch, so its own
    // letting go on that cancel is harmless.
    if (object && old && old != object && old->touch) sendCancel(*old, touchId);
    if (object) focus_[touchId] = object->weak_from_this();
}

DisplayObject* Runtime::focusOf(int touchId) const {
    auto it = focus_.find(touchId);
    if (it == focus_.end()) return nullptr;
    auto p = it->second.lock();
    return p && !p->isRemoved() ? p.get() : nullptr;
}

bool Runtime::holdsTouch(const DisplayObject& object) const {
    for (const auto& [id, holder] : focus_)
        if (focusOf(id) == &object) return true;
    return false;
}

void Runtime::releaseTouches(const DisplayObject& object) {
    for (auto& [id, holder] : focus_)
        if (holder.lock().get() == &object) holder.reset();
}

void Runtime::cancelFocusedTouches() {
    auto held = std::move(focus_);
    focus_.clear();
    for (auto& [id, weak] : held) {
        focus_[id] = {}; // the rest of a cancelled touch goes to nobody
        auto holder = weak.lock();
        if (!holder || holder->isRemoved() || !holder->touch) continue;
        sendCancel(*holder, id);
    }
}

void Runtime::sendCancel(DisplayObject& holder, int touchId) {
    TouchEvent e;
    e.phase = Phase::Cancelled;
    e.id = touchId;
    auto it = touches_.find(touchId);
    if (it != touches_.end()) {
        e.x = it->second.x;
        e.y = it->second.y;
        e.xStart = it->second.xStart;
        e.yStart = it->second.yStart;
    }
    e.time = nowMs_;
    e.target = &holder;
    e.held = true;
    auto keep = holder.shared_from_this();
    auto fn = holder.touch;
    if (fn) fn(e);
}

} // namespace engine
