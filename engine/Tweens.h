// Tweens of numeric display properties on the frame clock.
// Thread rule: event thread only. A tween holds its target weakly and is bound to its life: when the
// target is removed (even if put back) the tween ends without its completion.
#pragma once

#include "Display.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

using Easing = std::function<double(double)>; // t in 0..1 -> progress

namespace easing {
double linear(double t);
double inQuad(double t);
double outQuad(double t);
double inOutQuad(double t);
double outExpo(double t);
double outBack(double t);
} // namespace easing

struct TweenProps {
    std::optional<float> x = {}, y = {}, alpha = {}, xScale = {}, yScale = {};
};

struct TweenParams {
    double time = 500; // ms
    double delay = 0;
    Easing easing = easing::linear;
    std::string tag = {};
    std::function<void(DisplayObject&)> onComplete = {};
};

struct TweenState;

class TweenHandle {
  public:
    TweenHandle() = default;
    explicit TweenHandle(std::shared_ptr<TweenState> s) : state_(std::move(s)) {}
    void cancel() const;
    bool isDone() const;

  private:
    std::shared_ptr<TweenState> state_;
};

class Tweens {
  public:
    explicit Tweens(const double& clockMs) : now_(clockMs) {}
    TweenHandle to(const ObjectPtr& target, TweenProps to, TweenParams params);
    void cancel(const std::string& tag);
    void cancel(const DisplayObject* target);
    void cancelAll();
    void step();
    size_t running() const;

  private:
    const double& now_;
    std::vector<std::shared_ptr<TweenState>> tweens_;
};

} // namespace engine
