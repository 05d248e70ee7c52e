// Merging a frame's damaged boxes: every damaged pixel stays covered, the boxes left are few, apart,
// and no larger than the damage they hold calls for.
#include <Damage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace engine;

namespace {

std::vector<PixelBox> sorted(std::vector<PixelBox> boxes) {
    std::sort(boxes.begin(), boxes.end(), [](const PixelBox& a, const PixelBox& b) {
        return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
    });
    return boxes;
}

TEST(Damage, BoxesAreMergedWhenTheyOverlapOrTheirUnionAddsAtMostTheSlack) {
    struct Case {
        const char* what;
        std::vector<PixelBox> in, out;
    };
    const Case cases[] = {
        {"apart", {{0, 0, 10, 10}, {40, 40, 50, 50}}, {{0, 0, 10, 10}, {40, 40, 50, 50}}},
        {"overlapping", {{0, 0, 10, 10}, {5, 5, 20, 20}}, {{0, 0, 20, 20}}},
        {"crossing, though the union is large", {{0, 40, 100, 42}, {40, 0, 42, 100}}, {{0, 0, 100, 100}}},
        {"inside", {{0, 0, 100, 100}, {10, 10, 20, 20}}, {{0, 0, 100, 100}}},
        {"side by side", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        // A column a pixel wide with a gap of 256 rows adds exactly the slack; one more row does not.
        {"gap of 256 rows", {{0, 0, 1, 1}, {0, 257, 1, 258}}, {{0, 0, 1, 258}}},
        {"gap of 257 rows", {{0, 0, 1, 1}, {0, 258, 1, 259}}, {{0, 0, 1, 1}, {0, 258, 1, 259}}},
        {"gap of 256 columns", {{0, 0, 1, 1}, {257, 0, 258, 1}}, {{0, 0, 258, 1}}},
        {"gap of 257 columns", {{0, 0, 1, 1}, {258, 0, 259, 1}}, {{0, 0, 1, 1}, {258, 0, 259, 1}}},
        // Boxes that only merge once a merge has grown one of them towards the other, across the
        // sweep: the wide top box is long out of reach when the two lower ones merge into its column.
        {"a merge reaching back up",
         {{0, 0, 300, 10}, {1000, 5, 1010, 600}, {0, 400, 10, 410}, {5, 595, 1005, 605}},
         {{0, 0, 1010, 605}}},
    };
    for (const auto& c : cases) {
        auto boxes = c.in;
        mergeDamage(boxes, 12);
        EXPECT_EQ(sorted(boxes), sorted(c.out)) << c.what;
    }
}

TEST(Damage, TooManyBoxesGoDownToTheMostByMergingTheClosest) {
    // Five boxes far apart on a row, the middle ones nearest each other: with at most four kept,
    // the two closest become one.
    std::vector<PixelBox> boxes{
        {0, 0, 10, 10}, {400, 0, 410, 10}, {700, 0, 710, 10}, {1100, 0, 1110, 10}, {1600, 0, 1610, 10}};
    mergeDamage(boxes, 4);
    EXPECT_EQ(sorted(boxes),
              sorted({{0, 0, 10, 10}, {400, 0, 710, 10}, {1100, 0, 1110, 10}, {1600, 0, 1610, 10}}));
}

TEST(Damage, RandomBoxesStayCoveredByFewBoxesApartWithinTheirBounds) {
    std::mt19937 random(23);
    constexpr int kSide = 700;
    for (int round = 0; round < 300; ++round) {
        // Small sets and large, of small boxes and of long thin ones, spread wide or crowded.
        int count = 1 + static_cast<int>(random() % (round % 3 == 0 ? 400 : 40));
        int spread = round % 2 ? kSide : kSide / 4;
        std::vector<PixelBox> in;
        for (int i = 0; i < count; ++i) {
            int x = static_cast<int>(random() % spread), y = static_cast<int>(random() % spread);
            int w = 1 + static_cast<int>(random() % (round % 5 == 0 ? 300 : 30));
            int h = 1 + static_cast<int>(random() % 30);
            if (random() % 2) std::swap(w, h);
            in.push_back({x, y, std::min(x + w, kSide), std::min(y + h, kSide)});
        }
        std::vector<PixelBox> out = in;
        const int most = round % 4 == 0 ? 3 : 12;
        mergeDamage(out, most);
        ASSERT_FALSE(out.empty());
        ASSERT_LE(out.size(), static_cast<size_t>(most)) << "round " << round;
        PixelBox bounds = in[0];
        for (const auto& b : in)
            bounds = unite(bounds, b);
        std::vector<int> covered(kSide * kSide, 0);
        for (size_t i = 0; i < out.size(); ++i) {
            const PixelBox& o = out[i];
            ASSERT_FALSE(isEmpty(o));
            ASSERT_EQ(unite(o, bounds), bounds) << "round " << round << ": a box beyond the damage";
            for (size_t j = i + 1; j < out.size(); ++j)
                ASSERT_FALSE(worthMerging(o, out[j])) << "round " << round << ": boxes " << i << ", " << j;
            for (int y = o.y0; y < o.y1; ++y)
                for (int x = o.x0; x < o.x1; ++x)
                    ++covered[y * kSide + x];
        }
        // Every damaged pixel redrawn, none twice.
        for (const auto& b : in)
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    ASSERT_GE(covered[y * kSide + x], 1)
                        << "round " << round << ": (" << x << ", " << y << ")";
        ASSERT_LE(*std::max_element(covered.begin(), covered.end()), 1) << "round " << round;
        // Every box holds damage: each is the union of the input boxes inside it.
        for (const auto& o : out) {
            PixelBox held{};
            bool any = false;
            for (const auto& b : in)
                if (unite(b, o) == o) held = any ? unite(held, b) : b, any = true;
            ASSERT_TRUE(any && held == o) << "round " << round;
        }
    }
}

} // namespace
