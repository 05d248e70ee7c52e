// Pictures larger than the game can draw are refused before they are decoded.
#include <Graphics.h>
#include <Headless.h>
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

using namespace engine;

namespace {

// The ASSERT macros return from the function they stand in, so this helper has to be void, and a
// failure here ends the helper but not the test that called it.
void savePng(const std::string& path, int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, 0xFF336699);
    ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

void saveBmp(const std::string& path, int w, int h) {
    // The pixels stay as SDL creates them, since only the size of the picture matters here.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

// A PNG whose header says 20000 x 20000: decoding it would take 1.6 GB.
void saveHugePngHeader(const std::string& path) {
    // The data stops right after the header's fields, with no pixel data behind them, so the
    // picture could never be decoded. The size message can only come from reading the header
    // first.
    const unsigned char header[] = {0x89, 'P', 'N',  'G',  '\r', '\n', 0x1A, '\n', 0,    0,
                                    0,    13,  'I',  'H',  'D',  'R',  0,    0,    0x4E, 0x20,
                                    0,    0,   0x4E, 0x20, 8,    6,    0,    0,    0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

} // namespace

TEST(PictureSize, PicturesPastTheLimitAreRefusedWithTheirName) {
    std::string dir = makeTempDir("pictures");
    PictureCache cache(dir);
    saveHugePngHeader(dir + "/huge.png");
    // One pixel past the limit on one side and a single pixel on the other: the picture is tiny in
    // memory, so each side has to be checked by itself, not the area.
    savePng(dir + "/wide.png", 8193, 1);
    saveBmp(dir + "/tall.bmp", 1, 8193);
    for (const std::string name : {"huge.png", "wide.png", "tall.bmp"}) {
        testing::internal::CaptureStderr();
        auto pic = cache.load(name);
        // The message has to hold the full path, folder included, as well as the limit.
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pic, nullptr) << name;
        EXPECT_NE(err.find(dir + "/" + name), std::string::npos) << err;
        EXPECT_NE(err.find("larger than 8192"), std::string::npos) << err;
    }
}

TEST(PictureSize, PicturesUpToTheLimitLoad) {
    std::string dir = makeTempDir("pictures");
    PictureCache cache(dir);
    // Exactly 8192 is still allowed, once as a width and once as a height.
    savePng(dir + "/edge.png", 8192, 2);
    saveBmp(dir + "/edge.bmp", 2, 8192);
    auto png = cache.load("edge.png");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->width(), 8192);
    auto bmp = cache.load("edge.bmp");
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->height(), 8192);
}
