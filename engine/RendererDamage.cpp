// Damage tracking: which pixels this frame's items changed against the last frame's, and redrawing
// just those.
#include "RendererParts.h"

#include "Blend.h"

#include <cstring>

namespace engine {

void Renderer::findDamage() {
    // Pairs of objects whose drawing order swapped show up as an object met after one that
    // came after it last frame; its box covers where they overlap.
    uint32_t latest = 0;
    bool any = false;
    for (uint32_t i = 0; i < items_.size(); ++i) {
        const DrawItem& item = items_[i];
        auto [it, fresh] = seen_.try_emplace(item.obj);
        Seen& s = it->second;
        if (fresh) {
            addDamage(item.box);
        } else {
            if (s.sig != item.sig || std::memcmp(&s.box, &item.box, sizeof s.box) != 0) {
                addDamage(s.box);
                addDamage(item.box);
            } else if (any && s.order < latest) {
                addDamage(item.box);
            }
            if (!any || s.order > latest) latest = s.order;
            any = true;
        }
        s.box = item.box, s.sig = item.sig, s.order = i, s.frame = frame_;
    }
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (it->second.frame != frame_) {
            addDamage(it->second.box);
            it = seen_.erase(it);
        } else {
            ++it;
        }
    }
}

void Renderer::addDamage(PixelBox box) {
    box = intersect(box, canvasBox_);
    if (!isEmpty(box)) damage_.push_back(box);
}

void Renderer::paintRect(PixelBox rect) {
    // An opaque rectangle over the whole of it hides whatever lies beneath: start there, no clear.
    size_t first = items_.size();
    for (size_t i = items_.size(); i-- > 0;) {
        const PixelBox& b = items_[i].box;
        if (items_[i].opaque && b.x0 <= rect.x0 && b.y0 <= rect.y0 && b.x1 >= rect.x1 && b.y1 >= rect.y1) {
            first = i;
            break;
        }
    }
    if (first == items_.size()) {
        first = 0;
        for (int y = rect.y0; y < rect.y1; ++y)
            setPixels(row(y) + rect.x0, rect.x1 - rect.x0, kOpaqueBlack);
    }
    for (size_t i = first; i < items_.size(); ++i) {
        const DrawItem& item = items_[i];
        PixelBox vis = intersect(item.box, rect);
        if (isEmpty(vis)) continue;
        clip_ = intersect(clipPixels(item.clip), rect);
        paint(item);
    }
    clip_ = canvasBox_;
}

} // namespace engine
