// Boxes of device pixels and the merging of a frame's damaged boxes into few rectangles to redraw.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// Pixels [x0, x1) x [y0, y1).
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PixelBox&) const = default;
};

inline PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
}

inline bool isEmpty(const PixelBox& b) {
    return b.x0 >= b.x1 || b.y0 >= b.y1;
}

inline int64_t area(const PixelBox& b) {
    return static_cast<int64_t>(b.x1 - b.x0) * (b.y1 - b.y0);
}

// The smallest box holding both.
inline PixelBox unite(const PixelBox& a, const PixelBox& b) {
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
            a.y1 > b.y1 ? a.y1 : b.y1};
}

// Pixels a merge of two boxes may add beyond theirs and still be one redraw instead of two: a
// redraw pass costs a walk of the frame's items.
constexpr int64_t kMergeSlack = 256;

// Whether two boxes are better redrawn as one: they overlap, or their union adds at most the slack.
inline bool worthMerging(const PixelBox& a, const PixelBox& b) {
    return !isEmpty(intersect(a, b)) || area(unite(a, b)) <= area(a) + area(b) + kMergeSlack;
}

// Replaces non-empty boxes by at most maxRects boxes covering every pixel of them: first every pair
// worth merging becomes one, until no pair is; then, while too many are left, the pair whose union
// adds the fewest pixels. The boxes left do not overlap.
void mergeDamage(std::vector<PixelBox>& boxes, int maxRects);

} // namespace engine
