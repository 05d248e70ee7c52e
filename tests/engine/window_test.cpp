// The desktop window: the phone-shaped content area, input outside it, and sleeping while hidden.
#include <Headless.h>
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace engine;

namespace {

// A window size and the rectangle within it that the content is expected to fill.
struct Shape {
    int w, h;
    Bounds area; // in pixels
};

class ContentArea : public ::testing::TestWithParam<Shape> {};

// Returns the colour as 0xRRGGBB, with alpha masked off. The surface is first converted to a known
// 32-bit layout, since a loaded image may have another one, and the pitch is divided by 4 because
// it counts bytes, not pixels. The point must lie inside the surface, which stays the caller's to
// free.
uint32_t pixelAt(SDL_Surface* s, int x, int y) {
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    uint32_t p = static_cast<uint32_t*>(argb->pixels)[y * argb->pitch / 4 + x];
    SDL_FreeSurface(argb);
    return p & 0xffffff;
}

// A real window on SDL's dummy video driver, fed with platform events.
std::unique_ptr<Runtime> windowed(int w, int h) {
    // SDL chooses its video driver when video starts, so this has to come before the Runtime is
    // built. The final 1 replaces a value already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    RuntimeOptions o;
    o.windowWidth = w;
    o.windowHeight = h;
    o.audio = false;
    o.documentsDir = makeTempDir("window");
    return std::make_unique<Runtime>(o);
}

void push(const SDL_Event& ev) {
    // SDL_PushEvent takes a non-const pointer and puts a copy in the queue, so a local event is
    // enough. It may be called from any thread, which the sleep test relies on.
    SDL_Event copy = ev;
    SDL_PushEvent(&copy);
}

void pushWindowEvent(uint8_t what) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    push(ev);
}

} // namespace

TEST_P(ContentArea, StretchesOverPhoneShapesAndKeepsAPortraitAreaBeyondThem) {
    const Shape& c = GetParam();
    HeadlessOptions o;
    o.width = c.w;
    o.height = c.h;
    auto rt = makeHeadless(o);
    Bounds a = rt->contentArea();
    EXPECT_FLOAT_EQ(a.xMin, c.area.xMin);
    EXPECT_FLOAT_EQ(a.yMin, c.area.yMin);
    EXPECT_FLOAT_EQ(a.xMax, c.area.xMax);
    EXPECT_FLOAT_EQ(a.yMax, c.area.yMax);

    // The area's corners are the content's corners, and what lies there is hit.
    auto whole = rt->sceneLayer().add(make<Rect>(kContentWidth, kContentHeight));
    whole->setPosition(kContentWidth / 2, kContentHeight / 2);
    // contentPoint() turns window pixels into content coordinates and returns nothing outside the
    // area. The area's own edges still count as inside.
    auto topLeft = rt->contentPoint(a.xMin, a.yMin), bottomRight = rt->contentPoint(a.xMax, a.yMax);
    ASSERT_TRUE(topLeft && bottomRight);
    EXPECT_NEAR(topLeft->first, 0, 1e-3);
    EXPECT_NEAR(topLeft->second, 0, 1e-3);
    EXPECT_NEAR(bottomRight->first, kContentWidth, 1e-2);
    EXPECT_NEAR(bottomRight->second, kContentHeight, 1e-2);
    // One pixel in from the corner, so that rounding at the edge cannot decide the hit.
    auto inside = rt->contentPoint(a.xMin + 1, a.yMin + 1);
    ASSERT_TRUE(inside);
    auto hits = rt->hitTest(inside->first, inside->second);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front(), whole.get());
    // Just beside the area, where there is room beside it, nothing is there to take a touch.
    if (a.xMin > 0) {
        EXPECT_FALSE(rt->contentPoint(a.xMin - 1, c.h / 2.f));
    }
    if (a.xMax < c.w) {
        EXPECT_FALSE(rt->contentPoint(a.xMax + 1, c.h / 2.f));
    }
    if (a.yMin > 0) {
        EXPECT_FALSE(rt->contentPoint(c.w / 2.f, a.yMin - 1));
    }
}

// The area is never wider than 3/4 of the window's height: 600 * 3 / 4 = 450, which leaves 175 on
// each side of an 800 wide window. It is never taller than 21/9 of the width: 300 * 21 / 9 = 700,
// which leaves 50 above and below. Shapes between the two limits are filled completely.
INSTANTIATE_TEST_SUITE_P(Windows, ContentArea,
                         ::testing::Values(Shape{540, 960, {0, 0, 540, 960}},
                                           Shape{800, 600, {175, 0, 625, 600}},
                                           Shape{1920, 1080, {555, 0, 1365, 1080}},
                                           Shape{360, 800, {0, 0, 360, 800}},
                                           // Taller than 9 : 21: a band across the middle.
                                           Shape{300, 800, {0, 50, 300, 750}}));

TEST(ContentAreaDrawing, LeavesTheBackdropColourAroundTheArea) {
    HeadlessOptions o;
    o.width = 800;
    o.height = 600;
    o.render = true;
    auto rt = makeHeadless(o);
    // Wider than the content, as scenery that scrolls in from the sides is.
    auto wide = rt->sceneLayer().add(make<Rect>(kContentWidth * 3, kContentHeight));
    wide->setPosition(kContentWidth / 2, kContentHeight / 2);
    wide->fill = {1, 1, 1, 1};
    std::string shot = makeTempDir("area") + "/shot.png";
    ASSERT_TRUE(rt->screenshot(shot));
    SDL_Surface* s = IMG_Load(shot.c_str());
    ASSERT_NE(s, nullptr);
    // The area runs from x 175 to 625, so these points sit just outside and just inside each edge.
    EXPECT_EQ(pixelAt(s, 174, 300), 0x000000u);
    EXPECT_EQ(pixelAt(s, 176, 300), 0xffffffu);
    EXPECT_EQ(pixelAt(s, 623, 300), 0xffffffu);
    EXPECT_EQ(pixelAt(s, 626, 300), 0x000000u);
    SDL_FreeSurface(s);
}

TEST(WindowInput, ClicksBesideTheAreaGoNowhereAndADragOutOfItEndsAtItsEdge) {
    auto rt = windowed(800, 600);
    ASSERT_FALSE(rt->windowFailed());
    std::vector<TouchEvent> heard;
    rt->addTouchListener([&](TouchEvent& e) {
        heard.push_back(e);
        return true;
    });
    auto button = [&](uint32_t type, int x, int y) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.x = x;
        ev.button.y = y;
        push(ev);
        rt->step();
    };
    // The area begins at x 175, so both the press and the release are beside it.
    button(SDL_MOUSEBUTTONDOWN, 100, 300);
    button(SDL_MOUSEBUTTONUP, 100, 300);
    EXPECT_TRUE(heard.empty());

    button(SDL_MOUSEBUTTONDOWN, 400, 300);
    // The right edge is at 625. The release at 700 must still arrive, or the touch would never
    // end, and its x is held at the content's width.
    button(SDL_MOUSEBUTTONUP, 700, 300);
    ASSERT_EQ(heard.size(), 2u);
    // 225 of the area's 450 pixels, which is the middle of the content.
    EXPECT_NEAR(heard[0].x, (400 - 175) * kContentWidth / 450, 1e-2);
    EXPECT_EQ(heard[1].phase, Phase::Ended);
    EXPECT_NEAR(heard[1].x, kContentWidth, 1e-2);
}

TEST(WindowSleep, AHiddenWindowStepsNoFramesUntilItIsShownAgain) {
    auto rt = windowed(540, 960);
    ASSERT_FALSE(rt->windowFailed());
    // -1 stands for an event that was not heard.
    int64_t suspendedAt = -1, resumedAt = -1;
    std::thread waker;
    rt->addSystemListener([&](const SystemEvent& e) {
        // Frame listeners do not run while the window is hidden, so the event that wakes it has to
        // come from another thread.
        if (e.type == SystemEventType::ApplicationSuspend) {
            suspendedAt = rt->frameNumber();
            // Long enough for a dozen frames at 60 a second, had the loop gone on.
            waker = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
            });
        }
        if (e.type == SystemEventType::ApplicationResume) resumedAt = rt->frameNumber();
        return false;
    });
    rt->addFrameListener([&] {
        // The event is only queued here and is handled after the count has moved on, which is why
        // the suspend is expected at frame 4. The resume must see that same number, and counting
        // then goes on to 10.
        if (rt->frameNumber() == 3) pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
        if (rt->frameNumber() == 10) rt->quit();
    });
    rt->runWindowed();
    // Without a suspend the thread was never started and cannot be joined. Once started it must be
    // joined, since destroying a joinable std::thread ends the program.
    if (waker.joinable()) waker.join();
    EXPECT_EQ(suspendedAt, 4);
    EXPECT_EQ(resumedAt, suspendedAt);
    EXPECT_FALSE(rt->isSuspended());
    EXPECT_EQ(rt->frameNumber(), 10);
}
