/*
 * Runs callbacks after a delay, a set number of times or endlessly, against the clock in now_.
 * Timers keeps the list and fires what is due; handles share each timer's state, so they can
 * pause, resume or cancel it even from its own callback. A timer whose runOut is set never fires
 * again and is swept from the list by fireDue.
 */
#include "Timers.h"

#include <algorithm>

namespace engine {

struct TimerState {
    double period = 0;
    double due = 0;
    double leftWhenPaused = 0;
    int times = 1; // <= 0: endless
    int fired = 0;
    bool paused = false;
    bool cancelled = false;
    // Set by the last firing and by cancel; cancelled tells the two apart.
    bool runOut = false;
    // Points at now_ of the Timers that made it, so it must not be read once that object is gone.
    const double* clock = nullptr;
    bool owned = false;
    Owner owner;
    std::function<void(TimerEvent&)> fn;
};

void TimerHandle::cancel() const {
    if (!state_ || state_->runOut) return;
    state_->cancelled = true;
    state_->runOut = true;
    state_->fn = nullptr; // drop captured objects at once
}

void TimerHandle::pause() const {
    if (!state_ || state_->runOut || state_->paused) return;
    state_->paused = true;
    // Paused at 300 with due at 500, it keeps 200; resumed at 1000, it is due at 1200.
    state_->leftWhenPaused = std::max(0.0, state_->due - *state_->clock);
}

void TimerHandle::resume() const {
    if (!state_ || state_->runOut || !state_->paused) return;
    state_->paused = false;
    state_->due = *state_->clock + state_->leftWhenPaused;
}

bool TimerHandle::isRunOut() const {
    return state_ && state_->runOut;
}
bool TimerHandle::isPaused() const {
    return state_ && state_->paused;
}
bool TimerHandle::isCancelled() const {
    return state_ && state_->cancelled;
}
double TimerHandle::timeLeft() const {
    if (!state_ || state_->runOut) return 0;
    return state_->paused ? state_->leftWhenPaused : std::max(0.0, state_->due - *state_->clock);
}
int TimerHandle::firedCount() const {
    return state_ ? state_->fired : 0;
}

TimerHandle Timers::after(double delayMs, std::function<void(TimerEvent&)> fn, int times) {
    auto s = std::make_shared<TimerState>();
    s->period = std::max(0.0, delayMs);
    s->due = now_ + s->period;
    s->times = times;
    s->clock = &now_;
    s->fn = std::move(fn);
    timers_.push_back(s);
    return TimerHandle(s);
}

TimerHandle Timers::after(const Owner& owner, double delayMs, std::function<void(TimerEvent&)> fn,
                          int times) {
    TimerHandle h = after(delayMs, std::move(fn), times);
    // Relies on the call above having just appended the new timer.
    timers_.back()->owned = true;
    timers_.back()->owner = owner;
    return h;
}

void Timers::fireDue() {
    // Timers made by a callback join the list but wait for the next frame.
    std::vector<std::shared_ptr<TimerState>> batch = timers_;
    for (auto& s : batch) {
        // A period shorter than the frame fires as many times as it fits, so short steps keep time.
        while (!s->runOut && !s->paused && s->due <= now_ + 1e-9) {
            if (s->owned && isGone(s->owner)) {
                TimerHandle(s).cancel();
                break;
            }
            s->fired++;
            bool last = s->times > 0 && s->fired >= s->times;
            if (last) {
                s->runOut = true;
            } else {
                // Counted from the due time, not from now, so late frames add no drift.
                s->due += s->period;
            }
            TimerEvent e{s->fired, TimerHandle(s)};
            // A copy is called, because a callback that cancels its own timer clears s->fn while
            // it is still running.
            auto fn = s->fn;
            if (last) s->fn = nullptr;
            if (fn) fn(e);
            // A zero period fires once a frame.
            if (s->period <= 0) {
                s->due = now_ + 1e-6;
                break;
            }
        }
    }
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](const auto& s) { return s->runOut; }),
                  timers_.end());
}

void Timers::cancelAll() {
    // Clearing the list alone would not stop timers that a running fireDue still holds in its
    // batch.
    for (auto& s : timers_)
        TimerHandle(s).cancel();
    timers_.clear();
}

size_t Timers::pending() const {
    return static_cast<size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& s) { return !s->runOut; }));
}

} // namespace engine
