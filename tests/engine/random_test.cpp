// The game's draws are its own, so the browser's build draws what the desktop draws; on the
// desktop they are held to the standard library's generator and distributions they replace, so a
// game recorded before plays as it did.
#include <Runtime.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

#if defined(__GLIBCXX__)
TEST(Random, DrawsWhatTheDesktopsStandardLibraryDraws) {
    struct Case {
        uint32_t base, seed;
        int lo, hi;
    };
    // Ranges of one, of a few and of the whole int (no threshold, a threshold, no multiply),
    // and seeds whose draws cross the renewal of the generator's words.
    const std::vector<Case> cases{{0, 5489, 0, 6},         {17, 5, 1, 100},    {0, 0, 3, 3},
                                  {9, 77, -5, 5},          {1, 2, 0, 1 << 30}, {3, 4, INT32_MIN, INT32_MAX},
                                  {5, 6, 0, 2'000'000'001}};
    for (const auto& c : cases) {
        engine::Random ours;
        ours.setBase(c.base);
        ours.seed(c.seed);
        std::mt19937 theirs(c.seed ^ c.base);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(ours.range(c.lo, c.hi), std::uniform_int_distribution<int>(c.lo, c.hi)(theirs))
                << c.lo << ".." << c.hi << " draw " << i;
            ASSERT_EQ(ours.unit(), std::uniform_real_distribution<double>(0.0, 1.0)(theirs)) << "draw " << i;
        }
        std::ostringstream text;
        text << c.base << ' ' << theirs;
        EXPECT_EQ(ours.state(), text.str()) << "the state as the desktop's generator writes it";
    }
}
#endif

TEST(Random, AStateReadBackGoesOnWithTheSameDraws) {
    engine::Random a;
    a.setBase(3);
    a.seed(11);
    for (int i = 0; i < 700; ++i) // past one renewal of the words
        a.range(0, 9);
    engine::Random b;
    ASSERT_TRUE(b.setState(a.state()));
    EXPECT_EQ(b.state(), a.state());
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(a.range(-3, 1000), b.range(-3, 1000));
        ASSERT_EQ(a.unit(), b.unit());
    }
    // The first draws of the default generator, as the standard fixes them for this seed.
    engine::Random fresh;
    EXPECT_EQ(fresh.next(), 3499211612u);
    EXPECT_EQ(fresh.next(), 581869302u);
}

} // namespace
