// The lists' counts looked after: the server's own pass, and the operator's admin commands.
#include "Calendar.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

using namespace zserver;
using namespace zserver::test;

namespace {

Submission entry(const std::string& name, std::int64_t score) {
    return {10001, name, score, "android", "Pixel", "0", "Wifi", "1080x1920"};
}

// An empty result means the calendar is not counted at all; one that is counted but has been
// pruned bare still comes back, with 0 rows.
std::optional<ScoreStore::CalendarCounts> countsOf(ScoreStore& store, int minutes) {
    for (const auto& c : store.calendars())
        if (c.minutes == minutes) return c;
    return std::nullopt;
}

// Gives "none" both for a missing calendar and for one without days, so the polling loop below can
// compare strings without treating either apart.
std::string firstDayOf(ScoreStore& store, int minutes) {
    auto c = countsOf(store, minutes);
    return c && c->firstDay ? formatDate(*c->firstDay * 86400, 0) : "none";
}

constexpr std::int64_t wednesday = mondayMidnightUtc + 2 * 86400, lastWeek = mondayMidnightUtc - 7 * 86400;
constexpr int offset = 120;

// Five scores on five different days. On the calendar at +120 they fall on March 2, 3, 9, 10 and
// 11; at -300 each slips to the day before, which is why the admin test expects March 1 to 10
// there.
void seed(ScoreStore& store) {
    store.addScore(entry("last week", 900), lastWeek);
    store.addScore(entry("last week", 800), lastWeek + 86400);
    store.addScore(entry("monday", 700), mondayMidnightUtc + 3600);
    store.addScore(entry("tuesday", 600), mondayMidnightUtc + 86400 + 3600);
    store.addScore(entry("today", 500), wednesday + 600);
}

class CountsUpkeep : public EachStore {};

TEST_P(CountsUpkeep, AServerPrunesAtStartAndCountsItsDroppedCalendarAgain) {
    // Counted once with every day, as by a server started last week.
    s.store->useCalendar(offset);
    seed(*s.store);
    ASSERT_EQ(firstDayOf(*s.store, offset), "2026-03-02");
    Options options;
    options.utcOffsetMinutes = offset;
    const std::int64_t now = wednesday + 3600;
    // The fixed clock makes the pass see Wednesday, March 11, 01:00 UTC whatever the real date.
    // The loop below waits at most 400 times 25 ms, about 10 seconds, for that pass to finish.
    ScoreServer server(options, s.store, "", [now] { return now; });
    // Its first pass runs beside the requests.
    for (int i = 0; i < 400 && firstDayOf(*s.store, offset) != "2026-03-09"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(firstDayOf(*s.store, offset), "2026-03-09") << "last week's days pruned, this week's kept";

    ASSERT_TRUE(s.store->dropCalendar(offset));
    EXPECT_FALSE(countsOf(*s.store, offset));
    // Added while nothing counts this calendar, so it can only show up in the totals below if the
    // recount reads the stored scores.
    s.store->addScore(entry("while dropped", 650), wednesday + 1800);
    // Called directly so the test need not wait for the server's own next pass.
    server.upkeep(false);
    ASSERT_TRUE(countsOf(*s.store, offset)) << "counted again";
    EXPECT_EQ(firstDayOf(*s.store, offset), "2026-03-09") << "only the days a list may read";
    // The local day began on Tuesday at 22:00 UTC, so it holds 500 and 650. Only 650 beats 550,
    // which gives place 2.
    auto today = s.store->topScores(10001, dayStart(now, offset), 550, 100);
    EXPECT_EQ(today.total, 2);
    EXPECT_EQ(today.place, 2);
    // The week adds Monday's 700 and Tuesday's 600 to today's two scores. Three of the four beat
    // 550, hence place 4.
    auto week = s.store->topScores(10001, weekStart(now, offset), 550, 100);
    EXPECT_EQ(week.total, 4);
    EXPECT_EQ(week.place, 4);
    // All six scores count here, last week's included, though their days were pruned: pruning
    // removes counts, not scores. Only 900 beats 850.
    auto all = s.store->topScores(10001, std::numeric_limits<std::int64_t>::min(), 850, 100);
    EXPECT_EQ(all.total, 6);
    EXPECT_EQ(all.place, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, CountsUpkeep, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

struct AdminRun {
    std::string output; // stdout and stderr together
    int status = -1;
};

AdminRun runAdmin(const std::string& db, const std::string& args) {
    std::string command = std::string(ZANDRIX_SERVER_BINARY) + " admin --db " + db + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    AdminRun run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    int status = pclose(pipe);
    // A child ended by a signal has no exit code and is reported as -1, which matches no expected
    // status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CountsAdmin, CalendarsPruneAndDropSayWhatTheyDid) {
    TempDir dir;
    auto db = (dir.path() / "scores.db").string();
    std::int64_t eastRows = 0, westRows = 0;
    {
        auto store = openStore(db);
        store->useCalendar(offset);
        // A second, short-lived store registers another calendar in the same database. Scores then
        // added through the first store are counted in both, as the row checks below require.
        openStore(db)->useCalendar(-300);
        seed(*store);
        // Read from the store instead of written as a constant, so the test does not depend on how
        // many count rows a score produces.
        eastRows = countsOf(*store, offset)->rows;
        westRows = countsOf(*store, -300)->rows;
    }
    ASSERT_GT(eastRows, 0);
    ASSERT_GT(westRows, 0);
    struct Case {
        std::string args, output;
        int status;
    };
    // In order: each sees what the ones before it did. The prune runs on today's clock, long past
    // every day stored.
    const Case cases[] = {
        {"calendars",
         "-300\t" + std::to_string(westRows) + "\t2026-03-01\t2026-03-10\n120\t" + std::to_string(eastRows) +
             "\t2026-03-02\t2026-03-11\n",
         0},
        {"drop-calendar -300", "dropped " + std::to_string(westRows) + "\n", 0},
        {"drop-calendar -300", "zandrix-server: no calendar at -300 minutes is counted\n", 1},
        {"drop-calendar 60", "zandrix-server: no calendar at 60 minutes is counted\n", 1},
        {"drop-calendar 1441",
         "zandrix-server: admin drop-calendar wants minutes from -1440 to 1440, not 1441\n", 2},
        {"drop-calendar two",
         "zandrix-server: admin drop-calendar wants minutes from -1440 to 1440, not two\n", 2},
        {"calendars", "120\t" + std::to_string(eastRows) + "\t2026-03-02\t2026-03-11\n", 0},
        {"prune", "pruned " + std::to_string(eastRows) + "\n", 0},
        {"calendars", "120\t0\t-\t-\n", 0},
        {"prune", "pruned 0\n", 0},
    };
    // Order matters: after the prune the calendar at 120 is still listed, but with 0 rows and
    // dashes for its days, and a second prune finds nothing.
    for (const auto& c : cases) {
        auto run = runAdmin(db, c.args);
        EXPECT_EQ(run.output, c.output) << c.args;
        EXPECT_EQ(run.status, c.status) << c.args;
    }
    auto usage = runAdmin(db, "drop-calendar");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.output.find("drop-calendar MINUTES"), std::string::npos) << usage.output;
    // The scores themselves are untouched.
    EXPECT_EQ(openStore(db)->topScores(10001, std::numeric_limits<std::int64_t>::min(), 0, 100).total, 5);
}

} // namespace
