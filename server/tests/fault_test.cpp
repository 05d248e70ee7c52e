// The real server process killed with SIGKILL in the middle of a burst of scores.
#include "test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>

using namespace zserver;
using namespace zserver::test;

namespace {

using support::ScoreServerProcess;

// The database of dir, with a log of its own.
support::ServerProcessSetup onDatabaseOf(const TempDir& dir, const std::string& logName) {
    // Both servers of the kill test get the same folder, so the second one opens the database the
    // first left behind.
    return {.arguments = {"--rate-limit", "0"}, .dir = dir.path(), .logName = logName};
}

// Four clients send scores and note a name only once its request was answered with 200. After the
// kill the database file is checked, a second server is started on it, and every noted name must
// be in its list.
TEST(Fault, EveryScoreAnsweredOkSurvivesSigkill) {
    TempDir dir;
    auto db = (dir.path() / "scores.db").string();
    std::set<std::string> taken;
    {
        ScoreServerProcess server(onDatabaseOf(dir, "first.log"));
        ASSERT_GT(server.port(), 0);
        std::mutex mutex;
        std::atomic<bool> stop = false;
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t)
            senders.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", server.port());
                // Keeps a sender from hanging on a server that has died, so the joins below
                // finish.
                c.set_read_timeout(2);
                c.set_url_encode(false);
                // Names such as t2n7 are unique across threads and rounds, so each one noted
                // stands for one score. Requests that fail after the kill are not noted and the
                // loop just goes on until stop is set.
                for (int i = 0; !stop; ++i) {
                    std::string name = "t" + std::to_string(t) + "n" + std::to_string(i);
                    auto r = c.Get(sendScorePath(name, std::to_string(1000 + i)));
                    if (r && r->status == 200) {
                        std::lock_guard lock(mutex);
                        taken.insert(name);
                    }
                }
            });
        // Kill while scores are still coming in.
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(mutex);
            if (taken.size() >= 40) break;
        }
        // The kill comes before stop is set, so the senders are still at work when the server
        // dies.
        int status = server.stop(SIGKILL);
        stop = true;
        for (auto& s : senders)
            s.join();
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    ASSERT_LE(taken.size(), 100u) << "more than one list can show";

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    char* error = nullptr;
    std::string check;
    // SQLite answers with the single row "ok" when the file is sound, and otherwise with rows
    // describing the damage. They are joined into check, so a failed comparison prints them.
    sqlite3_exec(
        raw, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0];
            return 0;
        },
        &check, &error);
    sqlite3_free(error);
    sqlite3_close(raw);
    EXPECT_EQ(check, "ok");

    ScoreServerProcess again(onDatabaseOf(dir, "second.log"));
    ASSERT_GT(again.port(), 0);
    auto r = httplib::Client("127.0.0.1", again.port()).Get(listPath(3));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    std::set<std::string> listed;
    for (const auto& row : readList(r->body).rows)
        listed.insert(row.name);
    // Checked in one direction only: a score may have been stored although its answer was lost in
    // the kill, so the list may hold names that were never noted.
    for (const auto& name : taken)
        EXPECT_TRUE(listed.count(name)) << name << " was answered 200 but is gone";
    // A raw wait status of 0 means a normal exit with code 0.
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

TEST(Fault, SigtermStopsCleanly) {
    TempDir dir;
    ScoreServerProcess server(onDatabaseOf(dir, "log"));
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(httplib::Client("127.0.0.1", server.port()).Get(sendScorePath("Ann", "1"))->status, 200);
    int status = server.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream log(server.log());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The log is complete by now, since the process has already ended. "stopped" is the last
    // message main() prints, after the workers and the store are released, whereas "stopping"
    // appears as soon as the signal is taken.
    EXPECT_NE(text.find("GET /api/getphone/sendscore.php 200"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped"), std::string::npos);
}

} // namespace
