// One-shot and repeating timers on the frame clock.
// Thread rule: event thread only. A handle outlives its timer safely: every operation on a
// finished or cancelled timer does nothing.
#pragma once

#include "Display.h"

#include <functional>
#include <memory>
#include <vector>

namespace engine {

struct TimerState;

class TimerHandle {
  public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<TimerState> s) : state_(std::move(s)) {}
    explicit operator bool() const { return state_ != nullptr; }
    void cancel() const;
    void pause() const;
    void resume() const;
    // Fired for the last time, or cancelled.
    bool isRunOut() const;
    bool isPaused() const;
    bool isCancelled() const;
    // Time left until the next firing, in ms (kept while paused).
    double timeLeft() const;
    int firedCount() const;
    bool operator==(const TimerHandle& o) const { return state_ == o.state_; }

  private:
    std::shared_ptr<TimerState> state_;
};

struct TimerEvent {
    int count = 0; // 1 for the first firing
    TimerHandle source;
};

class Timers {
  public:
    explicit Timers(const double& clockMs) : now_(clockMs) {}
    // times: 1 for one shot, n for n firings, 0 or less for endless.
    TimerHandle after(double delayMs, std::function<void(TimerEvent&)> fn, int times = 1);
    TimerHandle after(double delayMs, std::function<void()> fn, int times = 1) {
        return after(
            delayMs, [f = std::move(fn)](TimerEvent&) { f(); }, times);
    }
    // Bound to an owner: cancelled, without running, once the owner is removed or destroyed.
    TimerHandle after(const Owner& owner, double delayMs, std::function<void(TimerEvent&)> fn, int times = 1);
    TimerHandle after(const Owner& owner, double delayMs, std::function<void()> fn, int times = 1) {
        return after(
            owner, delayMs, [f = std::move(fn)](TimerEvent&) { f(); }, times);
    }
    // Fires every due timer, a repeating one as often as its period fits since the last frame;
    // timers made while firing wait for the next frame.
    void fireDue();
    void cancelAll();
    size_t pending() const;

  private:
    const double& now_;
    std::vector<std::shared_ptr<TimerState>> timers_;
};

} // namespace engine
