// The crowded dialogs keep 20 units clear between their parts at both extreme window shapes the
// game allows (9 : 21 and 3 : 4), measured from the display tree in content units.
#include "Box.h"
#include "global.h"
#include "playgame.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The checks use "at least", so a gap of exactly 20 passes.
constexpr float kClear = 20;

struct Shape {
    const char* name;
    int width, height;
};
// Pixel sizes with the exact ratios: 540 / 1260 = 9 / 21 and 600 / 800 = 3 / 4.
constexpr Shape kShapes[] = {{"9:21", 540, 1260}, {"3:4", 600, 800}};

std::string describe(const engine::Bounds& b) {
    return "[" + std::to_string(b.xMin) + ", " + std::to_string(b.yMin) + " .. " + std::to_string(b.xMax) +
           ", " + std::to_string(b.yMax) + "]";
}

// How far below `upper` the top of `lower` is.
float gapBelow(const engine::DisplayObject& upper, const engine::DisplayObject& lower) {
    // y grows downwards, so an upper part ending at 300 and a lower one starting at 325 give 25. A
    // negative result means that they overlap.
    return lower.contentBounds().yMin - upper.contentBounds().yMax;
}

} // namespace

TEST(Clearance, TheGameOverQuestionStandsClearOfTheBestScoreAndTheButtons) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        harness::Options o;
        o.width = shape.width;
        o.height = shape.height;
        auto rt = harness::gameRuntime(o);
        harness::standInScene(*rt, "scripts/menu");
        rt->scenes().go("scripts/playgame");
        rt->run(2);
        auto* scene = dynamic_cast<playgame::Scene*>(rt->scenes().current());
        // The cast gives null if another scene is current, and the lines below use the pointer at
        // once.
        ASSERT_NE(scene, nullptr);
        global.DataGame.set("HighScore", 12345);
        scene->groupGame->gameover();
        // The dialog opens a little over three seconds after the end of the game, so its parts are
        // measured after that.
        rt->advance(3300);
        auto& over = *scene->boxGameover;
        ASSERT_TRUE(over.isVisible);
        const auto& question = *over.textQuestion;
        EXPECT_GE(gapBelow(*over.highScoreLine, question), kClear)
            << describe(over.highScoreLine->contentBounds()) << " " << describe(question.contentBounds());
        for (const auto* button : {over.btnYes.get(), over.btnNo.get()})
            EXPECT_GE(gapBelow(question, *button), kClear)
                << describe(question.contentBounds()) << " " << describe(button->contentBounds());
        // gapBelow gives the panel's top minus the button's bottom, and adding the panel's height
        // turns that into the distance from the button to the panel's lower edge. With a panel
        // from 200 to 900 and a button ending at 860: 200 - 860 + 700 = 40.
        EXPECT_GE(gapBelow(*over.btnYes, *over.panel) + over.panel->contentBounds().height(), kClear)
            << "the buttons inside the panel";
    }
}

TEST(Clearance, TheControlsCardsColumnsAndTitleStandClear) {
    for (const Shape& shape : kShapes) {
        for (bool withKeys : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (withKeys ? " with keys" : " touch only"));
            harness::Options o;
            o.width = shape.width;
            o.height = shape.height;
            auto rt = harness::gameRuntime(o);
            auto card = rt->sceneLayer().add(Box::newHint(*rt, withKeys));
            card->show({});
            rt->step();
            const auto panel = card->panel->contentBounds();
            const auto title = card->title->contentBounds();
            EXPECT_GE(title.xMin - panel.xMin, kClear) << describe(title) << " in " << describe(panel);
            EXPECT_GE(panel.xMax - title.xMax, kClear) << describe(title) << " in " << describe(panel);
            EXPECT_GE(title.yMin - panel.yMin, kClear) << describe(title) << " in " << describe(panel);
            // With no rows the loop below would check nothing and the test would pass.
            ASSERT_FALSE(card->rows.empty());
            for (const auto& row : card->rows) {
                const auto what = row.what->contentBounds(), does = row.does->contentBounds();
                // Measured within one row: from the right edge of its first text to the left edge
                // of its second.
                EXPECT_GE(does.xMin - what.xMax, kClear) << row.what->text() << " " << describe(what) << " / "
                                                         << row.does->text() << " " << describe(does);
                EXPECT_GE(panel.xMax - does.xMax, kClear) << row.does->text();
                EXPECT_GE(what.xMin - panel.xMin, kClear) << row.what->text();
            }
        }
    }
}
