/*
 * Moves display properties from where they are to a goal over time. Creating a tween only queues
 * shared state, and each step computes the progress on the frame clock, eases it and writes the
 * blended values into the target. Handles and the cancel calls merely mark that state done; the
 * next step sweeps it out.
 */
#include "Tweens.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace easing {
double linear(double t) {
    return t;
}
double inQuad(double t) {
    return t * t;
}
double outQuad(double t) {
    return t * (2 - t);
}
double inOutQuad(double t) {
    return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
}
double outExpo(double t) {
    return t >= 1 ? 1 : 1 - std::pow(2, -10 * t);
}
// Overshoots the goal and settles back: t = 0.5 gives about 1.088, while 0 and 1 still give 0 and
// 1.
double outBack(double t) {
    const double s = 1.70158;
    t -= 1;
    return t * t * ((s + 1) * t + s) + 1;
}
} // namespace easing

struct TweenState {
    std::weak_ptr<DisplayObject> target;
    Owner life; // the target's life when the tween began
    // Only compared as an address, never dereferenced, so it may outlast the object.
    const DisplayObject* raw = nullptr;
    TweenProps from, to;
    TweenParams params;
    double start = 0;
    bool started = false;
    bool done = false;
};

void TweenHandle::cancel() const {
    if (state_) state_->done = true;
}
bool TweenHandle::isDone() const {
    return !state_ || state_->done;
}

TweenHandle Tweens::to(const ObjectPtr& target, TweenProps to, TweenParams params) {
    auto s = std::make_shared<TweenState>();
    s->target = target;
    s->life = target;
    s->raw = target.get();
    s->to = to;
    s->params = std::move(params);
    s->start = now_ + s->params.delay;
    tweens_.push_back(s);
    return TweenHandle(s);
}

void Tweens::cancel(const std::string& tag) {
    for (auto& s : tweens_)
        if (s->params.tag == tag) s->done = true;
}

void Tweens::cancel(const DisplayObject* target) {
    for (auto& s : tweens_)
        if (s->raw == target) s->done = true;
}

void Tweens::cancelAll() {
    for (auto& s : tweens_)
        s->done = true;
}

// A property without a goal is left alone. The start value is captured once, when the delay is
// over, so changes made during the delay count.
static void lerp(std::optional<float>& from, const std::optional<float>& to, float current, float& out,
                 double k, bool capture) {
    if (!to) return;
    if (capture) from = current;
    out = static_cast<float>(*from + (*to - *from) * k);
}

void Tweens::step() {
    // Works on a copy, because a completion may add tweens and reallocate the list; those new ones
    // wait for the next step.
    std::vector<std::shared_ptr<TweenState>> batch = tweens_;
    for (auto& s : batch) {
        if (s->done) continue;
        auto obj = s->target.lock();
        if (!obj || s->life.isGone()) {
            s->done = true;
            continue;
        }
        if (now_ < s->start) continue;
        bool capture = !s->started;
        s->started = true;
        double t = s->params.time > 0 ? std::min(1.0, (now_ - s->start) / s->params.time) : 1.0;
        double k = s->params.easing ? s->params.easing(t) : t;
        lerp(s->from.x, s->to.x, obj->x, obj->x, k, capture);
        lerp(s->from.y, s->to.y, obj->y, obj->y, k, capture);
        lerp(s->from.alpha, s->to.alpha, obj->alpha, obj->alpha, k, capture);
        lerp(s->from.xScale, s->to.xScale, obj->xScale, obj->xScale, k, capture);
        lerp(s->from.yScale, s->to.yScale, obj->yScale, obj->yScale, k, capture);
        if (t >= 1.0) {
            // Marked done before the completion runs, so its handle already reports the end there.
            s->done = true;
            if (s->params.onComplete) {
                auto fn = std::move(s->params.onComplete);
                fn(*obj);
            }
        }
    }
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](const auto& s) { return s->done; }),
                  tweens_.end());
}

size_t Tweens::running() const {
    return static_cast<size_t>(
        std::count_if(tweens_.begin(), tweens_.end(), [](const auto& s) { return !s->done; }));
}

} // namespace engine
