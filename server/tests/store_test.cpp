// The same behaviour on both back ends; the PostgreSQL runs need ZANDRIX_TEST_PG_URL (see .ci/run).
#include "Calendar.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>

using namespace zserver;
using namespace zserver::test;

namespace {

// The fixed device details leave name, score and app as the only things a test varies. The list
// checks below read app 10001, so an entry given 10002 stands for another app whose rows must stay
// out of them.
Submission entry(const std::string& name, std::int64_t score, int appId = 10001) {
    return {appId, name, score, "android", "Pixel", "0", "Wifi", "1080x1920"};
}

// Keeps the order of the reply, so one comparison of vectors checks which scores are listed, their
// order and how many there are.
std::vector<std::string> names(const ListReply& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries)
        out.push_back(e.name);
    return out;
}

// Each TEST_P of this suite runs once for every back end named in INSTANTIATE_TEST_SUITE_P below.
// The member s gives the open store and the location that openStore takes to reach the same
// database again.
class StoreTest : public EachStore {};

TEST_P(StoreTest, BestFirstEarlierFirstOnATie) {
    // Stored out of order on purpose, so neither the order of storing nor of time alone gives the
    // expected list. "late" and "same second" agree in both score and time, which leaves the order
    // of storing to decide between them.
    s.store->addScore(entry("late", 300), 200);
    s.store->addScore(entry("low", 100), 50);
    s.store->addScore(entry("early", 300), 100);
    s.store->addScore(entry("top", 900), 300);
    s.store->addScore(entry("same second", 300), 200);
    auto r = s.store->topScores(10001, 0, 0, 100);
    EXPECT_EQ(names(r), (std::vector<std::string>{"top", "early", "late", "same second", "low"}));
    EXPECT_EQ(r.entries[1].score, 300);
    EXPECT_EQ(r.entries[1].created, 100);
    EXPECT_EQ(r.entries[1].device, "Pixel");
    EXPECT_EQ(r.entries[1].platform, "android");
    EXPECT_EQ(r.entries[1].location, "");
}

TEST_P(StoreTest, PeriodLimitCountAndPlace) {
    for (int i = 0; i < 8; ++i)
        s.store->addScore(entry("p" + std::to_string(i), i * 10), 1000 + i);
    s.store->addScore(entry("other app", 5000, 10002), 1005);

    // The arguments are the app, the first second of the period, the score to place and the limit.
    // From 1003 on there are p3 to p7, so the total is 5 although the limit cuts the list to 3.
    // The other app's score at 1005 lies inside the period and would make it 6 if apps were mixed.
    auto since = s.store->topScores(10001, 1003, 35, 3);
    EXPECT_EQ(names(since), (std::vector<std::string>{"p7", "p6", "p5"}));
    EXPECT_EQ(since.total, 5);
    EXPECT_EQ(since.place, 5); // after 70, 60, 50 and 40
    // The smallest time stands for no lower bound. Only scores strictly above count towards a
    // place, so 70, which equals the best score, is placed first.
    auto all = s.store->topScores(10001, std::numeric_limits<std::int64_t>::min(), 70, 100);
    EXPECT_EQ(all.total, 8);
    EXPECT_EQ(all.place, 1);
    // One second past the last score, which p7 got at 1007. An empty period gives a total of 0 and
    // not an error.
    EXPECT_EQ(s.store->topScores(10001, 1008, 0, 100).total, 0);
    EXPECT_EQ(names(s.store->topScores(10002, 0, 0, 100)), std::vector<std::string>{"other app"});
}

TEST_P(StoreTest, ValuesAreBoundNeverPasted) {
    // Each name closes a quote and goes on as SQL, so a statement built by joining text would
    // break or change the table. All three must come back unchanged.
    const std::string hostile[] = {"Robert'); DROP TABLE scores;--", "x' OR '1'='1",
                                   "\"; DELETE FROM scores"};
    for (const auto& name : hostile)
        s.store->addScore(entry(name, 7), 1);
    // Score and time are the same for all three, so they come back in the order they were stored
    // and can be compared by index. The size is asserted first because the loop indexes the reply.
    auto r = s.store->topScores(10001, 0, 0, 100);
    ASSERT_EQ(r.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(r.entries[i].name, hostile[i]);
}

TEST_P(StoreTest, ReopeningKeepsScoresAndSchema) {
    s.store->addScore(entry("kept", 42), 1);
    // Destroys the first store before the second opens, so the score can only come from the
    // database itself, and the second open has to cope with a schema that is already there.
    s.store.reset();
    auto again = openStore(s.location);
    EXPECT_EQ(names(again->topScores(10001, 0, 0, 100)), std::vector<std::string>{"kept"});
}

TEST_P(StoreTest, ConcurrentWritersAndReadersAllSucceed) {
    constexpr int threads = 8, perThread = 40;
    std::vector<std::thread> workers;
    std::atomic<int> failures = 0;
    // t is captured by value because the loop changes it while earlier workers are still running;
    // everything else is shared by reference and outlives the threads, which are joined below.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                try {
                    s.store->addScore(entry("t" + std::to_string(t), i), i);
                    s.store->topScores(10001, 0, i, 100);
                } catch (const StoreError& e) {
                    // Caught inside the worker because an exception that leaves a thread's
                    // function ends the whole process, and the other tests with it.
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures, 0);
    // 8 threads with 40 scores each make 320. The times start at 0, so a period from 0 takes in
    // every one, and a lost write shows as a smaller total.
    EXPECT_EQ(s.store->topScores(10001, 0, 0, 1).total, threads * perThread);
}

// ---- Recorded games ----

Submission from(const std::string& name, std::int64_t score, const std::string& address) {
    // The address is one of the things a recording must share with its score to be matched, so
    // tests that queue recordings store their scores through here.
    Submission e = entry(name, score);
    e.address = address;
    return e;
}

// Folds the state and reason of the newest score of that name into one string for comparison, such
// as "verified" or "refused: forged". "none" means that no score has the name. If a name has
// several scores, the older ones are not looked at.
std::string stateOf(ScoreStore& store, const std::string& name) {
    auto rows = store.listScores(name, 1);
    return rows.empty() ? "none" : rows[0].state + (rows[0].reason.empty() ? "" : ": " + rows[0].reason);
}

TEST_P(StoreTest, ARecordingMatchesOnlyItsOwnRecentScore) {
    s.store->addScore(from("zoe", 500, "10.0.0.1"), 1000);
    struct Case {
        const char* name;
        std::string player, address;
        std::int64_t score, at;
        bool matches;
    };
    // The order matters: a match turns the score pending, and a pending score matches no further
    // recording. The five that must fail or sit at the limit therefore come before the repeat. The
    // score is from 1000, so ten minutes end at 1600, which still matches, while 1601 does not.
    const std::vector<Case> cases{
        {"another address", "zoe", "10.0.0.2", 500, 1100, false},
        {"another score", "zoe", "10.0.0.1", 501, 1100, false},
        {"another name", "zoë", "10.0.0.1", 500, 1100, false},
        {"one second past ten minutes", "zoe", "10.0.0.1", 500, 1601, false},
        {"at ten minutes", "zoe", "10.0.0.1", 500, 1600, true},
        {"the same score again, now pending", "zoe", "10.0.0.1", 500, 1600, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.store->queueReplay(10001, c.player, c.score, c.address, "game", c.at), c.matches)
            << c.name;
    EXPECT_EQ(stateOf(*s.store, "zoe"), "pending");
}

TEST_P(StoreTest, AVerdictSetsTheScoresStateAndTheVerifiedListsFollow) {
    s.store->addScore(from("honest", 700, "a"), 1000);
    s.store->addScore(from("forger", 900, "b"), 1000);
    s.store->addScore(from("silent", 800, "c"), 1000);
    // Bytes no text column takes, as a recording of garbage may hold.
    const std::string odd("\x00\xff\x1f\x8b line\n", 9);
    ASSERT_TRUE(s.store->queueReplay(10001, "honest", 700, "a", odd, 1010));
    ASSERT_TRUE(s.store->queueReplay(10001, "forger", 900, "b", "forged", 1011));
    // The two numbers are the time now and the length of the lease in seconds. The recording
    // queued at 1010 must come out before the one of 1011, as the checks on first rely on it. Both
    // are then held until 1080, so a third take at 1020 finds nothing.
    auto first = s.store->takeReplay(1020, 60);
    auto second = s.store->takeReplay(1020, 60);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(s.store->takeReplay(1020, 60)) << "every job is held";
    // Compares by length and not up to the first zero byte, so a recording cut short at its
    // leading zero would fail here.
    EXPECT_EQ(first->text, odd);
    EXPECT_EQ(first->score, 700);
    EXPECT_TRUE(s.store->finishReplay(*first, true, ""));
    EXPECT_TRUE(s.store->finishReplay(*second, false, "the recording plays to score 12, not 900"));
    EXPECT_EQ(stateOf(*s.store, "honest"), "verified");
    EXPECT_EQ(stateOf(*s.store, "forger"), "refused: the recording plays to score 12, not 900");
    EXPECT_EQ(stateOf(*s.store, "silent"), "unverified");
    // At 5000 the leases of 1020 plus 60 seconds have long run out, so an empty answer means the
    // jobs are gone and not merely held.
    EXPECT_FALSE(s.store->takeReplay(5000, 60)) << "done jobs leave the queue";

    // Without the switch a list holds scores of every state, the refused one included.
    EXPECT_EQ(names(s.store->topScores(10001, 0, 0, 100)),
              (std::vector<std::string>{"forger", "silent", "honest"}));
    s.store->setListsVerifiedOnly(true);
    // 750 is placed among the verified scores alone: 700 is below it, so it comes first. Counted
    // among all scores it would be third, after 900 and 800.
    auto verified = s.store->topScores(10001, 0, 750, 100);
    EXPECT_EQ(names(verified), (std::vector<std::string>{"honest"}));
    EXPECT_EQ(verified.total, 1);
    EXPECT_EQ(verified.place, 1);
}

TEST_P(StoreTest, AJobOfAWorkerThatDiedGoesToAnotherOnceAndOnlyOnce) {
    s.store->addScore(from("zoe", 500, "a"), 1000);
    ASSERT_TRUE(s.store->queueReplay(10001, "zoe", 500, "a", "game", 1000));
    // Taken at 1000 for 60 seconds: still held at 1059, free again at 1060.
    auto dead = s.store->takeReplay(1000, 60);
    ASSERT_TRUE(dead);
    EXPECT_FALSE(s.store->takeReplay(1059, 60)) << "held until its lease runs out";
    auto next = s.store->takeReplay(1060, 60);
    ASSERT_TRUE(next);
    // The same job is handed out again, so its id cannot tell the two holders apart. finishReplay
    // has to go by something else in the job it is given, or the late verdict below would be
    // accepted.
    EXPECT_EQ(next->id, dead->id);
    // The first worker comes back late: its verdict no longer counts.
    EXPECT_FALSE(s.store->finishReplay(*dead, false, "late"));
    EXPECT_TRUE(s.store->finishReplay(*next, true, ""));
    EXPECT_FALSE(s.store->finishReplay(*next, true, "")) << "written once";
    EXPECT_EQ(stateOf(*s.store, "zoe"), "verified");
}

TEST_P(StoreTest, AnUnmatchedRecordingIsKeptTenMinutesThenDropped) {
    // False says that no score matched, not that the recording was thrown away: it is kept, and
    // the drop below finds it.
    EXPECT_FALSE(s.store->queueReplay(10001, "nobody", 500, "a", "game", 1000));
    EXPECT_FALSE(s.store->takeReplay(1000, 60)) << "no score to check it against";
    // Queued at 1000, it is exactly 600 seconds old at 1600 and stays; only an age above ten
    // minutes drops it. The result is the number of recordings dropped.
    EXPECT_EQ(s.store->dropUnmatchedReplays(1600), 0);
    EXPECT_EQ(s.store->dropUnmatchedReplays(1601), 1);
}

TEST_P(StoreTest, ModerationRemovesOneScoreOrEveryScoreOfAName) {
    for (int i = 0; i < 3; ++i)
        s.store->addScore(from("spam", 100 + i, "x"), 1000 + i);
    s.store->addScore(from("kept", 50, "y"), 1000);
    ASSERT_TRUE(s.store->queueReplay(10001, "spam", 102, "x", "game", 1005));
    // No name asks for the scores of all names. The newest is the spam score 102 from 1002, which
    // is the one with the queued recording, so rows[0] is both pending and the row to remove.
    auto rows = s.store->listScores(std::nullopt, 10);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "spam"); // newest first
    EXPECT_EQ(rows[0].state, "pending");
    EXPECT_EQ(s.store->removeScore(rows[0].id), 1);
    EXPECT_FALSE(s.store->takeReplay(2000, 60)) << "its recording went with it";
    // Removing an id that is already gone is no error and reports 0 rows.
    EXPECT_EQ(s.store->removeScore(rows[0].id), 0);
    // Of the three spam scores 102 is already removed, so 100 and 101 are left for the removal by
    // name.
    EXPECT_EQ(s.store->removeScoresOf("spam"), 2);
    EXPECT_EQ(names(s.store->topScores(10001, 0, 0, 100)), (std::vector<std::string>{"kept"}));
}

// The list a store gives against sorting every row of the period: best first, then the earlier,
// then the first stored.
void expectListAgrees(ScoreStore& store, const std::vector<ScoreStore::ScoreRow>& rows, std::int64_t since,
                      bool verifiedOnly, int limit, const std::string& when) {
    // Worked out from the plain rows, without the counts or kept lists a store may use, so that a
    // mistake there cannot hide in the expected result as well.
    std::vector<ScoreStore::ScoreRow> expected;
    for (const auto& r : rows)
        if (r.appId == 10001 && r.created >= since && (!verifiedOnly || r.state == "verified"))
            expected.push_back(r);
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        // The scores are swapped between the two sides, which sorts them downwards, while time and
        // id sort upwards. Of 900 and 300, the test 300 < 900 puts 900 first; of two 300s from 100
        // and 200, the one from 100 goes first.
        return std::tie(b.score, a.created, a.id) < std::tie(a.score, b.created, b.id);
    });
    if (expected.size() > static_cast<std::size_t>(limit)) expected.resize(static_cast<std::size_t>(limit));
    auto reply = store.topScores(10001, since, 0, limit);
    // A failed ASSERT leaves only this function, so the caller goes on to its next period. It must
    // come before the loop, which indexes the reply by the expected size.
    ASSERT_EQ(reply.entries.size(), expected.size()) << when << ", since " << since;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reply.entries[i].name, expected[i].name) << when << ", since " << since << ", place " << i;
        EXPECT_EQ(reply.entries[i].score, expected[i].score)
            << when << ", since " << since << ", place " << i;
        EXPECT_EQ(reply.entries[i].created, expected[i].created)
            << when << ", since " << since << ", place " << i;
    }
}

// The total and place the kept counts give, against a count of every row, for each period and
// a spread of old scores: ties, none above, all above, values no score can reach.
void expectCountsAgree(ScoreStore& store, int utcOffset, const std::string& when,
                       std::int64_t now = mondayMidnightUtc + 2 * 86400 + 3600 /* Wednesday */) {
    // Read once and compared many times, so nothing may write to the database while this runs. The
    // limit of 10000 must stay above the number of rows a test stores, or the count by hand comes
    // out short.
    auto rows = store.listScores(std::nullopt, 10000);
    // The three lists in use: today and this week on the given calendar, and all time.
    const std::int64_t periods[] = {dayStart(now, utcOffset), weekStart(now, utcOffset),
                                    std::numeric_limits<std::int64_t>::min()};
    // 99, 100 and 101 stand around the 100s that the callers store, and 65535 and 65536 around a
    // stored 65536, which is above the first but only level with the second.
    const std::int64_t olds[] = {-5, 0, 99, 100, 101, 500, 65535, 65536, 999999999, std::int64_t{1} << 33};
    for (bool verifiedOnly : {false, true}) {
        store.setListsVerifiedOnly(verifiedOnly);
        for (auto since : periods)
            for (auto old : olds) {
                std::int64_t total = 0, above = 0;
                for (const auto& r : rows)
                    if (r.appId == 10001 && r.created >= since && (!verifiedOnly || r.state == "verified")) {
                        ++total;
                        // Adds one for each score strictly above the old one. The expected place
                        // is one more than that, so an old score of 100 level with three others
                        // and below two is third.
                        above += r.score > old;
                    }
                auto reply = store.topScores(10001, since, old, 3);
                EXPECT_EQ(reply.total, total)
                    << when << ", since " << since << ", old " << old << (verifiedOnly ? ", verified" : "");
                EXPECT_EQ(reply.place, above + 1)
                    << when << ", since " << since << ", old " << old << (verifiedOnly ? ", verified" : "");
            }
        for (auto since : periods)
            expectListAgrees(store, rows, since, verifiedOnly, 3, when + (verifiedOnly ? ", verified" : ""));
    }
    // Turns the switch back off so the store lists scores of every state again for the rest of the
    // test.
    store.setListsVerifiedOnly(false);
}

TEST_P(StoreTest, KeptCountsAgreeWithCountingTheRows) {
    constexpr int offset = 120; // two hours east: the local day begins at 22:00 UTC
    // Stored before any calendar is in use, so useCalendar has to count it from the rows already
    // there. The seeds below are counted as they are written.
    s.store->addScore(from("before the calendar", 100, "z"), mondayMidnightUtc + 3600);
    s.store->useCalendar(offset);
    const std::int64_t wednesday = mondayMidnightUtc + 2 * 86400;
    struct Seed {
        const char* name;
        std::int64_t score, created;
    };
    // With the day beginning at 22:00 UTC, Sunday 23:00 UTC is Monday 01:00 here and belongs to
    // this week. Tuesday 22:00 UTC is the very first second of Wednesday, so it tests that a
    // period includes its own start.
    const Seed seeds[] = {
        {"last week", 700, mondayMidnightUtc - 86400},
        {"sunday late utc, monday here", 100, mondayMidnightUtc - 3600},
        {"monday", 100, mondayMidnightUtc + 7200},
        {"tuesday", 65536, wednesday - 86400},
        {"tuesday 22:00 utc, wednesday here", 101, wednesday - 7200},
        {"wednesday", 100, wednesday + 60},
        {"wednesday", 99, wednesday + 120},
        {"top", 999999999, wednesday + 180},
        {"zero", 0, wednesday + 240},
    };
    for (const auto& seed : seeds)
        s.store->addScore(from(seed.name, seed.score, "a"), seed.created);
    s.store->addScore(entry("other app", 500, 10002), wednesday);
    expectCountsAgree(*s.store, offset, "as stored");

    // Verified, refused and still pending: only the first joins the verified lists.
    for (const char* name : {"monday", "tuesday", "top", "wednesday"}) {
        // The newest score of the name, which for "wednesday" is the 99 and not the 100. The
        // recording comes one second after the score, well within the ten minutes it has to match.
        auto row = s.store->listScores(name, 1).at(0);
        ASSERT_TRUE(s.store->queueReplay(10001, name, row.score, "a", "game", row.created + 1)) << name;
    }
    // Three verdicts for four recordings, so one score stays pending. The second verdict is a
    // refusal and the other two verify.
    for (int verdict = 0; verdict < 3; ++verdict) {
        auto job = s.store->takeReplay(wednesday + 600, 60);
        ASSERT_TRUE(job);
        ASSERT_TRUE(s.store->finishReplay(*job, verdict != 1, verdict == 1 ? "forged" : ""));
    }
    expectCountsAgree(*s.store, offset, "after verdicts");

    auto top = s.store->listScores("top", 1).at(0);
    ASSERT_EQ(top.state, "verified");
    // A verified score is counted in both the plain and the verified lists, so its removal has to
    // lower both. The two scores named "wednesday" then go in one call.
    EXPECT_EQ(s.store->removeScore(top.id), 1);
    EXPECT_EQ(s.store->removeScoresOf("wednesday"), 2);
    expectCountsAgree(*s.store, offset, "after removals");

    // A second server on another calendar counts the scores already there, and both go on counting.
    auto other = openStore(s.location);
    // Five hours west, a day begins at 05:00 UTC. At Wednesday 01:00 UTC it is still Tuesday here,
    // so today differs between the two servers and each write has to be counted under both
    // calendars.
    other->useCalendar(-300);
    other->addScore(from("late", 100, "b"), wednesday + 900);
    expectCountsAgree(*other, -300, "on the second calendar");
    expectCountsAgree(*s.store, offset, "on the first calendar, written by the second server");
}

TEST_P(StoreTest, ACalendarCountedWhileAnotherServerWritesMissesNoScore) {
    const std::int64_t wednesday = mondayMidnightUtc + 2 * 86400;
    for (int i = 0; i < 50; ++i)
        s.store->addScore(from("before", i * 37, "a"), wednesday - i * 3600);
    auto other = openStore(s.location);
    std::atomic<bool> counting = true;
    std::thread writer([&] {
        // Writes for as long as the other server is counting, and at least 50 times, so there are
        // scores from during the count even if it ends before the thread gets going.
        for (int i = 0; counting || i < 50; ++i)
            s.store->addScore(from("during", i * 53 % 1000, "b"), wednesday + i);
    });
    other->useCalendar(60);
    counting = false;
    // The writer must have stopped before the check, which reads the rows once and would otherwise
    // compare them with newer totals.
    writer.join();
    expectCountsAgree(*other, 60, "a calendar counted under writes");
}

TEST_P(StoreTest, PeriodListsAgreeWithSortingTheRows) {
    const std::int64_t now = mondayMidnightUtc + 2 * 86400 + 3600; // Wednesday
    // Ten days of scores from few values (many ties), some on the same second, some on each side
    // of an hour's and a day's edge, and another app's scores among them.
    std::uint32_t seed = 7;
    // The comma first moves the seed on and then returns a number from 0 to 999. The fixed start
    // gives the same scores on every run, so a failure can be repeated. From 7 the seed becomes
    // 3429651764, and the first number is 77.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (int i = 0; i < 600; ++i) {
        std::int64_t hour = now / 3600 - static_cast<std::int64_t>(next() % 240);
        // Seconds from the start of the hour: the last second of the hour before, the first two of
        // this one, its middle and its last.
        const std::int64_t nearEdge[] = {-1, 0, 1, 1800, 3599};
        std::int64_t created = hour * 3600 + nearEdge[next() % 5];
        // now is exactly on the hour, so the latest hour with an offset of 1800 would lie in the
        // future. Such scores are moved back to now, which adds more of them on the same second.
        if (created > now) created = now;
        s.store->addScore(entry("p" + std::to_string(i), static_cast<std::int64_t>(next() % 7) * 100),
                          created);
        // 900 beats the highest score of the app under test, which is 600, so a leaked row would
        // show at the head of the list.
        if (i % 10 == 0) s.store->addScore(entry("other app", 900, 10002), created);
    }
    // One calendar for each server on the database, as several servers behind one balancer.
    std::vector<std::unique_ptr<ScoreStore>> servers;
    // At 330 minutes the day begins at 18:30 UTC, in the middle of a UTC hour. At -1440 it begins
    // at midnight UTC but carries the date of the day before.
    for (int offset : {0, 120, 330, -300, -1440}) {
        servers.push_back(openStore(s.location));
        servers.back()->useCalendar(offset);
        auto rows = servers.back()->listScores(std::nullopt, 10000);
        for (auto since : {dayStart(now, offset), weekStart(now, offset)})
            for (int limit : {1, 5, 100}) {
                auto when = "offset " + std::to_string(offset) + ", limit " + std::to_string(limit);
                expectListAgrees(*servers.back(), rows, since, false, limit, when);
                // An hour that begins inside the period, as no calendar's day does.
                expectListAgrees(*servers.back(), rows, since + 1800, false, limit, when);
            }
    }
    // A score far ahead of the period: still in its list.
    s.store->addScore(entry("ahead", 50), now + 30 * 86400);
    auto rows = s.store->listScores(std::nullopt, 10000);
    // Every server is asked for the UTC day, although on the calendars at 120, 330 and -300 no day
    // begins at that time. The list has to be right for any start of a period.
    for (auto& server : servers)
        expectListAgrees(*server, rows, dayStart(now, 0), false, 100, "with a score far ahead");
}

// ---- Pruning the day counts, dropping calendars ----

// Days since 1970 on a calendar, written as that calendar's date.
std::string dateOf(const std::optional<std::int64_t>& day) {
    // The day number is already a local one, so it is formatted with offset 0; adding the
    // calendar's offset again could give the neighbouring date. Day 0 is 1970-01-01.
    return day ? formatDate(*day * 86400, 0) : "none";
}

// An empty result means that the calendar is not counted at present.
std::optional<ScoreStore::CalendarCounts> countsOf(ScoreStore& store, int minutes) {
    for (const auto& c : store.calendars())
        if (c.minutes == minutes) return c;
    return std::nullopt;
}

// A score every five hours for two and a half weeks up to a Wednesday: every local day of every
// calendar holds some, so each day's counts are there to keep or to drop.
void seedFortnight(ScoreStore& store) {
    // 19 days in steps of five hours make 92 scores, the last at Wednesday 23:00 UTC. Five hours
    // do not divide a day, so the time of day keeps shifting. Multiplying by 7919 scatters the
    // scores, so they do not simply rise with time.
    for (std::int64_t t = mondayMidnightUtc - 16 * 86400, i = 0; t < mondayMidnightUtc + 3 * 86400;
         t += 5 * 3600, ++i)
        store.addScore(from("p" + std::to_string(i), i * 7919 % 100000, "a"), t);
}

TEST_P(StoreTest, APruneDropsOnlyTheDaysNoListReads) {
    // What a list may read: from the Monday of the week that held the prune's time a day before,
    // so that a server whose clock is a day behind still finds its week.
    const std::int64_t mondayNoon = mondayMidnightUtc + 12 * 3600, tuesdayNoon = mondayNoon + 86400;
    struct Case {
        int offset;
        const char *afterMonday, *afterTuesday; // the first day kept
    };
    // At -300, a day before Monday noon UTC is Sunday 07:00, in the week from 2 March. A day
    // before Tuesday noon is Monday 07:00, in the week from 9 March. At -1440 a day before Tuesday
    // noon is still Sunday noon, so the second prune moves nothing there.
    const Case cases[] = {
        {-1440, "2026-03-02", "2026-03-02"}, // Sunday noon, then Monday noon here
        {-300, "2026-03-02", "2026-03-09"},
        {0, "2026-03-02", "2026-03-09"},
        {330, "2026-03-02", "2026-03-09"},
        {1440, "2026-03-09", "2026-03-09"}, // Tuesday noon here on the Monday
    };
    std::vector<std::unique_ptr<ScoreStore>> servers;
    for (const auto& c : cases) {
        servers.push_back(openStore(s.location));
        servers.back()->useCalendar(c.offset);
    }
    seedFortnight(*s.store);
    // Makes sure there are older days to drop. Without it the checks after the prune could pass on
    // counts that never reached back so far.
    for (const auto& c : cases)
        ASSERT_EQ(dateOf(countsOf(*s.store, c.offset)->firstDay),
                  formatDate(mondayMidnightUtc - 16 * 86400, c.offset))
            << "every day counted before the prune, at " << c.offset;
    // The times go forward because each prune starts from what the last one left: the second has
    // to find the week from 2 March still there on the three middle calendars.
    for (auto [now, which] :
         {std::pair{mondayNoon, "after Monday"}, std::pair{tuesdayNoon, "after Tuesday"}}) {
        EXPECT_GT(s.store->pruneCounts(now), 0) << which;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            auto counts = countsOf(*s.store, c.offset);
            ASSERT_TRUE(counts) << c.offset;
            EXPECT_EQ(dateOf(counts->firstDay), now == mondayNoon ? c.afterMonday : c.afterTuesday)
                << which << ", at " << c.offset;
            // The newest day is that of the last seeded score, Wednesday 23:00 UTC, which is
            // already Thursday at 330. A prune must not touch this end.
            EXPECT_EQ(dateOf(counts->lastDay), formatDate(mondayMidnightUtc + 3 * 86400 - 3600, c.offset))
                << which << ", at " << c.offset;
            auto when = std::string(which) + ", at " + std::to_string(c.offset);
            // The scores themselves stay when their day counts go, so the all-time total and place
            // checked in here must still include the pruned days.
            expectCountsAgree(*servers[i], c.offset, when, now);
            expectCountsAgree(*servers[i], c.offset, when + ", a day behind", now - 86400);
        }
    }
    EXPECT_EQ(s.store->pruneCounts(tuesdayNoon), 0) << "nothing left to prune";
}

TEST_P(StoreTest, APruneFoldsTheShardsOfClosedDaysAndKeepsEveryCount) {
    if (GetParam() != "postgresql") GTEST_SKIP() << "SQLite keeps one row a bucket";
    // On the Wednesday, the days before Tuesday take no writes of anybody's today any more.
    const std::int64_t now = mondayMidnightUtc + 2 * 86400 + 12 * 3600;
    s.store->useCalendar(0);
    seedFortnight(*s.store);
    expectCountsAgree(*s.store, 0, "before the fold", now);
    // Counts the day rows that lie on a shard other than 0. After a fold the closed days must have
    // none, since all their counts are then on shard 0.
    auto rowsWhere = [&](const std::string& days) {
        return "SELECT COUNT(*) FROM list_counts WHERE span = 1 AND shard <> 0 AND " + days;
    };
    // Fails the statement (and the test) unless the count of `sql` is as said.
    auto expectRows = [&](const std::string& sql, const char* op, const std::string& what) {
        // The comparison runs inside the server and comes back as a raised exception, so no result
        // has to be read. what becomes part of a quoted RAISE format, so it must not contain an
        // apostrophe or a percent sign.
        EXPECT_NO_THROW(execPostgres(s.location, "DO $$ BEGIN IF NOT ((" + sql + ") " + op +
                                                     " 0) THEN RAISE EXCEPTION '" + what +
                                                     "'; END IF; END $$"))
            << what;
    };
    const std::string tuesday = std::to_string(mondayMidnightUtc / 86400 + 1);
    // Checked first because the zero after the prune would prove nothing if these days had never
    // been spread over shards.
    expectRows(rowsWhere("day < " + tuesday), ">", "closed days spread over shards before the prune");
    s.store->pruneCounts(now);
    expectRows(rowsWhere("day < " + tuesday), "=", "every closed day folded into one shard");
    expectRows(rowsWhere("day >= " + tuesday), ">", "yesterday and today keep their shards");
    expectCountsAgree(*s.store, 0, "after the fold", now);
    expectCountsAgree(*s.store, 0, "after the fold, a day behind", now - 86400);
}

TEST_P(StoreTest, RemovingAScoreOfAPrunedDayLeavesEveryListRight) {
    constexpr int offset = 120;
    // Scores of 2 to 4 March, which the prune on Wednesday 11 March drops from the day counts: a
    // day earlier it was Tuesday, whose week began on 9 March.
    const std::int64_t wednesday = mondayMidnightUtc + 2 * 86400, lastWeek = mondayMidnightUtc - 7 * 86400;
    s.store->useCalendar(offset);
    s.store->addScore(from("old verified", 900, "a"), lastWeek);
    s.store->addScore(from("old", 800, "a"), lastWeek + 3600);
    s.store->addScore(from("old", 700, "a"), lastWeek + 86400);
    s.store->addScore(from("kept", 850, "a"), lastWeek + 2 * 86400);
    s.store->addScore(from("this week", 600, "a"), mondayMidnightUtc + 3600);
    s.store->addScore(from("today", 500, "a"), wednesday + 60);
    ASSERT_TRUE(s.store->queueReplay(10001, "old verified", 900, "a", "game", lastWeek + 1));
    auto job = s.store->takeReplay(lastWeek + 2, 60);
    ASSERT_TRUE(job && s.store->finishReplay(*job, true, ""));
    const std::int64_t now = wednesday + 3600;
    EXPECT_GT(s.store->pruneCounts(now), 0);
    EXPECT_EQ(dateOf(countsOf(*s.store, offset)->firstDay), "2026-03-09");

    // This one was counted as verified too, so both kinds of list are put to the test by removing
    // a score whose day no longer has counts.
    EXPECT_EQ(s.store->removeScore(s.store->listScores("old verified", 1).at(0).id), 1);
    EXPECT_EQ(s.store->removeScoresOf("old"), 2);
    expectCountsAgree(*s.store, offset, "removed after their days were pruned", now);
    // Whatever the removals wrote for those days, the next prune takes it, and the lists stay right.
    s.store->pruneCounts(now);
    EXPECT_EQ(dateOf(countsOf(*s.store, offset)->firstDay), "2026-03-09");
    expectCountsAgree(*s.store, offset, "pruned again", now);
    // "kept" lies on a pruned day as well but was not removed, so it must still lead the all-time
    // list.
    auto all = s.store->topScores(10001, std::numeric_limits<std::int64_t>::min(), 0, 100);
    EXPECT_EQ(names(all), (std::vector<std::string>{"kept", "this week", "today"}));
    EXPECT_EQ(all.total, 3);
}

TEST_P(StoreTest, ADroppedCalendarLosesItsCountsAndIsCountedAfreshWhenUsed) {
    auto east = openStore(s.location), west = openStore(s.location);
    east->useCalendar(120);
    west->useCalendar(-300);
    // Written through a store that uses neither calendar. Both must still count these scores,
    // because a write counts for every calendar in the database and not just for the writer's own.
    seedFortnight(*s.store);
    auto before = s.store->calendars();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].minutes, -300);
    EXPECT_EQ(before[1].minutes, 120);
    EXPECT_GT(before[1].rows, 0);

    EXPECT_EQ(s.store->dropCalendar(120), before[1].rows);
    auto after = s.store->calendars();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].minutes, -300);
    EXPECT_EQ(after[0].rows, before[0].rows) << "the other calendar keeps its counts";
    EXPECT_FALSE(s.store->dropCalendar(120)) << "no longer counted";
    EXPECT_FALSE(s.store->dropCalendar(60)) << "never counted";
    // Time 0 is in 1970, before any day the remaining calendar holds, so a row pruned here could
    // only be a leftover of the dropped one.
    EXPECT_EQ(s.store->pruneCounts(0), 0) << "nothing of the dropped calendar left behind";
    expectCountsAgree(*west, -300, "beside a dropped calendar");

    // Written while nothing counts the calendar; the server still on it counts it again on its pass.
    east->addScore(from("while dropped", 4242, "b"), mondayMidnightUtc + 2 * 86400 + 60);
    // Counting again starts from the rows, so it has to pick up the score of 4242 that was written
    // while the calendar had no counts.
    east->useCalendar(120);
    ASSERT_TRUE(countsOf(*s.store, 120));
    expectCountsAgree(*east, 120, "counted afresh");
    expectCountsAgree(*west, -300, "the other calendar, after the new score");
}

constexpr std::int64_t allTime = std::numeric_limits<std::int64_t>::min();

// A second server on the database keeps its lists until a write anywhere can change them: each
// write is made through one store right after the other has read (and kept) the list it changes.
TEST_P(StoreTest, AWriteThroughOneStoreShowsInTheNextListOfAnother) {
    s.store->addScore(from("ann", 500, "a"), 1000);
    s.store->addScore(from("bob", 400, "b"), 1000);
    s.store->addScore(from("cat", 300, "c"), 1000);
    // Queued before the cases begin, so that the "verify" case finds bob's recording waiting.
    ASSERT_TRUE(s.store->queueReplay(10001, "bob", 400, "b", "game", 1001));
    auto other = openStore(s.location);
    auto idOf = [&](const std::string& name) { return s.store->listScores(name, 1).at(0).id; };
    struct Case {
        const char* write;
        bool verifiedList;
        std::function<void()> run;
        std::vector<std::string> after;
    };
    // The cases run in order on one database and build on each other: dan is added by the first
    // and removed by the third, and bob must be verified before his removal can change the
    // verified list.
    const std::vector<Case> cases{
        {"add", false, [&] { s.store->addScore(from("dan", 600, "d"), 1002); }, {"dan", "ann", "bob", "cat"}},
        {"verify",
         true,
         [&] {
             auto job = s.store->takeReplay(1003, 60);
             ASSERT_TRUE(job);
             ASSERT_TRUE(s.store->finishReplay(*job, true, ""));
         },
         {"bob"}},
        {"remove", false, [&] { ASSERT_EQ(s.store->removeScore(idOf("dan")), 1); }, {"ann", "bob", "cat"}},
        {"remove a verified one", true, [&] { ASSERT_EQ(s.store->removeScore(idOf("bob")), 1); }, {}},
        {"remove a name", false, [&] { ASSERT_EQ(s.store->removeScoresOf("ann"), 1); }, {"cat"}},
    };
    for (const auto& c : cases) {
        other->setListsVerifiedOnly(c.verifiedList);
        // This read makes the other store keep the list as it is before the write. Without it the
        // read after the write would be fresh in any case and would prove nothing.
        auto before = other->topScores(10001, allTime, 0, 100);
        c.run();
        // If the write left the list as it was, an outdated list would pass unnoticed, so each
        // case has to change it.
        EXPECT_NE(names(before), c.after) << c.write << ": the fixture does not change the list";
        auto after = other->topScores(10001, allTime, 0, 100);
        EXPECT_EQ(names(after), c.after) << c.write;
        EXPECT_EQ(after.total, static_cast<std::int64_t>(c.after.size())) << c.write;
    }
}

// A refusal leaves both lists as they were: the score was pending, never in the verified list.
TEST_P(StoreTest, ARefusedScoreStaysOutOfTheVerifiedListItWasNeverIn) {
    s.store->addScore(from("ann", 500, "a"), 1000);
    s.store->addScore(from("forger", 900, "b"), 1000);
    ASSERT_TRUE(s.store->queueReplay(10001, "ann", 500, "a", "game", 1001));
    ASSERT_TRUE(s.store->queueReplay(10001, "forger", 900, "b", "forged", 1001));
    auto other = openStore(s.location);
    other->setListsVerifiedOnly(true);
    // Both recordings were queued in the same second, and ann's must come out first as the one
    // queued first: the list is expected to hold her after the first verdict and to stay the same
    // after the forger's refusal.
    for (int i = 0; i < 2; ++i) {
        auto job = s.store->takeReplay(1002, 60);
        ASSERT_TRUE(job);
        ASSERT_TRUE(s.store->finishReplay(*job, job->score == 500, job->score == 500 ? "" : "forged"));
        EXPECT_EQ(names(other->topScores(10001, allTime, 0, 100)), std::vector<std::string>{"ann"})
            << "verdict " << i;
    }
    // The refused 900 still leads the list of all scores; a refusal keeps it out of the verified
    // one only.
    other->setListsVerifiedOnly(false);
    EXPECT_EQ(names(other->topScores(10001, allTime, 0, 100)), (std::vector<std::string>{"forger", "ann"}));
}

TEST_P(StoreTest, AKeptListStillGivesTheTotalAndPlaceOfNow) {
    for (int i = 0; i < 3; ++i)
        s.store->addScore(entry("top" + std::to_string(i), 900 - i), 1000 + i);
    auto other = openStore(s.location);
    auto first = other->topScores(10001, allTime, 150, 3);
    EXPECT_EQ(first.total, 3);
    EXPECT_EQ(first.place, 4);
    // Below the best three: the list stays, the count and the place of 150 move.
    s.store->addScore(entry("low", 200), 1010);
    // Both the store that wrote and the one that only read before are asked, since either may have
    // kept the three best.
    for (auto* store : {other.get(), s.store.get()}) {
        auto again = store->topScores(10001, allTime, 150, 3);
        EXPECT_EQ(names(again), (std::vector<std::string>{"top0", "top1", "top2"}));
        EXPECT_EQ(again.total, 4);
        EXPECT_EQ(again.place, 5);
        // 250 lies above the new 200, so only 900, 899 and 898 come before it and the place is
        // still 4.
        EXPECT_EQ(store->topScores(10001, allTime, 250, 3).place, 4);
    }
}

// Today's best across three hours, with equal scores in one hour and across hours: each limit
// gives the head of the one order (score, then earlier, then first stored), cut where it falls
// between equals.
TEST_P(StoreTest, APeriodsBestKeepsTheOrderOfEqualsWhereverTheLimitCuts) {
    const std::int64_t day = mondayMidnightUtc + 2 * 86400;
    s.store->useCalendar(0); // a day of it: read by the hour, counted
    struct Seed {
        const char* name;
        std::int64_t score, created;
    };
    // a and b share score and second, d has the same score one hour on and f two hours on, while c
    // and g tie across hours. "yesterday" is one second too early and would lead every list if it
    // were let in.
    const Seed seeds[] = {
        {"yesterday", 900, day - 1},     {"a", 300, day + 100},           {"b", 300, day + 100},
        {"c", 500, day + 200},           {"d", 300, day + 3600},          {"e", 400, day + 3650},
        {"f", 300, day + 2 * 3600 + 10}, {"g", 500, day + 2 * 3600 + 20},
    };
    for (const auto& seed : seeds)
        s.store->addScore(entry(seed.name, seed.score), seed.created);
    const std::vector<std::string> order{"c", "g", "e", "a", "b", "d", "f"};
    // Limit 1 cuts between the equals c and g, limit 4 between a and b, and limit 8 asks for one
    // more than the seven there are.
    for (std::size_t limit = 1; limit <= order.size() + 1; ++limit) {
        auto reply = s.store->topScores(10001, day, 0, static_cast<int>(limit));
        std::vector<std::string> head(
            order.begin(), order.begin() + static_cast<std::ptrdiff_t>(std::min(limit, order.size())));
        EXPECT_EQ(names(reply), head) << "limit " << limit;
        // The total counts the whole period, so the limit must not change it.
        EXPECT_EQ(reply.total, 7) << "limit " << limit;
    }
}

// A period's best read again after a write starts from the worst score the list held before:
// writes above it, below it, equal to it, and removals that leave fewer than the list above it.
TEST_P(StoreTest, APeriodsBestReadAgainAfterAWriteIsTheBestOfNow) {
    const std::int64_t day = mondayMidnightUtc + 2 * 86400;
    s.store->useCalendar(0);
    auto other = openStore(s.location);
    other->useCalendar(0);
    s.store->addScore(entry("a", 500), day + 10);
    s.store->addScore(entry("b", 400), day + 3700);
    s.store->addScore(entry("c", 300), day + 7300);
    auto remove = [&](const std::string& name) { ASSERT_EQ(s.store->removeScoresOf(name), 1); };
    struct Case {
        const char* write;
        std::function<void()> run;
        std::vector<std::string> after;
    };
    // Each case goes on from the one before, with a limit of two. Once d and a are gone, b with
    // 400 and c with 300 are shown. f has 300 too but is later than c and stays out, while g with
    // 300 is earlier than c and takes its place.
    const std::vector<Case> cases{
        {"a better one", [&] { s.store->addScore(entry("d", 450), day + 20); }, {"a", "d"}},
        {"one below the list", [&] { s.store->addScore(entry("e", 100), day + 40); }, {"a", "d"}},
        {"the worst shown removed", [&] { remove("d"); }, {"a", "b"}},
        {"the best removed", [&] { remove("a"); }, {"b", "c"}},
        {"one equal to the worst, later",
         [&] { s.store->addScore(entry("f", 300), day + 7400); },
         {"b", "c"}},
        {"one equal to the worst, earlier",
         [&] { s.store->addScore(entry("g", 300), day + 30); },
         {"b", "g"}},
    };
    for (const auto& c : cases) {
        // The reply is not needed: the read gives the other store a list from before the write,
        // which the next read then starts from.
        other->topScores(10001, day, 0, 2);
        c.run();
        EXPECT_EQ(names(other->topScores(10001, day, 0, 2)), c.after) << c.write;
    }
}

// A database of the version before the list generation: migrated, its lists follow its writes.
TEST_P(StoreTest, ADatabaseBeforeTheListGenerationMigratesAndListsFollowWrites) {
    s.store->addScore(entry("old", 100), 1000);
    s.store.reset();
    // Removes what the newest migration made together with its row in schema_version, so the next
    // open runs that migration again and none of the earlier ones. Each back end has its own
    // version number and keeps the generation in a different kind of object.
    const std::string back =
        "DROP " + std::string(GetParam() == "sqlite" ? "TABLE" : "SEQUENCE") +
        " list_generation; DELETE FROM schema_version WHERE version = " +
        std::to_string(GetParam() == "sqlite" ? sqliteSchemaVersion : postgresSchemaVersion);
    if (GetParam() == "sqlite") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(s.location.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, back.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    } else {
        execPostgres(s.location, back);
    }
    // The first open migrates the database and the second finds it up to date. Two stores are
    // needed so that the write below goes through one and the list is read through the other.
    auto store = openStore(s.location), other = openStore(s.location);
    EXPECT_EQ(names(other->topScores(10001, allTime, 0, 100)), std::vector<std::string>{"old"});
    store->addScore(entry("new", 200), 1001);
    EXPECT_EQ(names(other->topScores(10001, allTime, 0, 100)), (std::vector<std::string>{"new", "old"}));
}

// The values are what GetParam returns and what the tests compare with, and they also become the
// end of each test's name, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(SqliteStore, RecordsItsSchemaVersionAndRunsInWal) {
    TempDir dir;
    auto path = (dir.path() / "v.db").string();
    // The store is not kept, so it is closed again at the end of this statement and only the
    // schema it wrote is left for the plain connection to read.
    openStore(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto single = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        // Copied into a string before the statement is finalized, because SQLite's pointer to the
        // column text is no longer valid after that. A query without a row gives an empty string.
        std::string value =
            sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
        sqlite3_finalize(st);
        return value;
    };
    // One row for each migration run, up to this build's version.
    std::string versions;
    for (int v = 1; v <= sqliteSchemaVersion; ++v)
        versions += (v > 1 ? "," : "") + std::to_string(v);
    EXPECT_EQ(single("SELECT group_concat(version) FROM schema_version ORDER BY version"), versions);
    // WAL mode is stored in the database file, so this new connection reports what the store had
    // set.
    EXPECT_EQ(single("PRAGMA journal_mode"), "wal");
    // A database from a newer server is left alone rather than misread.
    sqlite3_exec(db, "INSERT INTO schema_version VALUES (99)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_THROW(openStore(path), StoreError);
}

TEST(SqliteStore, AnOlderDatabaseGetsTheCountsOfTheScoresItHolds) {
    TempDir dir;
    auto path = (dir.path() / "old.db").string();
    {
        // The inner block closes the store before its tables are dropped through a second
        // connection.
        auto store = openStore(path);
        // Gives the scores 0, 100 and 200 twice each.
        for (int i = 0; i < 6; ++i)
            store->addScore(entry("p" + std::to_string(i), 100 * (i % 3)), 1000 + i);
    }
    // Back to the schema before the counts, its scores kept.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // With only versions 1 and 2 left on record, the next open runs every later migration again,
    // and these have to build the counts from the six scores still there.
    ASSERT_EQ(sqlite3_exec(db,
                           "DROP TABLE list_counts; DROP TABLE list_calendars;"
                           "DELETE FROM schema_version WHERE version > 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto store = openStore(path);
    auto all = store->topScores(10001, std::numeric_limits<std::int64_t>::min(), 100, 1);
    EXPECT_EQ(all.total, 6);
    EXPECT_EQ(all.place, 3); // after the two of 200
}

TEST(SqliteStore, UnopenablePathIsAStoreError) {
    // SQLite creates a missing database file but not a missing directory, so the open fails.
    // Callers must see that as a StoreError like other failures of the store.
    EXPECT_THROW(openStore("/nonexistent-dir/zandrix/scores.db"), StoreError);
}

} // namespace
