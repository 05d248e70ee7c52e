// End to end: scores sent to zandrix-server with its submission API appear in the right lists
// of the leaderboard on screen. The server runs in this process on a free port of 127.0.0.1,
// with a SQLite store in a fresh directory: a child process could not have its clock set by hand.
#include "leaderboard.h"

#include "Box.h"
#include "global.h"
#include "libString.h"
#include "support/harness.h"
#include "support/score_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

namespace {

// 2026-03-12, a Thursday, at noon UTC; its week began on Monday 2026-03-09.
constexpr std::int64_t kThursdayNoon = 1773014400 + 3 * 86400 + 12 * 3600;

// Four threads and no limit on submissions, as the game sends several scores in a row.
zserver::Options serverOptions() {
    zserver::Options o;
    o.threads = 4;
    o.submissionsPerMinute = 0;
    return o;
}

// Sends a score the way the upload dialog does; answers the status.
int send(const support::ScoreServerThread& server, const std::string& name, long long score) {
    httplib::Client c("127.0.0.1", server.port());
    c.set_url_encode(false); // the query is encoded already, as the game encodes it
    auto r = c.Get("/api/getphone/sendscore.php?appid=10001&username=" + *libString::encodeUrl(name) +
                   "&score=" + std::to_string(score) +
                   "&platform=android&devicename=Pixel%207&phone=0&telco=Wifi&resolution=1080x2400&type=1");
    return r ? r->status : -1;
}

std::vector<std::pair<std::string, std::string>> shown(const leaderboard::Scene& scene, int page) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& list = scene.Board.at(static_cast<size_t>(page - 1)).list;
    if (!list) return out;
    for (const auto& [index, row] : list->builtRows())
        out.emplace_back(dynamic_cast<const libBmf::BmfText&>(*row->children().at(0)).text(),
                         dynamic_cast<const libBmf::BmfText&>(*row->children().at(1)).text());
    return out;
}

TEST(LeaderboardWithServer, ScoresSentAppearInTheirListsOnScreen) {
    support::TempDir dir;
    support::ScoreServerThread server(serverOptions(),
                                      zserver::openStore((dir.path() / "scores.db").string()), kThursdayNoon);

    server.now = kThursdayNoon - 20 * 86400; // three weeks back
    ASSERT_EQ(send(server, "Ancient", 900), 200);
    server.now = kThursdayNoon - 3 * 86400 + 3600; // this Monday
    ASSERT_EQ(send(server, "Monday", 700), 200);
    server.now = kThursdayNoon - 3600;
    ASSERT_EQ(send(server, "Cy", 300), 200);
    ASSERT_EQ(send(server, "Al Bo", 500), 200);
    server.now = kThursdayNoon;

    harness::Options o;
    o.config.scoreServiceUrl = server.url();
    auto rt = harness::gameRuntime(o);
    rt->scenes().go("scripts/leaderboard");
    auto* scene = dynamic_cast<leaderboard::Scene*>(rt->scenes().current());
    ASSERT_NE(scene, nullptr);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    auto pending = [&] {
        for (const auto& page : scene->Board)
            if (page.request) return true;
        return false;
    };
    while (pending() && std::chrono::steady_clock::now() < end) {
        rt->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(pending());
    rt->advance(450);

    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(shown(*scene, 1), (Rows{{"1. Al Bo", "500"}, {"2. Cy", "300"}}));
    EXPECT_EQ(shown(*scene, 2), (Rows{{"1. Monday", "700"}, {"2. Al Bo", "500"}, {"3. Cy", "300"}}));
    EXPECT_EQ(shown(*scene, 3),
              (Rows{{"1. Ancient", "900"}, {"2. Monday", "700"}, {"3. Al Bo", "500"}, {"4. Cy", "300"}}));
    EXPECT_FALSE(scene->messageBox.boxMessage->isVisible);
    // What was shown is kept, byte for byte as the server sent it.
    auto kept = rt->files().readDocument("score3.sys");
    ASSERT_TRUE(kept);
    EXPECT_EQ(leaderboard::parseScores(*kept).size(), 4u);
}

} // namespace
