/*
 * Checks the game's PNG pictures by loading them through cairo, then runs the artgen program as a
 * separate process. The picture tests read files from ZANDRIX_IMAGES_DIR and compare sizes, edge
 * columns and how much of a frame is covered. The Artgen tests work in a directory that their
 * fixture makes before each test and removes afterwards, and judge a run by its exit status, its
 * output and its captured error text.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Gives null when the picture cannot be loaded. Cairo reports that through the status of a surface
// object, not through a null pointer, so the status has to be asked for.
Surface loadPicture(const std::string& name) {
    const std::string path = std::string(ZANDRIX_IMAGES_DIR) + "/" + name + ".png";
    Surface s(cairo_image_surface_create_from_png(path.c_str()));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(s.get());
    return s;
}

// Premultiplied ARGB, as cairo keeps it; comparisons only need equality and alpha.
uint32_t pixel(cairo_surface_t* s, int x, int y) {
    // The stride counts bytes, so the row is found with a byte pointer and only then read as
    // 32-bit pixels.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PictureSize {
    const char* name;
    int width;
    int height;
};

class PictureSizes : public testing::TestWithParam<PictureSize> {};

TEST_P(PictureSizes, HasTheSizeTheScreenLaysItOutAt) {
    const PictureSize& expected = GetParam();
    Surface s = loadPicture(expected.name);
    ASSERT_TRUE(s) << expected.name;
    EXPECT_EQ(cairo_image_surface_get_width(s.get()), expected.width);
    EXPECT_EQ(cairo_image_surface_get_height(s.get()), expected.height);
}

// The last argument names each case after its picture; gtest allows only letters, digits and
// underscores there, so a new picture name has to keep to them.
INSTANTIATE_TEST_SUITE_P(Play, PictureSizes,
                         testing::Values(PictureSize{"zandrix_sheet", 368, 196}, PictureSize{"star1", 15, 16},
                                         PictureSize{"star2", 15, 14}, PictureSize{"moon", 100, 125},
                                         PictureSize{"cloud", 809, 520}, PictureSize{"city", 1683, 360},
                                         PictureSize{"nu_than_tu_do_1", 447, 1200},
                                         PictureSize{"nu_than_tu_do_2", 447, 1200},
                                         PictureSize{"board_out", 768, 1280},
                                         PictureSize{"board_in", 768, 1280},
                                         PictureSize{"btn_pause", 96, 102}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two copies of the skyline scroll side by side, so its last column must run on into its first.
TEST(City, LeftEdgeContinuesRightEdge) {
    Surface s = loadPicture("city");
    ASSERT_TRUE(s);
    const int w = cairo_image_surface_get_width(s.get());
    const int h = cairo_image_surface_get_height(s.get());
    int opaque = 0;
    for (int y = 0; y < h; ++y) {
        ASSERT_EQ(pixel(s.get(), 0, y), pixel(s.get(), w - 1, y)) << "row " << y;
        // Alpha is the top byte, so only fully opaque edge pixels count. With 360 rows, more than
        // 90 must be opaque.
        if ((pixel(s.get(), 0, y) >> 24) == 0xff) ++opaque;
    }
    // Matching only because both edges are empty sky would prove nothing.
    EXPECT_GT(opaque, h / 4);
}

TEST(Sheet, EighthFrameIsEmptyAndTheOthersAreNot) {
    Surface s = loadPicture("zandrix_sheet");
    ASSERT_TRUE(s);
    for (int frame = 0; frame < 8; ++frame) {
        // Frames are 92 x 98 pixels, four to a row: frame 5, counted from 0, starts at x 92, y 98.
        const int x0 = (frame % 4) * 92;
        const int y0 = (frame / 4) * 98;
        int covered = 0;
        for (int y = y0; y < y0 + 98; ++y)
            for (int x = x0; x < x0 + 92; ++x)
                if (pixel(s.get(), x, y) >> 24) ++covered;
        // A pixel with any alpha at all counts as covered, so one faint dot fails the empty frame,
        // while the others need more than 3005 of their 9016 pixels.
        if (frame == 7)
            EXPECT_EQ(covered, 0);
        else
            EXPECT_GT(covered, 92 * 98 / 3) << "frame " << frame + 1;
    }
}

class Artgen : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("artgen_tests_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The paths are quoted for the shell, but `size` is not, so that "15 16" arrives as two
    // arguments. Each run overwrites the captured error text. Callers should only compare the
    // result with 0, since std::system returns a status in the platform's own form.
    int run(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& size) {
        const std::string command = std::string("\"") + ARTGEN_EXE + "\" \"" + in.string() + "\" \"" +
                                    out.string() + "\" " + size + " 2>" + (dir / "stderr").string();
        return std::system(command.c_str());
    }

    std::filesystem::path dir;
};

TEST_F(Artgen, SameSourceGivesSameBytes) {
    const std::filesystem::path source = std::filesystem::path(ARTGEN_SVG_DIR) / "star1.svg";
    ASSERT_EQ(run(source, dir / "a.png", "15 16"), 0);
    ASSERT_EQ(run(source, dir / "b.png", "15 16"), 0);
    EXPECT_EQ(readFile(dir / "a.png"), readFile(dir / "b.png"));
}

TEST_F(Artgen, DamagedSourceIsNamedAndLeavesNoPicture) {
    const std::filesystem::path source = dir / "broken.svg";
    // The unnamed stream is closed at the end of the statement, so the whole text is on disk
    // before artgen reads it.
    std::ofstream(source) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect";
    EXPECT_NE(run(source, dir / "broken.png", "10 10"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.png"));
    EXPECT_NE(readFile(dir / "stderr").find("broken.svg"), std::string::npos);
}

} // namespace
