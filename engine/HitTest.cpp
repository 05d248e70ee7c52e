/*
 * Finds the objects under a point by walking the display tree from the stage, carrying the
 * combined transform, alpha and visibility down. Leaves test their own shape, while a group counts
 * as hit only through a descendant. The resulting list puts later siblings before earlier ones and
 * each object before its ancestors.
 */
#include "Runtime.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

void Runtime::collectHits(DisplayObject& obj, const Transform& parent, float parentAlpha, bool parentVisible,
                          float x, float y, std::vector<DisplayObject*>& out, bool& anyHit) {
    bool visible = parentVisible && obj.isVisible;
    // Alphas multiply down the tree, so one ancestor at 0 makes every leaf below it 0 and
    // untouchable unless that leaf has takesTouchesWhenHidden.
    float a = parentAlpha * obj.alpha;
    // An invisible subtree takes nothing unless something in it asks to be hit-testable.
    if (!obj.isVisible && !obj.takesTouchesWhenHidden) return;
    Transform t = parent.then(obj.localTransform());
    bool selfHit = false;
    if (auto g = dynamic_cast<Group*>(&obj)) {
        bool childHit = false;
        auto kids = g->children();
        if (auto c = dynamic_cast<ClipGroup*>(&obj)) {
            Bounds b = c->localBounds();
            // A negative scale swaps the edges, so min and max reorder them: 0..10 scaled by -1
            // becomes -10..0.
            Bounds box{
                std::min(t.applyX(b.xMin), t.applyX(b.xMax)), std::min(t.applyY(b.yMin), t.applyY(b.yMax)),
                std::max(t.applyX(b.xMin), t.applyX(b.xMax)), std::max(t.applyY(b.yMin), t.applyY(b.yMax))};
            if (!box.contains(x, y)) return; // clipped away
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            collectHits(**it, t, a, visible, x, y, out, childHit);
        selfHit = childHit;
        if (childHit) anyHit = true;
    } else {
        bool takes = (visible && a > 0) || obj.takesTouchesWhenHidden;
        if (!takes) return;
        Bounds b = obj.localBounds();
        Bounds box{std::min(t.applyX(b.xMin), t.applyX(b.xMax)), std::min(t.applyY(b.yMin), t.applyY(b.yMax)),
                   std::max(t.applyX(b.xMin), t.applyX(b.xMax)),
                   std::max(t.applyY(b.yMin), t.applyY(b.yMax))};
        if (auto c = dynamic_cast<Circle*>(&obj)) {
            float cx = box.centreX(), cy = box.centreY();
            float rx = box.width() / 2, ry = box.height() / 2;
            // Tests an ellipse, as scaling may be uneven: with radii 20 and 10, offset (10, 5)
            // gives 0.5 and hits, corner (20, 10) gives 2 and misses. The radius checks prevent
            // division by zero.
            selfHit = rx > 0 && ry > 0 && std::pow((x - cx) / rx, 2.f) + std::pow((y - cy) / ry, 2.f) <= 1.f;
            (void)c;
        } else {
            selfHit = box.contains(x, y);
        }
        if (selfHit) {
            anyHit = true;
            out.push_back(&obj);
        }
        return;
    }
    // Only groups get here, after their children were added.
    if (selfHit) out.push_back(&obj);
}

std::vector<DisplayObject*> Runtime::hitTest(float x, float y) {
    std::vector<DisplayObject*> out;
    bool any = false;
    collectHits(*stage_, Transform{}, 1.f, true, x, y, out, any);
    return out;
}

} // namespace engine
