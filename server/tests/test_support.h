// What the server tests share: temporary directories, the stores to test on, a server on a free
// port of 127.0.0.1 with a clock set by hand, and requests built the way the game builds them.
#pragma once

#include "ScoreStore.h"
#include "Server.h"
#include "support/score_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zserver::test {

using support::TempDir;

// The PostgreSQL URL of the test cluster, or empty when none was started.
std::string postgresUrl();
// An empty database on the test cluster: the server's tables are dropped first.
void resetPostgres(const std::string& url);
// Runs statements on the test cluster; throws when they fail.
void execPostgres(const std::string& url, const std::string& sql);

// "sqlite" or "postgresql": a fresh store of that kind; skips the test when there is no cluster.
struct StoreUnderTest {
    std::string location; // path or URL, for opening it again
    std::shared_ptr<ScoreStore> store;
};
StoreUnderTest freshStore(const std::string& kind, const TempDir& dir);
// A test run on each kind of store ("sqlite", "postgresql"), with a fresh one in `s`.
class EachStore : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        s = freshStore(GetParam(), dir);
        if (!s.store) GTEST_SKIP() << "no PostgreSQL test cluster (ZANDRIX_TEST_PG_URL)";
    }
    TempDir dir;
    StoreUnderTest s;
};

// 2026-03-09 was a Monday; this is its midnight, UTC.
constexpr std::int64_t mondayMidnightUtc = 1773014400;

// Eight threads unless asked for others, and the clock at noon of that Monday.
class RunningServer : public support::ScoreServerThread {
  public:
    RunningServer(Options options, std::shared_ptr<ScoreStore> store, std::string adSecretKey = "");
    httplib::Client client() const;
};

// The query the game's upload dialog sends for a name and a score.
std::string sendScorePath(const std::string& name, const std::string& score, int appId = 10001);
// The query the leaderboard sends; page is 1 today, 2 this week, 3 all time.
std::string listPath(int page, std::int64_t oldScore = 0, int appId = 10001);

// A list reply read the way the leaderboard reads it.
struct Row {
    std::string name, rank, score, date, location, device, platform;
};
struct ReadList {
    std::string summary;
    std::vector<Row> rows;
};
ReadList readList(const std::string& body);

} // namespace zserver::test
