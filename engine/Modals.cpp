// The stack of dialogs and dimming layers on screen.
#include "Runtime.h"

#include <algorithm>

namespace engine {

// A layer already on the stack moves to the top instead of being listed twice, so one popModal
// takes it off. wasEmpty is read before the erase; otherwise pushing the sole layer again would
// report true a second time.
void Runtime::pushModal(const ObjectPtr& layer) {
    if (!layer) return;
    bool wasEmpty = modals_.empty();
    std::erase(modals_, layer);
    modals_.push_back(layer);
    cancelFocusedTouches();
    if (wasEmpty && onModalChange) onModalChange(true);
}

void Runtime::popModal(const DisplayObject* layer) {
    auto it =
        std::find_if(modals_.begin(), modals_.end(), [&](const ObjectPtr& m) { return m.get() == layer; });
    if (it == modals_.end()) return;
    modals_.erase(it);
    if (modals_.empty() && onModalChange) onModalChange(false);
}

void Runtime::clearModals() {
    if (modals_.empty()) return;
    modals_.clear();
    if (onModalChange) onModalChange(false);
}

} // namespace engine
