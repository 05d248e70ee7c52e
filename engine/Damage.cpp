#include "Damage.h"

#include <algorithm>
#include <cstddef>
#include <queue>
#include <tuple>

namespace engine {

namespace {

// One sweep down the boxes by their tops. Each box takes in the open boxes worth merging with it,
// again while it grows. A box whose bottom lies more than the slack above the sweep is closed: a
// gap of g rows between two boxes adds at least g pixels to their union, so no later box merges
// with it, unless a merge grew that box upwards; the next sweep finds those. Gives whether any
// boxes merged.
bool mergeSweep(std::vector<PixelBox>& boxes) {
    std::sort(boxes.begin(), boxes.end(), [](const PixelBox& a, const PixelBox& b) {
        return std::tie(a.y0, a.x0) < std::tie(b.y0, b.x0);
    });
    std::vector<PixelBox> open, closed;
    closed.reserve(boxes.size());
    bool merged = false;
    for (PixelBox box : boxes) {
        size_t kept = 0;
        for (const PixelBox& o : open) {
            if (static_cast<int64_t>(o.y1) + kMergeSlack < box.y0)
                closed.push_back(o);
            else
                open[kept++] = o;
        }
        open.resize(kept);
        for (bool grew = true; grew;) {
            grew = false;
            for (size_t i = 0; i < open.size();) {
                if (worthMerging(open[i], box)) {
                    box = unite(open[i], box);
                    open[i] = open.back();
                    open.pop_back();
                    grew = merged = true;
                } else {
                    ++i;
                }
            }
        }
        open.push_back(box);
    }
    closed.insert(closed.end(), open.begin(), open.end());
    boxes.swap(closed);
    return merged;
}

void mergeWorthy(std::vector<PixelBox>& boxes) {
    while (mergeSweep(boxes)) {
    }
}

// Merges the pair whose union adds the fewest pixels until at most maxRects are left.
void mergeClosest(std::vector<PixelBox>& boxes, size_t maxRects) {
    struct Pair {
        int64_t waste;
        size_t i, j;
        uint32_t stampI, stampJ;
        bool operator>(const Pair& o) const { return std::tie(waste, i, j) > std::tie(o.waste, o.i, o.j); }
    };
    // A box's stamp changes whenever it grows or goes, which leaves its queued pairs stale.
    std::vector<uint32_t> stamp(boxes.size(), 0);
    std::vector<bool> gone(boxes.size(), false);
    std::priority_queue<Pair, std::vector<Pair>, std::greater<>> pairs;
    auto push = [&](size_t i, size_t j) {
        if (i > j) std::swap(i, j);
        int64_t waste = area(unite(boxes[i], boxes[j])) - area(boxes[i]) - area(boxes[j]);
        pairs.push({waste, i, j, stamp[i], stamp[j]});
    };
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            push(i, j);
    for (size_t left = boxes.size(); left > maxRects;) {
        Pair p = pairs.top();
        pairs.pop();
        if (gone[p.i] || gone[p.j] || stamp[p.i] != p.stampI || stamp[p.j] != p.stampJ) continue;
        boxes[p.i] = unite(boxes[p.i], boxes[p.j]);
        gone[p.j] = true;
        ++stamp[p.i];
        ++stamp[p.j];
        --left;
        for (size_t k = 0; k < boxes.size(); ++k)
            if (k != p.i && !gone[k]) push(p.i, k);
    }
    size_t kept = 0;
    for (size_t k = 0; k < boxes.size(); ++k)
        if (!gone[k]) boxes[kept++] = boxes[k];
    boxes.resize(kept);
}

} // namespace

void mergeDamage(std::vector<PixelBox>& boxes, int maxRects) {
    mergeWorthy(boxes);
    size_t most = static_cast<size_t>(std::max(maxRects, 1));
    if (boxes.size() <= most) return;
    mergeClosest(boxes, most);
    // A merged pair may have grown over others.
    mergeWorthy(boxes);
}

} // namespace engine
