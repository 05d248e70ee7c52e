// The table view: rows made on demand and dropped far out of view, drags, flicks, the wheel and
// giving a touch away.
#include <Headless.h>
#include <TableView.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kWidth = 600, kHeight = 940, kRow = 120;
constexpr int kMargin = 2;
// Rows that can be seen at once: a view of 7.8 rows shows parts of 9.
const int kVisible = static_cast<int>(std::ceil(kHeight / kRow)) + 1;

// Holds one list on a headless runtime. made counts the calls that build a row, so a row built
// twice shows up, and hook lets a test step in on the list's touches.
struct TableFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = engine::makeHeadless();
    std::shared_ptr<engine::TableView> list;
    int made = 0;
    std::function<bool(engine::TouchEvent&)> hook;

    void build(int rows) {
        engine::TableViewOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.rowHeight = kRow;
        o.margin = kMargin;
        o.buildRow = [this](engine::Group& row, int) {
            ++made;
            row.add(engine::make<engine::Rect>(10.f, 10.f));
        };
        // The hook is looked up at each touch, so a test may set it after build. With none set,
        // the answer is false and the list handles the touch itself.
        o.onTouch = [this](engine::TouchEvent& e) { return hook ? hook(e) : false; };
        list = rt->stage().add(engine::make<engine::TableView>(*rt, o));
        // The position is the centre, so the list covers x from 84 to 684 and y from 180 to 1120.
        // The touch points in the tests depend on these edges.
        list->setPosition(384, 650);
        list->setRowCount(rows);
    }
    // Rows whose band lies at least partly inside the view.
    std::pair<int, int> seen() const {
        // The offset is zero at the top and negative further down. At -60 the view covers 60 to
        // 1000 of the rows' height, which gives first 0 and last 8.
        int first = static_cast<int>(std::floor(-list->scrollOffset() / kRow));
        int last = static_cast<int>(std::ceil((-list->scrollOffset() + kHeight) / kRow)) - 1;
        return {first, std::min(last, list->rowCount() - 1)};
    }
    // Each move gets a frame of its own, so the list sees a steady speed. Fewer steps over the
    // same way make a faster flick.
    void drag(float y0, float y1, int steps, double holdMs = 0) {
        rt->injectTouch(engine::Phase::Began, 384, y0);
        rt->step();
        for (int i = 1; i <= steps; ++i) {
            rt->injectTouch(engine::Phase::Moved, 384,
                            y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(steps));
            rt->step();
        }
        // Time spent with the finger still lets the speed die away before the release; without it
        // the list coasts on.
        if (holdMs > 0) rt->advance(holdMs);
        rt->injectTouch(engine::Phase::Ended, 384, y1);
        rt->step();
    }
};

TEST_F(TableFixture, AHundredRowsScrollWithOnlyTheVisibleRowsAndAMarginBuilt) {
    build(100);
    size_t most = 0;
    // The lowest offset is -(12000 - 940) = -11060. Each step of 37 is much shorter than a row, so
    // no row can be jumped over, and the count of rows made below can be exact.
    while (list->scrollOffset() > -(100 * kRow - kHeight)) {
        list->scrollBy(-37);
        auto [first, last] = seen();
        for (int i = first; i <= last; ++i)
            ASSERT_TRUE(list->builtRows().count(i)) << "row " << i << " in view but not built";
        most = std::max(most, list->builtRows().size());
    }
    // The bound is 9 + 4 * 2 = 17 rows, well short of the hundred.
    EXPECT_LE(most, static_cast<size_t>(kVisible + 4 * kMargin));
    EXPECT_FALSE(list->builtRows().count(0));
    EXPECT_TRUE(list->builtRows().count(99));
    // Every row was made once on the way down, none twice.
    EXPECT_EQ(made, 100);
    list->scrollToTop();
    EXPECT_TRUE(list->builtRows().count(0));
    EXPECT_FALSE(list->builtRows().count(99));
    EXPECT_LE(list->builtRows().size(), static_cast<size_t>(kVisible + 4 * kMargin));
}

TEST_F(TableFixture, TheOffsetStaysBetweenTheTopAndTheLastRow) {
    build(20);
    list->scrollTo(50);
    EXPECT_EQ(list->scrollOffset(), 0.f);
    list->scrollTo(-1e6f);
    // 20 rows are 2400 high, so the end lies at -1460.
    EXPECT_EQ(list->scrollOffset(), -(20 * kRow - kHeight));
    // Three rows are only 360 high and fit into the view, leaving no way to scroll. The old offset
    // must be pulled back to 0 by the change of count itself, without another scroll.
    list->setRowCount(3);
    EXPECT_EQ(list->scrollOffset(), 0.f);
    EXPECT_EQ(list->builtRows().size(), 3u);
}

TEST_F(TableFixture, ADragFollowsTheFingerAndAHeldReleaseStaysPut) {
    build(100);
    drag(900, 600, 6, 300);
    EXPECT_FLOAT_EQ(list->scrollOffset(), -300.f);
    rt->advance(1000);
    EXPECT_FLOAT_EQ(list->scrollOffset(), -300.f);
    EXPECT_FALSE(list->isTracking());
    EXPECT_EQ(rt->focusOf(1), nullptr);
}

TEST_F(TableFixture, AFlickCoastsOnSlowsAndStops) {
    build(100);
    drag(900, 600, 3);
    float released = list->scrollOffset();
    // A finger moving up makes the offset fall, so its speed is negative.
    EXPECT_LT(list->velocity(), 0.f);
    rt->advance(100);
    float soon = list->scrollOffset();
    EXPECT_LT(soon, released);
    rt->advance(3000);
    EXPECT_EQ(list->velocity(), 0.f);
    float rest = list->scrollOffset();
    EXPECT_LT(rest, soon);
    rt->advance(500);
    EXPECT_EQ(list->scrollOffset(), rest);

    // A flick down at the top goes nowhere; scrolling to the top stops a coast at once.
    list->scrollToTop();
    // The drag pulls past the top, where the offset is held at 0 and no coast may carry it off.
    drag(300, 600, 3);
    EXPECT_EQ(list->scrollOffset(), 0.f);
    drag(900, 600, 3);
    list->scrollToTop();
    // A coast left running by scrollToTop would move the list in this time.
    rt->advance(300);
    EXPECT_EQ(list->scrollOffset(), 0.f);
}

TEST_F(TableFixture, ATouchTheHookTakesIsLetGoAndDoesNotScroll) {
    build(100);
    auto other = rt->stage().add(engine::make<engine::Group>());
    hook = [&](engine::TouchEvent& e) {
        // Takes the touch only once it has moved more than 30 sideways. It hands the focus to the
        // other object before returning true, and from then on the list must leave the finger
        // alone.
        if (std::fabs(e.x - e.xStart) <= 30) return false;
        rt->setFocus(other.get(), e.id);
        return true;
    };
    rt->injectTouch(engine::Phase::Began, 384, 900);
    rt->step();
    EXPECT_TRUE(list->isTracking());
    // Straight up by 50 with no sideways movement, so the hook declines and the list scrolls.
    rt->injectTouch(engine::Phase::Moved, 384, 850);
    rt->step();
    EXPECT_FLOAT_EQ(list->scrollOffset(), -50.f);
    // 440 - 384 = 56 is past the 30, so the hook takes this move, and its 50 upward must not be
    // added to the offset.
    rt->injectTouch(engine::Phase::Moved, 440, 800);
    rt->step();
    EXPECT_FALSE(list->isTracking());
    EXPECT_FLOAT_EQ(list->scrollOffset(), -50.f);
    EXPECT_EQ(rt->focusOf(1), other.get());
    // The release is far from the last point but belongs to the other object, so it neither
    // scrolls the list nor starts a coast.
    rt->injectTouch(engine::Phase::Ended, 440, 500);
    rt->step();
    rt->advance(500);
    EXPECT_FLOAT_EQ(list->scrollOffset(), -50.f);
}

TEST_F(TableFixture, FollowsOnlyTheNewestFingerThatBeganOnIt) {
    build(100);
    list->scrollTo(-500);
    auto finger = [&](engine::Phase phase, float y, int id) {
        rt->injectTouch(phase, 384, y, id);
        rt->step();
    };
    // Begun below the list, a finger sliding up over it is not the list's.
    finger(engine::Phase::Began, 1200, 1);
    finger(engine::Phase::Moved, 900, 1);
    finger(engine::Phase::Moved, 700, 1);
    finger(engine::Phase::Ended, 700, 1);
    rt->advance(300);
    EXPECT_FLOAT_EQ(list->scrollOffset(), -500.f);
    // A second finger takes over; the first one moves nothing any more.
    finger(engine::Phase::Began, 900, 1);
    finger(engine::Phase::Began, 800, 2);
    // The first finger's 200 upward is ignored. Only the second one's way from 800 to 600 counts,
    // taking -500 to -700.
    finger(engine::Phase::Moved, 700, 1);
    EXPECT_FLOAT_EQ(list->scrollOffset(), -500.f);
    finger(engine::Phase::Moved, 600, 2);
    EXPECT_FLOAT_EQ(list->scrollOffset(), -700.f);
    // Lifting the finger that was replaced must not end the tracking of the newer one.
    finger(engine::Phase::Ended, 700, 1);
    EXPECT_TRUE(list->isTracking());
    // Holds the second finger still, so that its release starts no coast and the offset can be
    // compared exactly.
    rt->advance(300);
    finger(engine::Phase::Ended, 600, 2);
    EXPECT_FALSE(list->isTracking());
    rt->advance(300);
    EXPECT_FLOAT_EQ(list->scrollOffset(), -700.f);
}

TEST_F(TableFixture, TheWheelScrollsAShownListUnderThePointerOnly) {
    build(100);
    rt->injectWheel(384, 650, -90);
    rt->step();
    EXPECT_EQ(list->scrollOffset(), -90.f);
    rt->injectWheel(20, 650, -90); // beside the list
    rt->step();
    EXPECT_EQ(list->scrollOffset(), -90.f);
    list->isVisible = false;
    rt->injectWheel(384, 650, -90);
    rt->step();
    EXPECT_EQ(list->scrollOffset(), -90.f);
}

TEST_F(TableFixture, RowsAreDrawnOnlyInsideTheView) {
    build(100);
    // Half of the first row now lies above the view, so the point tested next is inside that row's
    // band and only clipping keeps it from being hit.
    list->scrollTo(-60);
    // A point above the view is clipped: it reaches neither the list nor its rows.
    for (engine::DisplayObject* hit : rt->hitTest(384, 650 - kHeight / 2 - 5))
        EXPECT_NE(hit, list.get());
    bool inside = false;
    for (engine::DisplayObject* hit : rt->hitTest(384, 650))
        inside |= hit == list.get();
    EXPECT_TRUE(inside);
}

} // namespace
