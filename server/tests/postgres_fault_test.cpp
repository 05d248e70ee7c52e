// PostgreSQL as it fails under a running service: connections closed by the server, a table
// locked past the time-out, more requests than connections, several servers sharing one limit.
#include "test_support.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <thread>

using namespace zserver;
using namespace zserver::test;

namespace {

// A connection of the test's own to the test database.
class Admin {
  public:
    // PQconnectdb gives back a handle even when the connection fails, so the destructor owes a
    // PQfinish either way.
    explicit Admin(const std::string& url) : conn_(PQconnectdb(url.c_str())) {}
    ~Admin() { PQfinish(conn_); }
    // Gives the first column of the first row as text. A statement without rows, such as BEGIN,
    // gives an empty string, and so does one that fails.
    std::string one(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        std::string out = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return out;
    }

  private:
    PGconn* conn_;
};

class PostgresFault : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        url = postgresUrl();
        // GTEST_SKIP returns from SetUp, so the reset below never runs without a database to
        // reset.
        if (url.empty()) GTEST_SKIP() << "no PostgreSQL test cluster (ZANDRIX_TEST_PG_URL)";
        resetPostgres(url);
    }
    // With perMinute at 0 the pool test's 48 scores all pass without a 429; only the shared limit
    // test sets a number.
    std::unique_ptr<RunningServer> serve(StoreSettings settings, int perMinute = 0) {
        Options options;
        options.submissionsPerMinute = perMinute;
        return std::make_unique<RunningServer>(options, openStore(url, settings));
    }
    static int get(const RunningServer& server, const std::string& path) {
        // An empty result means no HTTP answer came at all, and -1 keeps that apart from any
        // status the server sent.
        auto r = server.client().Get(path);
        return r ? r->status : -1;
    }
    std::string url;
};

TEST_P(PostgresFault, ConnectionsTheServerClosedAreReplaced) {
    auto server = serve({.pool = 4, .timeoutSeconds = 5});
    // Four connections opened and idle in the pool.
    std::vector<std::thread> warm;
    for (int i = 0; i < 4; ++i)
        warm.emplace_back([&] { get(*server, listPath(3)); });
    for (auto& t : warm)
        t.join();
    Admin admin(url);
    // Ends every other session on this database. The test's own pid is left out, or the query
    // would cut the connection it runs on.
    admin.one(
        "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = current_database()"
        " AND pid <> pg_backend_pid()");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(get(*server, sendScorePath("p" + std::to_string(i), "5")), 200) << i;
        EXPECT_EQ(get(*server, listPath(3)), 200) << i;
    }
    // Each round used a new name, so a score lost on a dead connection would leave fewer than ten
    // rows.
    EXPECT_EQ(admin.one("SELECT COUNT(*) FROM scores"), "10");
}

TEST_P(PostgresFault, NoMoreConnectionsThanThePool) {
    auto server = serve({.pool = 2, .timeoutSeconds = 5});
    Admin admin(url);
    std::atomic<bool> done = false;
    std::atomic<int> most = 0, failures = 0;
    // While the clients run, only this thread uses admin, as a PGconn must not be shared by
    // threads at once. It is also the only writer of most, so the separate load and store lose
    // nothing.
    std::thread watch([&] {
        while (!done) {
            int n =
                std::stoi(admin.one("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                                    " AND pid <> pg_backend_pid()"));
            most = std::max(most.load(), n);
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < 12; ++c)
        clients.emplace_back([&, c] {
            // Even turns send a score and odd ones read the list: 12 clients with 8 requests each
            // make 96, all competing for two connections.
            for (int i = 0; i < 8; ++i)
                if (get(*server, i % 2 ? listPath(3) : sendScorePath("c" + std::to_string(c), "5")) != 200)
                    ++failures;
        });
    for (auto& t : clients)
        t.join();
    // Set only after the clients are done, so sampling covers the whole load; the join then lets
    // most be read as final.
    done = true;
    watch.join();
    EXPECT_EQ(failures, 0);
    EXPECT_LE(most, 2);
    // Shows that the watcher did see the pool; a count stuck at zero would pass the upper bound.
    EXPECT_GE(most, 1);
}

TEST_P(PostgresFault, ALockedTableIsAPrompt503AndNothingLeftBehind) {
    auto server = serve({.pool = 2, .timeoutSeconds = 1});
    ASSERT_EQ(get(*server, sendScorePath("first", "5")), 200);
    {
        Admin locker(url);
        // A table lock lasts until its transaction ends, so BEGIN holds it across the two
        // requests. ACCESS EXCLUSIVE conflicts even with plain reads, which is why the list gets a
        // 503 too.
        locker.one("BEGIN");
        locker.one("LOCK TABLE scores IN ACCESS EXCLUSIVE MODE");
        EXPECT_EQ(get(*server, sendScorePath("waited", "5")), 503);
        EXPECT_EQ(get(*server, listPath(3)), 503);
        locker.one("ROLLBACK");
    }
    EXPECT_EQ(get(*server, sendScorePath("after", "5")), 200);
    auto r = server->client().Get(listPath(3));
    ASSERT_TRUE(r);
    // The two entries are first and after; a late write of the refused score would make three.
    EXPECT_EQ(readList(r->body).summary, "entries 2 place 3") << "the refused score was not stored later";
}

TEST_P(PostgresFault, ServersOnOneDatabaseShareOneLimit) {
    auto a = serve({}, 3);
    auto b = serve({}, 3);
    EXPECT_EQ(get(*a, sendScorePath("Ann", "1")), 200);
    EXPECT_EQ(get(*b, sendScorePath("Ann", "2")), 200);
    EXPECT_EQ(get(*a, sendScorePath("Ann", "3")), 200);
    // This server has taken only one score itself, so the refusal must come from the count of
    // three across both.
    EXPECT_EQ(get(*b, sendScorePath("Ann", "4")), 429);
    // Each server has its own clock, so both are moved past the minute.
    a->now += 60;
    b->now += 60;
    EXPECT_EQ(get(*b, sendScorePath("Ann", "5")), 200);
}

INSTANTIATE_TEST_SUITE_P(Backends, PostgresFault, testing::Values("postgresql"),
                         [](const auto& info) { return info.param; });

} // namespace
