// Test cards of both generated fonts, drawn headless and written as PNG for a person to look at:
// the pixel font at the sizes the screens use with a message-box paragraph and tinted lines, and
// the arial font with the keyboard's characters. Skipped where the fonts have not been generated.
#include "libBmf.h"

#include "language.h"
#include "support/harness.h"

#include <Headless.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

// Written to $ZANDRIX_TESTCARD_DIR, else the test temporary directory.
std::string cardPath(const std::string& name) {
    const char* dir = std::getenv("ZANDRIX_TESTCARD_DIR");
    return (std::filesystem::path(dir ? dir : ::testing::TempDir()) / name).string();
}

// The screens' pixel-font options.
libBmf::TextOptions pixelOptions(double size) {
    libBmf::TextOptions o;
    o.base = 10;
    o.space = 30;
    o.size = size;
    return o;
}

class libBmfTestCard : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::HeadlessOptions o;
        o.render = true;
        o.width = 768;
        o.height = 1280;
        o.resourceDir = harness::resourceDir();
        rt_ = engine::makeHeadless(o);
        const auto& files = rt_->files();
        if (!engine::Files::canRead(files.resourcePath("bitfont/pixel.json")) ||
            !engine::Files::canRead(files.resourcePath("bitfont/arial.json")))
            GTEST_SKIP() << "fonts not generated (build the fonts target)";
        pixel_ = libBmf::loadFont(*rt_, "bitfont/pixel");
        arial_ = libBmf::loadFont(*rt_, "bitfont/arial");
        ASSERT_TRUE(pixel_);
        ASSERT_TRUE(arial_);

        auto bg = engine::make<engine::Rect>(768.f, 1280.f);
        bg->anchorX = bg->anchorY = 0;
        bg->fill = engine::Color::rgb255(24, 22, 40);
        rt_->stage().insert(bg);
        auto panel = engine::make<engine::Rect>(768.f, 150.f);
        panel->anchorX = panel->anchorY = 0;
        panel->y = 1130;
        panel->fill = engine::Color::rgb255(235, 230, 215);
        rt_->stage().insert(panel);
    }

    // Left-aligned, below the row before.
    std::shared_ptr<libBmf::BmfText> row(const std::string& text, const std::shared_ptr<libBmf::Font>& font,
                                         const libBmf::TextOptions& options) {
        auto t = libBmf::newText(text, font, options);
        t->anchorX = 0;
        t->anchorY = 0;
        t->x = 16;
        t->y = y_;
        rt_->stage().insert(t);
        y_ = t->contentBounds().yMax + 10;
        return t;
    }

    void shoot(const std::string& name) {
        rt_->step();
        const std::string path = cardPath(name);
        ASSERT_TRUE(rt_->screenshot(path));
        std::cout << "test card: " << path << "\n";
    }

    std::unique_ptr<engine::Runtime> rt_;
    std::shared_ptr<libBmf::Font> pixel_, arial_;
    float y_ = 12;
};

TEST_F(libBmfTestCard, pixel) {
    std::string ascii;
    for (char c = 33; c <= 126; ++c)
        ascii += c;
    ascii += "\xC2\xA9";
    for (double size : {16.0, 22.0}) {
        auto o = pixelOptions(size);
        o.lineHeight = 100;
        o.width = 690;
        auto t = row(ascii, pixel_, o);
        EXPECT_EQ(t->letter.size(), 95u); // the whole glyph set
    }
    row("SCORE 00042", pixel_, pixelOptions(30));
    row("HI SCORE 12345", pixel_, pixelOptions(40));
    row("PAUSED", pixel_, pixelOptions(60));

    // The message box's paragraph, centred on the screen's axis, under a bar 500 wide.
    auto box = pixelOptions(22);
    box.lineHeight = 100;
    box.width = 500;
    box.align = "center";
    auto paragraph = libBmf::newText(language::get("server_error"), pixel_, box);
    paragraph->x = 384;
    paragraph->anchorY = 0;
    paragraph->y = y_ + 24;
    rt_->stage().insert(paragraph);
    EXPECT_GE(paragraph->lines.size(), 2u);
    auto bar = engine::make<engine::Rect>(500.f, 4.f);
    bar->fill = engine::Color::rgb255(90, 200, 255);
    bar->x = 384;
    bar->y = y_ + 12;
    rt_->stage().insert(bar);

    auto gold = libBmf::newText("TOTAL SCORE 01234", pixel_, pixelOptions(30));
    gold->setFillColor(0.95, 0.75, 0.2);
    gold->x = 384;
    gold->y = 1170;
    rt_->stage().insert(gold);
    auto dark = libBmf::newText("MUSIC: ON  SOUND: OFF", pixel_, pixelOptions(30));
    dark->setFillColor(0.15, 0.1, 0.3);
    dark->x = 384;
    dark->y = 1240;
    rt_->stage().insert(dark);
    shoot("zandrix_testcard_pixel.png");
}

TEST_F(libBmfTestCard, arialKeyboard) {
    const std::string keys[] = {
        "qwertyuiop", "1234567890",
        "\xE2\x82\xAC \xC2\xA3 \xC2\xA5 \xC2\xBF \xE2\x86\x91 \xE2\x86\x92 \xE2\x86\x90"};
    for (double size : {40.0, 70.0, 100.0}) {
        libBmf::TextOptions o;
        o.size = size;
        for (const auto& k : keys) {
            // Every key of the on-screen keyboard has a glyph.
            auto t = row(k, arial_, o);
            EXPECT_EQ(t->letter.size(), libBmf::glyphKeys(k).size()) << k;
        }
    }
    libBmf::TextOptions o;
    o.size = 70;
    auto tinted = row("Enter your name", arial_, o);
    tinted->setFillColor(0.2, 0.15, 0.35);
    tinted->y = 1180;
    shoot("zandrix_testcard_arial.png");
}

} // namespace
