// End to end: scores sent to zandrix-server with its submission API appear in the right lists
// of the leaderboard on screen. The server runs in this process on a free port of 127.0.0.1,
// with a SQLite store in a fresh directory and its clock set by hand.
#include "leaderboard.h"

#include "Box.h"
#include "Server.h"
#include "global.h"
#include "libString.h"
#include "support/harness.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// 2026-03-12, a Thursday, at noon UTC; its week began on Monday 2026-03-09.
constexpr std::int64_t kThursdayNoon = 1773014400 + 3 * 86400 + 12 * 3600;

class LiveServer {
  public:
    explicit LiveServer(const std::string& db) {
        zserver::Options o;
        o.port = 0;
        o.threads = 4;
        o.submissionsPerMinute = 0;
        server_ = std::make_unique<zserver::ScoreServer>(o, zserver::openStore(db), "",
                                                         [this] { return now.load(); });
        port_ = server_->bind();
        if (port_ > 0) thread_ = std::thread([this] { server_->run(); });
    }
    ~LiveServer() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    // Sends a score the way the upload dialog does; answers the status.
    int send(const std::string& name, long long score) {
        httplib::Client c("127.0.0.1", port_);
        c.set_url_encode(false); // the query is encoded already, as the game encodes it
        auto r =
            c.Get("/api/getphone/sendscore.php?appid=10001&username=" + *libString::encodeUrl(name) +
                  "&score=" + std::to_string(score) +
                  "&platform=android&devicename=Pixel%207&phone=0&telco=Wifi&resolution=1080x2400&type=1");
        return r ? r->status : -1;
    }
    std::atomic<std::int64_t> now{kThursdayNoon};

  private:
    std::unique_ptr<zserver::ScoreServer> server_;
    std::thread thread_;
    int port_ = -1;
};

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
    auto dir = std::filesystem::path(engine::makeTempDir("zandrix-e2e"));
    LiveServer server((dir / "scores.db").string());
    ASSERT_GT(server.port(), 0);

    server.now = kThursdayNoon - 20 * 86400; // three weeks back
    ASSERT_EQ(server.send("Ancient", 900), 200);
    server.now = kThursdayNoon - 3 * 86400 + 3600; // this Monday
    ASSERT_EQ(server.send("Monday", 700), 200);
    server.now = kThursdayNoon - 3600;
    ASSERT_EQ(server.send("Cy", 300), 200);
    ASSERT_EQ(server.send("Al Bo", 500), 200);
    server.now = kThursdayNoon;

    harness::Options o;
    o.config.scoreServiceUrl = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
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
    std::filesystem::remove_all(dir);
}

} // namespace
