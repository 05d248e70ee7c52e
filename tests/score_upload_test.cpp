// The end of a game, end to end and through touches only: the bot plays a game to its end, the
// player answers YES, types a name on the on-screen keyboard's cells, taps done and OK, and the
// score goes to zandrix-server started here on 127.0.0.1 with a database of its own. The same run
// against a server that answers 500, one that never answers and a closed port.
#include "Box.h"
#include "Function.h"
#include "GameReplay.h"
#include "ReplayUpload.h"
#include "Replays.h"
#include "global.h"
#include "libKeyboard.h"
#include "libString.h"
#include "playgame.h"
#include "support/bot.h"
#include "support/harness.h"
#include "support/http_server.h"
#include "support/score_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using engine::Phase;

namespace {

const char* const kNetworkError = "Network connection error. Please check your network connection!";
const char* const kServerError =
    "The system is having problems or maintenance. Please try again in a few minutes!";
const std::string kName = "zoe bot";

class ScoreUploadEndToEnd : public ::testing::Test {
  protected:
    void start(const std::string& serviceUrl) {
        harness::Options o;
        o.config.scoreServiceUrl = serviceUrl;
        o.seed = 12;
        rt = harness::gameRuntime(o);
        bot::loadSounds(*rt);
        rt->scenes().go("scripts/playgame");
        rt->run(2);
    }
    playgame::Scene& play() { return *dynamic_cast<playgame::Scene*>(rt->scenes().find("scripts/playgame")); }
    Box::GameOverDialog& over() { return *play().boxGameover; }
    Box::UploadDialog& upload() { return *over().boxUpload; }

    void tapOn(const engine::DisplayObject& o) {
        auto b = o.contentBounds();
        const float x = b.centreX(), y = b.centreY();
        rt->injectTouch(Phase::Began, x, y);
        rt->step();
        rt->injectTouch(Phase::Ended, x, y);
        rt->step();
    }
    // Steps in real time, a frame every 2 ms, until the condition holds or ms have passed: slow
    // enough on the frame clock that a local answer comes long before the 10 s time-out.
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition() && std::chrono::steady_clock::now() < end) {
            rt->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    // A game played to its end by the bot, then YES, the name on the keyboard, done and OK.
    void playAndSend() {
        bot::Options b;
        b.greedyColumns = 25; // a real score, and still an end
        bot::Player player(*rt, play().groupGame, b);
        ASSERT_TRUE(player.playToEnd());
        ASSERT_TRUE(over().isVisible);
        score = global.TotalScores;
        EXPECT_EQ(over().textTotalScore->text(), Function::formatNumber(score, 5));

        tapOn(*over().btnYes);
        ASSERT_TRUE(upload().isVisible);
        tapOn(*upload().textbox->bg);
        rt->advance(250);
        ASSERT_TRUE(Key_board->isShow);
        for (char c : kName) {
            auto key = Key_board->findKey(c == ' ' ? "space" : std::string(1, c));
            ASSERT_TRUE(key) << c;
            tapOn(*key->cell);
        }
        tapOn(*Key_board->findKey("done")->cell);
        rt->advance(200);
        ASSERT_FALSE(Key_board->isAttached());
        ASSERT_EQ(upload().textbox->getText(), kName);
        tapOn(*upload().btnOk);
    }
    bool messageShows(const std::string& text) {
        return upload().boxMessage && upload().boxMessage->isVisible &&
               upload().boxMessage->message->text() == text;
    }
    // After a failure: the score is still there, OK brings back the dialog with the name, and a
    // second OK sends the same score again.
    void expectTheScoreIsStillThereToSend(const std::string& text) {
        EXPECT_EQ(global.TotalScores, score);
        EXPECT_EQ(global.DataGame.getString("Username", ""), kName);
        tapOn(*upload().boxMessage->btnOk);
        ASSERT_TRUE(upload().isVisible);
        EXPECT_EQ(upload().textbox->getText(), kName);
        tapOn(*upload().btnOk);
        EXPECT_TRUE(upload().sending->isVisible);
        EXPECT_EQ(global.old_score, score);
        EXPECT_TRUE(waitFor([&] { return messageShows(text); }, 15000));
        EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
    }
    // The all-time list as the leaderboard reads it: records of the second section, fields.
    std::vector<std::vector<std::string>> allTime(const std::string& serviceUrl) {
        bool done = false;
        engine::HttpResponse reply;
        rt->http().get(serviceUrl + "api/getphone/getscore.php?appid=10001&type=1&oldscore=0&time=0", 5000,
                       [&](const engine::HttpResponse& r) {
                           reply = r;
                           done = true;
                       });
        EXPECT_TRUE(support::stepUntil(*rt, done, 6000));
        EXPECT_EQ(reply.status, 200) << reply.error;
        std::vector<std::vector<std::string>> rows;
        auto sections = libString::splitBySub(reply.body, '*');
        if (sections.size() < 2) return rows;
        for (const auto& record : libString::splitBySub(sections[1], '~'))
            rows.push_back(libString::splitBySub(record, '#'));
        return rows;
    }

    std::unique_ptr<engine::Runtime> rt;
    long long score = -1;
};

TEST_F(ScoreUploadEndToEnd, ASentScoreIsOnTheServersAllTimeList) {
    support::ScoreServerProcess server({.arguments = {"--rate-limit", "0"}});
    ASSERT_TRUE(server.isRunning()) << "see " << server.log();
    start(server.url());
    playAndSend();
    ASSERT_TRUE(waitFor([&] { return rt->scenes().currentName() == "scripts/menu"; }))
        << "see " << server.log();
    EXPECT_EQ(global.TotalScores, 0);
    EXPECT_EQ(global.old_score, score);
    EXPECT_EQ(global.DataGame.getString("Username", ""), kName);

    auto rows = allTime(server.url());
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_GE(rows[0].size(), 3u);
    EXPECT_EQ(rows[0][0], kName);
    EXPECT_EQ(rows[0][2], std::to_string(score));
    // The game lets go of its connections before the server is stopped, which would otherwise
    // wait for them to idle out.
    rt.reset();
}

TEST_F(ScoreUploadEndToEnd, AServerThatAnswers500) {
    support::TinyServer server(
        "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false);
    start(server.url());
    playAndSend();
    ASSERT_TRUE(waitFor([&] { return messageShows(kServerError); }));
    expectTheScoreIsStillThereToSend(kServerError);
}

TEST_F(ScoreUploadEndToEnd, AServerThatNeverAnswersTimesOutAfterTenSeconds) {
    support::SilentServer server;
    start(server.url());
    playAndSend();
    rt->advance(9900);
    EXPECT_TRUE(upload().sending->isVisible);
    EXPECT_FALSE(messageShows(kNetworkError));
    rt->advance(150);
    ASSERT_TRUE(messageShows(kNetworkError));
    // The second try times out on the frame clock as well.
    EXPECT_EQ(global.TotalScores, score);
    tapOn(*upload().boxMessage->btnOk);
    tapOn(*upload().btnOk);
    rt->advance(10050);
    EXPECT_TRUE(messageShows(kNetworkError));
    EXPECT_EQ(global.TotalScores, score);
}

TEST_F(ScoreUploadEndToEnd, AClosedPort) {
    start("http://127.0.0.1:" + std::to_string(support::closedPort()) + "/");
    playAndSend();
    ASSERT_TRUE(waitFor([&] { return messageShows(kNetworkError); }));
    expectTheScoreIsStillThereToSend(kNetworkError);
}

// A system without libcurl: the upload fails as with no network, and the score waits to be sent.
TEST_F(ScoreUploadEndToEnd, WithoutLibcurlTheNetworkErrorShows) {
    support::ScoreServerProcess server;
    ASSERT_TRUE(server.isRunning()) << "see " << server.log();
    start(server.url());
    rt->setHttp(engine::makeCurlHttp(engine::kDefaultHttpTimeoutMs, "libcurl-not-here.so.4"));
    playAndSend();
    ASSERT_TRUE(waitFor([&] { return messageShows(kNetworkError); }));
    expectTheScoreIsStillThereToSend(kNetworkError);
    rt->setHttp(engine::makeCurlHttp());
    EXPECT_TRUE(allTime(server.url()).empty());
    rt.reset();
}

} // namespace

// Unpacked as the score service unpacks it.
static std::string gunzip(const std::string& in) {
    auto out = zserver::gunzipBounded(in, zserver::maxReplayBytes);
    return std::holds_alternative<std::string>(out) ? std::get<std::string>(out) : "not gzip";
}

// Once the score is taken, its recorded game follows, compressed, once; whatever becomes of that
// second request, the player sees the menu as before.
TEST_F(ScoreUploadEndToEnd, TheRecordedGameFollowsATakenScoreSilently) {
    const std::string service = "http://scores.test/";
    struct Case {
        const char* name;
        engine::ScriptedReply replayAnswer;
    };
    const std::vector<Case> cases{
        {"queued", {.status = 202}},
        {"refused", {.status = 413}},
        {"a network failure", {.fails = true}},
    };
    for (const auto& c : cases) {
        start(service);
        auto scripted = std::make_unique<engine::ScriptedHttp>();
        auto* http = scripted.get();
        http->answer(service + "api/getphone/sendscore.php", {.status = 200, .body = "ok", .delayFrames = 2});
        http->answer(service + "api/v2/replays", c.replayAnswer);
        rt->setHttp(std::move(scripted));
        playAndSend();
        std::string recording = rt->files().readDocument(gameReplay::kFileName).value_or("");
        ASSERT_FALSE(recording.empty()) << c.name;
        rt->run(30);
        EXPECT_EQ(rt->scenes().currentName(), "scripts/menu") << c.name;
        ASSERT_EQ(http->posted.size(), 1u) << c.name;
        const auto& post = http->posted[0];
        // The name and score as the score upload wrote them.
        const std::string& sent = http->requested[0];
        size_t from = sent.find("username="), to = sent.find("&platform=");
        ASSERT_NE(to, std::string::npos);
        EXPECT_EQ(post.url, service + "api/v2/replays?appid=10001&" + sent.substr(from, to - from)) << c.name;
        EXPECT_NE(post.url.find("username=zoe+bot&score=" + std::to_string(score)), std::string::npos);
        EXPECT_NE(std::find(post.headers.begin(), post.headers.end(), "Content-Encoding: gzip"),
                  post.headers.end());
        EXPECT_EQ(gunzip(post.body), recording) << c.name;
        EXPECT_LE(post.body.size(), replayUpload::kMaxWireBytes);
        // Nothing more is asked of the service, and nothing is sent twice.
        rt->run(120);
        EXPECT_EQ(http->posted.size(), 1u) << c.name;
        EXPECT_EQ(http->requested.size(), 2u) << c.name;
        EXPECT_EQ(rt->scenes().currentName(), "scripts/menu") << c.name;
        rt.reset();
    }
}

TEST(ReplayUpload, ARecordingTooLargeForTheWireIsNotCompressedToSend) {
    // Incompressible bytes: the stream cannot fit in fewer than the text's own size.
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1664525u + 1013904223u;
        noise += static_cast<char>(x >> 24);
    }
    EXPECT_FALSE(replayUpload::gzip(noise, 4096).has_value());
    auto fits = replayUpload::gzip(noise, 4096 + 64);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(gunzip(*fits), noise);
}
