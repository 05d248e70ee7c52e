// The controls card of a device's first game: shown over the held well until a touch or a key
// closes it, then kept as seen in setting.sys beside every other member.
#include "Box_hint.h"
#include "global.h"
#include "playgame.h"
#include "startup.h"
#include "support/harness.h"

#include <Files.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using engine::Phase;
using nlohmann::json;

namespace {

class FirstGame : public ::testing::Test {
  protected:
    // A device whose setting.sys holds this (none: no file), on which the game is started.
    void start(const std::optional<std::string>& settings, std::string dir = {}) {
        harness::Options o;
        o.firstRun = true;
        o.documentsDir = dir.empty() ? engine::makeTempDir("hint") : dir;
        docs = o.documentsDir;
        if (settings) {
            ASSERT_TRUE(engine::Files::writeFileAtomic(docs + "/setting.sys", *settings));
        }
        rt.reset();
        rt = harness::gameRuntime(o);
        for (const auto& name : global.list_audio)
            global.audio[name] = rt->mixer().load("audio/" + name + global.ext_audio, false);
        harness::standInScene(*rt, "scripts/menu");
        // As the command line starts a game: the saved files are read first.
        ASSERT_TRUE(startup::begin(*rt, "scripts/playgame"));
        rt->run(2);
    }

    playgame::Scene& scene() { return *dynamic_cast<playgame::Scene*>(rt->scenes().current()); }
    game& play() { return *scene().groupGame; }
    Box::HintCard& card() { return *scene().boxHint; }
    json saved() {
        return json::parse(engine::Files::readFile(docs + "/setting.sys").value_or(""), nullptr, false);
    }

    // Where the column stands and what it holds, to see that nothing moved it.
    std::vector<int> columnState() {
        auto& c = *play().current_tiles_view;
        return {c.row, c.col, c.tiles[1]->value, c.tiles[2]->value, c.tiles[3]->value};
    }
    void expectHeld() {
        EXPECT_TRUE(card().isVisible);
        EXPECT_TRUE(global.isPause);
        EXPECT_TRUE(global.isShowPopup);
        EXPECT_FALSE(play().isFallAttached());
        EXPECT_FALSE(scene().boxPause->isVisible);
    }
    void expectPlaying() {
        EXPECT_FALSE(card().isVisible);
        EXPECT_FALSE(global.isPause);
        EXPECT_FALSE(global.isShowPopup);
        EXPECT_FALSE(scene().boxPause->isVisible);
        EXPECT_TRUE(play().isFallAttached());
    }
    std::string lastPlayedOnMusic() {
        const auto& calls = harness::mixer(*rt).calls;
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->channel == 1 && it->op == "play") return it->sound;
        return "";
    }

    std::unique_ptr<engine::Runtime> rt;
    std::string docs;
};

TEST_F(FirstGame, TheCardHoldsTheGameAndClosingItSavesItSeenBesideTheOtherMembers) {
    start(R"({"isMusic":true,"volumeSound":0.25,"otherProgram":{"theme":"dark"}})");
    expectHeld();
    auto before = columnState();
    // Nothing falls behind it, however long the player reads.
    rt->advance(5000);
    EXPECT_EQ(columnState(), before);
    EXPECT_FALSE(rt->mixer().isActive(1));
    EXPECT_FALSE(saved().contains("isHintSeen"));

    rt->tapAt(384, 640);
    rt->step();
    expectPlaying();
    EXPECT_TRUE(rt->mixer().isActive(1));
    EXPECT_EQ(lastPlayedOnMusic(), "soundtrack1");
    json file = saved();
    EXPECT_EQ(file["isHintSeen"], true);
    EXPECT_EQ(file["otherProgram"], json({{"theme", "dark"}}));
    EXPECT_EQ(file["volumeSound"], 0.25);
    rt->advance(1100);
    EXPECT_EQ(play().current_tiles_view->row, before[0] + 1);

    // Neither the next game of this run nor the next run shows it again.
    rt->scenes().go("scripts/reload");
    rt->run(3);
    ASSERT_EQ(rt->scenes().currentName(), "scripts/playgame");
    expectPlaying();
    start(std::nullopt, docs);
    expectPlaying();
}

TEST_F(FirstGame, ShowsUntilTheFileSaysSeen) {
    struct Case {
        std::optional<std::string> settings;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {R"({"isMusic":false})", true},
        {R"({"isHintSeen":false})", true},
        {R"({"isHintSeen":"yes"})", true}, // not a true or false: not seen
        {"{{{", true},                     // damaged: the defaults
        {R"({"isHintSeen":true})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.value_or("no file"));
        start(c.settings);
        EXPECT_EQ(card().isVisible, c.shown);
        EXPECT_EQ(play().isFallAttached(), !c.shown);
        EXPECT_EQ(global.isPause, c.shown);
    }
}

// Whatever the closing touch does, it only closes the card: the column neither moves, cycles nor
// drops, and no pause dialog opens.
TEST_F(FirstGame, TheTouchThatClosesTheCardLeavesTheColumnAlone) {
    struct Touch {
        const char* name;
        std::vector<std::pair<float, float>> path; // press, moves, release
    };
    float pauseX = static_cast<float>(_W - 75), pauseY = static_cast<float>(_H - 75);
    const Touch touches[] = {
        {"tap", {{300, 800}, {300, 800}}},
        {"slide right", {{300, 800}, {380, 800}, {460, 800}, {540, 800}}},
        {"drag down", {{300, 500}, {300, 560}, {300, 620}, {300, 680}}},
        {"flick down", {{300, 500}, {300, 700}}},
        {"on the pause button", {{pauseX, pauseY}, {pauseX, pauseY}}},
    };
    for (const Touch& t : touches) {
        SCOPED_TRACE(t.name);
        start(std::nullopt);
        ASSERT_TRUE(card().isVisible);
        auto before = columnState();
        for (size_t i = 0; i < t.path.size(); ++i) {
            Phase phase = i == 0 ? Phase::Began : i + 1 == t.path.size() ? Phase::Ended : Phase::Moved;
            rt->injectTouch(phase, t.path[i].first, t.path[i].second);
            rt->step();
        }
        expectPlaying();
        EXPECT_EQ(columnState(), before);
        EXPECT_FALSE(play().downExpress);
        EXPECT_EQ(saved()["isHintSeen"], true);
    }
}

TEST_F(FirstGame, AnyKeyClosesTheCardWithoutPlayingIt) {
    struct Key {
        const char* name;
        bool closes;
    };
    const Key keys[] = {
        {"left", true},  {"right", true}, {"up", true},          {"down", true},
        {"space", true}, {"p", true},     {"backspace", true},   {"escape", true},
        {"a", true},     {"enter", true}, {"Left Shift", false}, {"Left Alt", false},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        start(std::nullopt);
        auto before = columnState();
        rt->injectKey(k.name, engine::KeyPhase::Down);
        // Held on: a repeat would move the column in this time.
        rt->advance(400);
        if (!k.closes) {
            expectHeld();
            EXPECT_FALSE(saved().contains("isHintSeen"));
            continue;
        }
        EXPECT_FALSE(card().isVisible);
        EXPECT_FALSE(global.isPause);
        EXPECT_FALSE(scene().boxPause->isVisible);
        EXPECT_FALSE(play().downExpress);
        auto after = columnState();
        after[0] = before[0]; // it falls on its own meanwhile
        EXPECT_EQ(after, before);
        EXPECT_EQ(saved()["isHintSeen"], true);
        rt->injectKey(k.name, engine::KeyPhase::Up);
        rt->step();
    }
}

TEST_F(FirstGame, ASuspendedAppComesBackStillHeldUnderTheCard) {
    start(std::nullopt);
    auto before = columnState();
    rt->injectSystem(engine::SystemEventType::ApplicationSuspend);
    rt->step();
    rt->injectSystem(engine::SystemEventType::ApplicationResume);
    rt->advance(3000);
    expectHeld();
    EXPECT_EQ(columnState(), before);
}

// The card is built for a phone (the gestures) or a desktop (and the keys); every line stays
// inside the panel and below the one before.
TEST(HintCard, EveryLineFitsItsPanelInOrder) {
    auto rt = harness::gameRuntime();
    for (bool withKeys : {false, true}) {
        SCOPED_TRACE(withKeys ? "desktop" : "phone");
        auto card = Box::newHint(*rt, withKeys);
        rt->stage().insert(card);
        EXPECT_FALSE(card->isVisible);
        EXPECT_EQ(card->rows.size(), withKeys ? 9u : 4u);
        EXPECT_EQ(card->headings.size(), withKeys ? 2u : 1u);
        engine::Bounds panel = card->panel->contentBounds();
        // The lines from the top down, a row's two columns one after the other.
        std::optional<engine::Bounds> previous;
        int lines = 0;
        for (const auto& child : card->view->children()) {
            auto* line = dynamic_cast<libBmf::BmfText*>(child.get());
            if (!line) continue;
            ++lines;
            engine::Bounds b = line->contentBounds();
            EXPECT_FALSE(line->text().empty());
            EXPECT_GT(b.xMin, panel.xMin + 10) << line->text();
            EXPECT_LT(b.xMax, panel.xMax - 10) << line->text();
            float above = previous ? previous->yMax : panel.yMin;
            if (previous && b.yMin == previous->yMin)
                EXPECT_GT(b.xMin, previous->xMax) << line->text();
            else
                EXPECT_GT(b.yMin, above) << line->text();
            previous = b;
        }
        EXPECT_EQ(lines, withKeys ? 22 : 11);
        ASSERT_TRUE(previous);
        EXPECT_LT(previous->yMax, panel.yMax);
        card->removeFromParent();
    }
}

} // namespace
