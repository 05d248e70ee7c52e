/*
 * Blinks an object by a chain of opacity tweens, each one's completion starting the next until the
 * table of targets is used up. Cancelling the running tween therefore leaves no later one queued.
 */
#include "effect.h"

#include "global.h"

#include <array>

namespace effect {

namespace {

// The last target is 1, so a finished blink leaves the object opaque.
constexpr std::array<float, 6> kBlinkAlpha{0, 1, 0, 1, 0, 1};
constexpr double kBlinkStepMs = 80;

void blinkStep(engine::Runtime& rt, const engine::ObjectPtr& object, size_t step,
               std::function<void()> onComplete) {
    rt.tweens().to(object, {.alpha = kBlinkAlpha[step]},
                   {.time = kBlinkStepMs,
                    .tag = Global::TAG_PLAY,
                    .onComplete = [&rt, step, onComplete = std::move(onComplete)](engine::DisplayObject& o) {
                        // Step 5 is the last: 5 + 1 is not below 6, so the caller's callback runs
                        // instead.
                        if (step + 1 < kBlinkAlpha.size()) {
                            blinkStep(rt, o.shared_from_this(), step + 1, onComplete);
                        } else if (onComplete) {
                            onComplete();
                        }
                    }});
}

} // namespace

void fadeThree(engine::Runtime& rt, const engine::ObjectPtr& object, std::function<void()> onComplete) {
    if (!object || object->isRemoved()) return;
    blinkStep(rt, object, 0, std::move(onComplete));
}

} // namespace effect
