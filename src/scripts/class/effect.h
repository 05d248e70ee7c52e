// Small visual effects of play.
#pragma once

#include <Runtime.h>

#include <functional>

namespace effect {

// Blinks an object three times: six 80 ms opacity tweens, to 0, 1, 0, 1, 0 and 1, tagged "tran1"
// so that leaving play cancels them. Calls onComplete after the sixth. An absent or removed object
// is left alone and onComplete never runs.
void fadeThree(engine::Runtime& rt, const engine::ObjectPtr& object, std::function<void()> onComplete = {});

} // namespace effect
