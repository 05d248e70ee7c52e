// The software renderer: how pictures are tinted, blended, placed and clipped, and how its cache of
// scaled pictures is reused, renewed and kept within bounds.
#include <Graphics.h>
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include <unistd.h>

using namespace engine;

namespace {

constexpr int kSize = 64;

// Makes a picture of one colour, so any pixel well inside it has a known value at whatever size it
// is drawn. The surface is handed to the Picture and not freed here.
std::shared_ptr<Picture> solid(int w, int h, uint32_t argb) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, argb);
    return std::make_shared<Picture>(s);
}

// Takes one 8-bit channel out of an ARGB pixel: shift 24 is alpha, 16 red, 8 green and 0 blue.
int channel(uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 255);
}

// A 64x64 software target; the parameter says whether the renderer is handed the surface itself
// or composes in a texture that is copied over.
// Pixels of the surface as they are now.
std::vector<uint32_t> pixels(SDL_Surface* s) {
    // A copy, so it can be compared with what a later draw leaves in the same surface. Rows are
    // found by pitch, which is in bytes and may exceed the width, hence the division by 4 for
    // 32-bit pixels.
    std::vector<uint32_t> out;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            out.push_back(static_cast<const uint32_t*>(s->pixels)[y * s->pitch / 4 + x]);
    return out;
}

// Each test runs once per way of composing and reads its result from the surface in both, so the
// pixels must agree. The tests differ by parameter only where partial redraws are concerned.
class SoftwareRendering : public ::testing::TestWithParam<bool> {
  protected:
    SoftwareRendering() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
        sdl = SDL_CreateSoftwareRenderer(surface);
        renderer = std::make_unique<Renderer>(sdl, fonts, GetParam() ? surface : nullptr);
    }
    ~SoftwareRendering() override {
        // The order matters: the Renderer works through sdl, and sdl draws into the surface, so
        // each goes before what it depends on.
        renderer.reset();
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
    // The build counts in renderer->stats speak of the latest draw: a second, unchanged draw
    // reports 0 built. Tests therefore read them before drawing again.
    void draw() { renderer->draw(*root, Transform{}, kSize, kSize); }
    uint32_t pixel(int x, int y) const {
        return static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
    }
    // Draws the group directly, then as a cached layer (built once), and compares the pixels.
    void expectLayerLooksDrawnDirectly(Group& group) {
        // The direct picture has to be taken first, while the group is not yet cached. The helper
        // leaves cacheAsLayer on, and callers may go on from the built layer.
        draw();
        auto direct = pixels(surface);
        group.cacheAsLayer = true;
        draw();
        EXPECT_EQ(renderer->stats.layersBuilt, 1);
        auto layered = pixels(surface);
        // Compares channel by channel and allows a difference of 1, as blending through a layer in
        // between rounds at other points than blending straight onto the target. A failure prints
        // the index, which is y * 64 + x.
        for (size_t i = 0; i < direct.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_LE(std::abs(channel(direct[i], shift) - channel(layered[i], shift)), 1) << i;
    }
    // A picture placed by its top-left corner.
    std::shared_ptr<Image> place(std::shared_ptr<Picture> pic, float x, float y, float w, float h) {
        auto img = root->add(make<Image>(std::move(pic), w, h));
        img->anchorX = img->anchorY = 0;
        img->setPosition(x, y);
        return img;
    }

    SDL_Surface* surface = nullptr;
    SDL_Renderer* sdl = nullptr;
    // Handed to the renderer at construction, so it stands above it and is destroyed later.
    Fonts fonts;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<Group> root = make<Group>();
};

INSTANTIATE_TEST_SUITE_P(Renderer, SoftwareRendering, ::testing::Bool());

struct BlendCase {
    uint32_t picture; // straight ARGB
    Color tint;
    float alpha;
};

TEST_P(SoftwareRendering, TintMultipliesThePictureAndAlphaBlendsItOverWhatIsBelow) {
    const BlendCase cases[] = {
        {0xFF8040C0, Color{}, 1.f},
        {0xFF8040C0, Color::rgb255(255, 128, 64), 1.f},
        {0xFF8040C0, Color::rgb255(255, 128, 64), 0.5f},
        {0x80FFFFFF, Color{}, 1.f},
        {0x80FFFFFF, Color::rgb255(0, 255, 0), 0.3f},
        {0x00FFFFFF, Color{}, 1.f},
    };
    ASSERT_TRUE(renderer->software());
    for (const auto& c : cases) {
        // Starts each case from an empty scene, or the earlier pictures would shine through the
        // translucent ones.
        root->clear();
        auto bg = root->add(make<Rect>(kSize, kSize));
        bg->anchorX = bg->anchorY = 0;
        bg->fill = Color::rgb255(20, 100, 200);
        // Scaled up, so the picture goes through the filter as well.
        auto img = place(solid(8, 8, c.picture), 16, 16, 32, 32);
        img->tint = c.tint;
        img->alpha = c.alpha;
        draw();
        // The expected mix in floating point. For the third case a is 0.5: red gives 128 * 1 * 0.5
        // + 20 * 0.5 = 74, green about 16 + 50 = 66, blue about 24 + 100 = 124.
        float a = channel(c.picture, 24) / 255.f * c.alpha;
        float tint[3] = {c.tint.r, c.tint.g, c.tint.b}, below[3] = {20, 100, 200};
        for (int k = 0; k < 3; ++k) {
            float want = channel(c.picture, 16 - 8 * k) * tint[k] * a + below[k] * (1 - a);
            // k runs over red, green and blue, so the shift goes 16, 8, 0. The margin of 2.5
            // leaves room for the rounding of scaling, tinting and blending to 8 bits.
            EXPECT_NEAR(channel(pixel(32, 32), 16 - 8 * k), want, 2.5)
                << std::hex << c.picture << " channel " << k;
            // The point (8, 8) lies outside the picture, which begins at 16, so the background
            // must be there exactly.
            EXPECT_EQ(channel(pixel(8, 8), 16 - 8 * k), below[k]);
        }
        EXPECT_EQ(channel(pixel(32, 32), 24), 255);
    }
}

TEST_P(SoftwareRendering, PicturesSnapToTheNearestPixelAndKeepTheirSize) {
    auto pic = solid(10, 10, 0xFFFFFFFF);
    // 5.4 goes down to 5 and 5.6 up to 6; in both cases the picture is still 10 pixels wide.
    for (float x : {5.f, 5.4f, 5.6f, 6.f}) {
        root->clear();
        place(pic, x, 20, 10, 10);
        draw();
        int first = -1, count = 0;
        // Scans one row through the picture, rows 20 to 29, and counts pure white alone: an edge
        // blended over two pixels would make the count fall short of 10.
        for (int px = 0; px < kSize; ++px)
            if (pixel(px, 25) == 0xFFFFFFFF) {
                if (first < 0) first = px;
                ++count;
            }
        EXPECT_EQ(first, static_cast<int>(std::lround(x))) << x;
        EXPECT_EQ(count, 10) << x;
    }
}

TEST_P(SoftwareRendering, ContainersClipPicturesAndShapes) {
    auto box = root->add(make<ClipGroup>(20, 20));
    box->setPosition(32, 32); // covers 22..42
    auto img = box->add(make<Image>(solid(4, 4, 0xFFFF0000), 60, 60));
    // Children are placed from the middle of the group, so the picture would span 2 to 62
    // unclipped and the green strip rows 30 to 33. Both reach beyond the box on either side.
    img->setPosition(0, 0);
    auto r = box->add(make<Rect>(60, 4));
    r->setPosition(0, 0);
    r->fill = Color::rgb255(0, 255, 0);
    auto outside = root->add(make<Circle>(5));
    outside->setPosition(10, 10);
    draw();
    EXPECT_EQ(pixel(25, 25), 0xFFFF0000u);
    EXPECT_EQ(pixel(32, 32), 0xFF00FF00u);
    EXPECT_EQ(pixel(21, 32), 0xFF000000u);
    EXPECT_EQ(pixel(42, 32), 0xFF000000u);
    EXPECT_EQ(pixel(32, 50), 0xFF000000u);
    // Drawing after the container is no longer clipped.
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFFFu);
    // The corner of the circle's bounding square, about 7 units from its centre and so outside the
    // radius of 5.
    EXPECT_EQ(pixel(5, 5), 0xFF000000u);
}

TEST_P(SoftwareRendering, HairlinesStillCoverAPixel) {
    auto line = root->add(make<Rect>(40, 0.3f));
    line->anchorX = line->anchorY = 0;
    // The line runs from 30.1 to 30.4 and holds no pixel centre, so plain rasterising would lose
    // it. It is expected to fill row 30 fully and leave row 31 alone.
    line->setPosition(10, 30.1f);
    auto ring = root->add(make<Circle>(20));
    ring->setPosition(32, 32);
    // A clear fill leaves just the outline, so the black middle shows that the ring was not filled
    // in.
    ring->fill = Color{0, 0, 0, 0};
    ring->stroke = Color{};
    ring->strokeWidth = 0.4f;
    draw();
    EXPECT_EQ(pixel(20, 30), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(20, 31), 0xFF000000u);
    // A radius of 20 about 32 spans 12 to 52 with the far edge excluded, which makes 12 and 51 the
    // outermost pixels.
    for (auto [x, y] : {std::pair{12, 32}, {51, 32}, {32, 12}, {32, 51}})
        EXPECT_EQ(pixel(x, y), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(32, 32), 0xFF000000u);
}

TEST_P(SoftwareRendering, ScaledPicturesAreReusedAndRenewedWhenTheTintChanges) {
    auto img = place(solid(8, 8, 0xFFFFFFFF), 0, 0, 20, 20);
    draw();
    EXPECT_EQ(renderer->stats.scaledBuilt, 1);
    draw();
    EXPECT_EQ(renderer->stats.scaledBuilt, 0);
    // The tint is part of the scaled picture, so changing it costs one rebuild; alpha, changed
    // further down, is applied while drawing and costs none.
    img->tint = Color::rgb255(255, 0, 0);
    draw();
    EXPECT_EQ(renderer->stats.scaledBuilt, 1);
    EXPECT_EQ(pixel(10, 10), 0xFFFF0000u);
    // A new size is a new scaled picture too; the frame's alpha is not.
    img->width = 30;
    draw();
    EXPECT_EQ(renderer->stats.scaledBuilt, 1);
    img->alpha = 0.5f;
    draw();
    EXPECT_EQ(renderer->stats.scaledBuilt, 0);
    // Red at both sizes; white went when red replaced it.
    EXPECT_EQ(renderer->stats.scaledEntries, 2u);
}

TEST_P(SoftwareRendering, ScaledPicturesUnusedForAWhileAreDropped) {
    auto pic = solid(8, 8, 0xFFFFFFFF);
    place(pic, 0, 0, 20, 20);
    // The same picture at another size gets an entry of its own, which nothing uses once this
    // image is removed.
    auto gone = place(pic, 30, 30, 10, 10);
    draw();
    gone->removeFromParent();
    // After this many draws without use the entry is still there; the one draw that follows goes
    // over the limit and drops it.
    for (int i = 0; i < Renderer::kScaledKeepFrames; ++i)
        draw();
    EXPECT_EQ(renderer->stats.scaledEntries, 2u);
    draw();
    EXPECT_EQ(renderer->stats.scaledEntries, 1u);
}

TEST_P(SoftwareRendering, AReplacedTintIsLetGoAtOnceWhileTintsInUseStay) {
    auto pic = solid(8, 8, 0xFFFFFFFF);
    auto a = place(pic, 0, 0, 20, 20);
    draw();
    // The same size in another tint takes the same number of bytes, so an equal total later on
    // shows that the old tint was let go and not merely left out of the count.
    size_t one = renderer->stats.scaledBytes;
    a->tint = Color::rgb255(0, 0, 255);
    draw();
    EXPECT_EQ(renderer->stats.scaledEntries, 1u);
    EXPECT_EQ(renderer->stats.scaledBytes, one);
    EXPECT_EQ(pixel(10, 10), 0xFF0000FFu);
    // The same picture at the same size in two tints at once keeps both.
    auto b = place(pic, 30, 30, 20, 20);
    draw();
    EXPECT_EQ(renderer->stats.scaledEntries, 2u);
    // Further draws would show whether two tints in use push each other out, each being taken for
    // the replacement of the other.
    for (int i = 0; i < 3; ++i)
        draw();
    EXPECT_EQ(renderer->stats.scaledEntries, 2u);
    EXPECT_EQ(pixel(40, 40), 0xFFFFFFFFu);
}

TEST_P(SoftwareRendering, APictureLetGoIsDroppedAndOneInItsPlaceIsDrawnAfresh) {
    SDL_Surface* red = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(red, nullptr, 0xFFFF0000);
    // With make_shared the object and its count share one block, which any remaining weak_ptr
    // keeps allocated. Made with new, the picture's own memory is freed with its last owner and
    // can be handed out again.
    auto img = place(std::shared_ptr<Picture>(new Picture(red)), 0, 0, 20, 20);
    draw();
    img->removeFromParent();
    // The parent's reference and this one were the last on the red picture; the draw below must
    // not find its entry by address.
    img.reset();
    // Made apart from its shared count, the next picture likely lands at the address of the one
    // before; it must not be mistaken for it.
    SDL_Surface* green = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(green, nullptr, 0xFF00FF00);
    img = place(std::shared_ptr<Picture>(new Picture(green)), 0, 0, 20, 20);
    draw();
    EXPECT_EQ(pixel(10, 10), 0xFF00FF00u);
    EXPECT_EQ(renderer->stats.scaledEntries, 1u);
    img->removeFromParent();
    img.reset();
    // Nothing is left to draw, yet the draw itself has to clear out the entry of a picture that no
    // longer exists.
    draw();
    EXPECT_EQ(renderer->stats.scaledEntries, 0u);
}

TEST_P(SoftwareRendering, ScaledPicturesStayWithinTheBudget) {
    auto pic = solid(16, 16, 0xFF336699);
    auto img = place(pic, 0, 0, 1000, 1000); // 4 MB when scaled
    // Heights from 1000 down to 977 make 24 different sizes, about 95 MB if all were kept. The
    // bound is checked after every draw, not just at the end.
    for (int i = 0; i < 24; ++i) {
        img->height = 1000.f - i;
        draw();
        EXPECT_LE(renderer->stats.scaledBytes, Renderer::kScaledBudgetBytes);
    }
    EXPECT_EQ(pixel(10, 10), 0xFF336699u);
    // Blown up far past the screen, a picture is drawn without being kept.
    img->width = img->height = 5000;
    // At 5000 by 5000 the scaled copy would take 100 MB, so a build count of 0 together with the
    // right colour shows it was drawn straight from its source.
    draw();
    EXPECT_EQ(renderer->stats.scaledBuilt, 0);
    EXPECT_EQ(pixel(10, 10), 0xFF336699u);
}

TEST_P(SoftwareRendering, ChangesRedrawnWhereTheyHappenMatchAWholeFrame) {
    // Both pictures are translucent and overlap from 20 to 34, so a part redrawn without clearing,
    // or without what lies below, would come out in a different colour.
    auto back = place(solid(8, 8, 0x80FF0000), 4, 4, 30, 30);
    auto front = place(solid(8, 8, 0xC00000FF), 20, 20, 30, 30);
    auto box = root->add(make<Rect>(10, 10));
    box->setPosition(50, 10);
    auto clip = root->add(make<ClipGroup>(20, 20));
    clip->setPosition(15, 50);
    // Wider than the clip, so moving either of them changes what the clip cuts off.
    auto inside = clip->add(make<Rect>(30, 8));
    inside->fill = Color::rgb255(0, 255, 0);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The cases build on one another and their order counts: "shown again" needs "hidden" before
    // it, and "removed" takes away the picture that was tinted and faded.
    std::vector<Case> cases = {
        {"moved a whole pixel", [&] { back->x += 1; }},
        {"moved a fraction of a pixel", [&] { back->x += 0.2f; }},
        {"tinted", [&] { front->tint = Color::rgb255(255, 255, 0); }},
        {"faded", [&] { front->alpha = 0.5f; }},
        {"brought to the front", [&] { back->moveToFront(); }},
        {"hidden", [&] { box->isVisible = false; }},
        {"shown again", [&] { box->isVisible = true; }},
        {"removed", [&] { front->removeFromParent(); }},
        {"added", [&] { place(solid(4, 4, 0xFFFFFFFF), 40, 40, 6, 6); }},
        {"clip moved", [&] { clip->x += 3; }},
        {"moved inside the clip", [&] { inside->x -= 4; }},
    };
    // The first frame has nothing to build on; drawing it here lets each case start from a
    // complete picture.
    draw();
    for (const auto& c : cases) {
        c.change();
        draw();
        auto damaged = pixels(surface);
        // Read before invalidate() and the next draw, which replaces the stats with those of a
        // whole frame.
        bool partial = !renderer->stats.wholeFrame;
        renderer->invalidate();
        draw();
        EXPECT_EQ(damaged, pixels(surface)) << c.what;
        // Only a target that keeps its pixels is redrawn in parts.
        EXPECT_EQ(partial, GetParam()) << c.what;
    }
    // Nothing changed since the last whole frame, so a target that keeps its pixels should report
    // no changed areas.
    draw();
    if (GetParam()) {
        EXPECT_TRUE(renderer->changed().empty());
    }
}

TEST_P(SoftwareRendering, ACachedLayerLooksLikeItsChildrenAndIsComposedAgainWhenOneChanges) {
    auto group = root->add(make<Group>());
    // Two translucent pictures, 4 to 34 and 16 to 46 across, so the layer has to get their overlap
    // right as well as each one alone.
    for (auto [argb, x] : {std::pair{0x80FF0000u, 4.f}, {0xA000FF00u, 16.f}}) {
        auto img = group->add(make<Image>(solid(8, 8, argb), 30, 30));
        img->anchorX = img->anchorY = 0;
        img->setPosition(x, 10);
    }
    expectLayerLooksDrawnDirectly(*group);
    draw();
    EXPECT_EQ(renderer->stats.layersBuilt, 0);
    // The second child is the green one. At x = 40 it lies alone, the red one ending at 34, so a
    // green channel of 0 shows that the layer was composed again.
    group->children()[1]->tint = Color::rgb255(0, 0, 0);
    draw();
    EXPECT_EQ(renderer->stats.layersBuilt, 1);
    EXPECT_EQ(channel(pixel(40, 20), 8), 0);
}

// A fresh directory holding p.png, 8 x 8 pixels of one opaque colour (0xFF2060A0); empty on failure.
std::filesystem::path flatPngDir(const std::string& prefix) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on side by side out of each other's
    // directory.
    fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
    fs::create_directories(dir);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    // Red, green and blue all differ, so channels swapped on the way through the file would show.
    SDL_FillRect(s, nullptr, 0xFF2060A0);
    // IMG_SavePNG returns 0 on success. The outcome is kept until the surface is freed, then
    // turned into the empty path that callers check.
    bool saved = IMG_SavePNG(s, (dir / "p.png").c_str()) == 0;
    SDL_FreeSurface(s);
    return saved ? dir : fs::path();
}

TEST_P(SoftwareRendering, APictureReadFromAFileIsTintedAnewWithoutItsFile) {
    namespace fs = std::filesystem;
    fs::path dir = flatPngDir("zandrix-graphics-");
    ASSERT_FALSE(dir.empty());
    PictureCache pictures(dir.string());
    auto img = place(pictures.load("p.png"), 0, 0, 20, 20);
    // This draw has to come before the directory is removed, as it produces the scaled pixels the
    // later tint is made from.
    draw();
    // Red, green and blue keep their places whatever order the file decodes in.
    EXPECT_EQ(pixel(10, 10), 0xFF2060A0u);
    // Scaled and kept, the picture needs its file no more: a level-up's new tint comes from the
    // kept pixels.
    fs::remove_all(dir);
    img->tint = Color::rgb255(255, 128, 64);
    draw();
    // Worked out from 0x2060A0: red 32 stays 32 (0x20), green 96 * 128 / 255 is about 48 (0x30),
    // and blue 160 * 64 / 255 about 40 (0x28).
    EXPECT_EQ(pixel(10, 10), 0xFF203028u);
    EXPECT_EQ(pixel(19, 19), 0xFF203028u);
    EXPECT_EQ(pixel(20, 20), 0xFF000000u);
}

TEST_P(SoftwareRendering, APictureDrawnAtSizesThatKeepChangingKeepsItsDecodedPixels) {
    namespace fs = std::filesystem;
    fs::path dir = flatPngDir("zandrix-sizes-");
    ASSERT_FALSE(dir.empty());
    PictureCache pictures(dir.string());
    auto img = place(pictures.load("p.png"), 0, 0, 20, 20);
    draw();
    // The second size in a row is the sign that sizes keep changing; the decoded pixels are
    // expected to stay from here on.
    img->width = 30;
    draw();
    // Decoded again right after it was let go: a new size now needs no file.
    fs::remove_all(dir);
    img->width = 40;
    draw();
    // The last column at the new width, so the third size really was built and not left at 30.
    EXPECT_EQ(pixel(39, 10), 0xFF2060A0u);
}

TEST_P(SoftwareRendering, ACachedLayerTallerThanItsBandsOfRowsLooksLikeItsChildren) {
    auto group = root->add(make<Group>());
    // Covers rows 1 to 61 of the 64, so the layer is nearly as tall as the target, and stretches
    // 16 rows to 61, which is no whole factor.
    auto tall = group->add(make<Image>(solid(4, 16, 0x80FF8000u), 20, 61));
    tall->anchorX = tall->anchorY = 0;
    tall->setPosition(2, 1);
    auto ring = group->add(make<Circle>(25));
    ring->setPosition(36, 33);
    ring->fill = Color::rgb255(0, 0, 255);
    // Half transparent, so the ring blends with the picture below it where they meet, from about x
    // = 11 to 21; a seam between bands would show there as a differing pixel.
    ring->fill.a = 0.5f;
    ring->stroke = Color::rgb255(255, 255, 255);
    ring->strokeWidth = 3;
    expectLayerLooksDrawnDirectly(*group);
}

} // namespace
