// Screens of the on-screen keyboard, drawn headless at 768 x 1280 (and once at 540 x 960) and
// written as PNG for a person to look at: every layout, shift on and off, the key preview at both
// edges and a name field scrolled to its end. Skipped where the fonts have not been generated.
#include "support/keyboard_rig.h"

#include "global.h"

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

class KeyboardCard : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        keyboard_rig::Options o;
        o.render = true;
        o.width = GetParam() == 768 ? 768 : 540;
        o.height = GetParam() == 768 ? 1280 : 960;
        rig_ = std::make_unique<keyboard_rig::Rig>(o);
        if (!global.bmf["arial"]) GTEST_SKIP() << "fonts not generated (build the fonts target)";
        // A dimmed backdrop and a dialog panel like the upload dialog's, behind the name field.
        auto backdrop = engine::make<engine::Rect>(768.f, 1280.f);
        backdrop->anchorX = backdrop->anchorY = 0;
        backdrop->fill = engine::Color::rgb255(24, 22, 40);
        rig_->rt->sceneLayer().insertAt(0, backdrop);
        auto panel = engine::make<engine::Rect>(560.f, 300.f);
        panel->setPosition(keyboard_rig::Rig::kBoxX, keyboard_rig::Rig::kBoxY + 40);
        panel->fill = engine::Color::rgb255(70, 52, 120);
        rig_->rt->sceneLayer().insertAt(1, panel);
        rig_->openField();
    }

    void shoot(const std::string& name) {
        rig_->rt->step();
        const std::string path =
            cardPath("zandrix_keyboard_" + std::to_string(GetParam()) + "_" + name + ".png");
        ASSERT_TRUE(rig_->rt->screenshot(path));
        std::cout << "test card: " << path << "\n";
    }

    std::unique_ptr<keyboard_rig::Rig> rig_;
};

TEST_P(KeyboardCard, layouts) {
    auto& rig = *rig_;
    rig.tapAll({"a", "n", "n"});
    shoot("alpha1");
    rig.tap("\xE2\x86\x91"); // shift
    shoot("alpha1_shift");
    rig.tap(".?123");
    shoot("symbol1_shift");
    rig.tap("\xE2\x86\x92");
    shoot("symbol2_shift");
    rig.tap("ABC");
    rig.tap("\xE2\x86\x91");
    rig.tap(".?123");
    shoot("symbol1");
    rig.tap("\xE2\x86\x92");
    shoot("symbol2");
}

TEST_P(KeyboardCard, previewAtTheEdges) {
    auto& rig = *rig_;
    rig.press("q");
    shoot("preview_left");
    rig.release("q");
    rig.press("p");
    shoot("preview_right");
    rig.release("p");
    rig.tap(".?123");
    rig.press("\"");
    shoot("preview_symbol");
    rig.release("\"");
}

TEST_P(KeyboardCard, fieldScrolledToItsEnd) {
    auto& rig = *rig_;
    rig.kb().onText("Annabelle Lee of the Kingdom by the Sea");
    shoot("field_end");
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardCard, ::testing::Values(768, 540));

} // namespace
