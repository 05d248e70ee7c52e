// The same behaviour on both back ends; the PostgreSQL runs need ZANDRIX_TEST_PG_URL (see .ci/run).
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

using namespace zserver;
using namespace zserver::test;

namespace {

Submission entry(const std::string& name, std::int64_t score, int appId = 10001) {
    return {appId, name, score, "android", "Pixel", "0", "Wifi", "1080x1920"};
}

std::vector<std::string> names(const ListReply& r) {
    std::vector<std::string> out;
    for (const auto& e : r.entries)
        out.push_back(e.name);
    return out;
}

class StoreTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        s = freshStore(GetParam(), dir);
        if (!s.store) GTEST_SKIP() << "no PostgreSQL test cluster (ZANDRIX_TEST_PG_URL)";
    }
    TempDir dir;
    StoreUnderTest s;
};

TEST_P(StoreTest, BestFirstEarlierFirstOnATie) {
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

    auto since = s.store->topScores(10001, 1003, 35, 3);
    EXPECT_EQ(names(since), (std::vector<std::string>{"p7", "p6", "p5"}));
    EXPECT_EQ(since.total, 5);
    EXPECT_EQ(since.place, 5); // after 70, 60, 50 and 40
    auto all = s.store->topScores(10001, std::numeric_limits<std::int64_t>::min(), 70, 100);
    EXPECT_EQ(all.total, 8);
    EXPECT_EQ(all.place, 1);
    EXPECT_EQ(s.store->topScores(10001, 1008, 0, 100).total, 0);
    EXPECT_EQ(names(s.store->topScores(10002, 0, 0, 100)), std::vector<std::string>{"other app"});
}

TEST_P(StoreTest, ValuesAreBoundNeverPasted) {
    const std::string hostile[] = {"Robert'); DROP TABLE scores;--", "x' OR '1'='1",
                                   "\"; DELETE FROM scores"};
    for (const auto& name : hostile)
        s.store->addScore(entry(name, 7), 1);
    auto r = s.store->topScores(10001, 0, 0, 100);
    ASSERT_EQ(r.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(r.entries[i].name, hostile[i]);
}

TEST_P(StoreTest, ReopeningKeepsScoresAndSchema) {
    s.store->addScore(entry("kept", 42), 1);
    s.store.reset();
    auto again = openStore(s.location);
    EXPECT_EQ(names(again->topScores(10001, 0, 0, 100)), std::vector<std::string>{"kept"});
}

TEST_P(StoreTest, ConcurrentWritersAndReadersAllSucceed) {
    constexpr int threads = 8, perThread = 40;
    std::vector<std::thread> workers;
    std::atomic<int> failures = 0;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                try {
                    s.store->addScore(entry("t" + std::to_string(t), i), i);
                    s.store->topScores(10001, 0, i, 100);
                } catch (const StoreError& e) {
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(s.store->topScores(10001, 0, 0, 1).total, threads * perThread);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(SqliteStore, RecordsItsSchemaVersionAndRunsInWal) {
    TempDir dir;
    auto path = (dir.path() / "v.db").string();
    openStore(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    auto single = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        std::string value =
            sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
        sqlite3_finalize(st);
        return value;
    };
    EXPECT_EQ(single("SELECT group_concat(version) FROM schema_version"),
              std::to_string(sqliteSchemaVersion));
    EXPECT_EQ(single("PRAGMA journal_mode"), "wal");
    // A database from a newer server is left alone rather than misread.
    sqlite3_exec(db, "INSERT INTO schema_version VALUES (99)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_THROW(openStore(path), StoreError);
}

TEST(SqliteStore, UnopenablePathIsAStoreError) {
    EXPECT_THROW(openStore("/nonexistent-dir/zandrix/scores.db"), StoreError);
}

} // namespace
