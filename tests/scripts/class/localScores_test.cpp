// This device's own list of best games: its order, its bound of 100 and its file.
#include "localScores.h"

#include "support/harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using localScores::Entry;

// The date is derived from the time, so an entry made here cannot carry a date that contradicts
// it.
Entry game(const std::string& name, long long score, long long time) {
    return {name, score, time, localScores::formatDate(time)};
}

// Lists are compared by name alone, so the entries of one case need different names to be told
// apart.
std::vector<std::string> names(const std::vector<Entry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.name);
    return out;
}

// Best first; on a tie the earlier game first, whatever order they were added in.
TEST(LocalScores, BestFirstAndOfEqualScoresTheEarlierGame) {
    struct Case {
        const char* what;
        std::vector<Entry> added;
        std::vector<std::string> order;
    };
    // The tie added late has times 9, 2 and 5 and must come out as 2, 5, 9. Where the times are
    // equal too, the order of adding decides.
    const Case cases[] = {
        {"by score", {game("a", 1, 1), game("b", 3, 2), game("c", 2, 3)}, {"b", "c", "a"}},
        {"a tie added in time order", {game("a", 5, 1), game("b", 5, 2)}, {"a", "b"}},
        {"a tie added late",
         {game("late", 5, 9), game("early", 5, 2), game("mid", 5, 5)},
         {"early", "mid", "late"}},
        {"a tie at the same second", {game("first", 5, 4), game("second", 5, 4)}, {"first", "second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> list;
        // insert returns the new list, so its result has to be fed back in for the next entry.
        for (const auto& e : c.added)
            list = localScores::insert(list, e);
        EXPECT_EQ(names(list), c.order);
    }
}

// A full list keeps 100: a better game pushes the last out, an equal or worse later one is not kept.
TEST(LocalScores, AFullListKeepsTheBestHundred) {
    std::vector<Entry> full;
    // Scores run from 1000 down to 901 and times from 0 up to 99, so p99 comes last with 901 at
    // time 99.
    for (int i = 0; i < 100; ++i)
        full = localScores::insert(full, game("p" + std::to_string(i), 1000 - i, i));
    ASSERT_EQ(full.size(), 100u);
    ASSERT_EQ(full.back().name, "p99");
    struct Case {
        Entry added;
        bool kept;
    };
    // Each game is measured against p99, with 901 at time 99. A score of 900 loses, 901 at 500
    // loses the tie, and 901 at 50 wins it. 902 at 500 beats p99 but stands behind p98, which has
    // 902 at time 98, so it too ends the list.
    const Case cases[] = {
        {game("worse", 900, 500), false},
        {game("equal later", 901, 500), false},
        {game("equal earlier", 901, 50), true},
        {game("better", 902, 500), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.name);
        // Each case starts from the same full list, so an entry kept in one does not affect the
        // next.
        auto list = localScores::insert(full, c.added);
        ASSERT_EQ(list.size(), 100u);
        const bool kept =
            std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.name == c.added.name; });
        EXPECT_EQ(kept, c.kept);
        // What is kept is at least as good as the last of the hundred, so it ends the list now.
        EXPECT_EQ(list.back().name, c.kept ? c.added.name : "p99");
    }
}

TEST(LocalScores, RecordedGamesAreReadBackFromTheFileWithTheirDates) {
    harness::Options o;
    auto rt = harness::gameRuntime(o);
    EXPECT_TRUE(localScores::load(*rt).empty());
    ASSERT_TRUE(localScores::record(*rt, "Ann", 300));
    // Two days in milliseconds, 172,800,000, which dates the next two games 2026-01-03 and makes
    // Ann's the earlier of the two with 300.
    rt->advance(2 * 86400 * 1000.0);
    // A name of bytes beyond ASCII, which must come back from the file byte for byte.
    ASSERT_TRUE(localScores::record(*rt, "\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1", 300));
    ASSERT_TRUE(localScores::record(*rt, "Bob", 700));

    // A second runtime over the same documents folder plays the part of the next start of the
    // game.
    auto again = harness::gameRuntime({.documentsDir = rt->files().documentsDir()});
    const auto list = localScores::load(*again);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"Bob", "Ann", "\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1"}));
    // The harness clock starts at 2026-01-01 00:00 UTC.
    EXPECT_EQ(list[1].date, "2026-01-01");
    EXPECT_EQ(list[0].date, "2026-01-03");
    auto text = rt->files().readDocument(localScores::kFile);
    ASSERT_TRUE(text);
    // The file holds an object with the list under "scores", which is why a bare array counts as
    // damaged in the next test.
    EXPECT_TRUE(nlohmann::json::parse(*text)["scores"].is_array());
}

TEST(LocalScores, ADamagedFileIsKeptAsideAndTheListStartsAfresh) {
    // Valid JSON is not enough. Besides a text cut short and a bare array, these are entries with
    // a word for a score, a number for a name and a fraction for a score.
    const std::vector<std::string> damaged{
        "{\"scores\": [", "[1, 2]", "{\"scores\": [{\"name\": \"A\", \"score\": \"many\", \"time\": 1}]}",
        "{\"scores\": [{\"name\": 7, \"score\": 1, \"time\": 1}]}",
        "{\"scores\": [{\"name\": \"A\", \"score\": 1.5, \"time\": 1}]}"};
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        auto rt = harness::gameRuntime();
        ASSERT_TRUE(rt->files().writeDocument(localScores::kFile, text));
        EXPECT_TRUE(localScores::load(*rt).empty());
        // load itself must have put the damaged text aside, since nothing has been recorded yet at
        // this point.
        const std::string aside = rt->files().documentPath(localScores::kFile) + ".damaged";
        ASSERT_TRUE(std::filesystem::exists(aside));
        EXPECT_EQ(rt->files().readDocument(std::string(localScores::kFile) + ".damaged"), text);
        // Recording works straight after the damage, and the list then holds the new game with
        // nothing carried over from the damaged text.
        ASSERT_TRUE(localScores::record(*rt, "Ann", 5));
        EXPECT_EQ(names(localScores::load(*rt)), std::vector<std::string>{"Ann"});
    }
}

} // namespace
