// Recorded games as the service takes them: the upload read within its bounds, and the verifier
// run as a limited child whose answer is judged against the claimed score.
#include "Replays.h"
#include "VerifyJob.h"
#include "VerifyQueue.h"
#include "support/score_server.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using zserver::QueryParams;

// The verifier finds the game's pictures and fonts here, where they are not beside it (the
// sanitizer build makes none); the server hands this on to its child, and so to the server
// processes these tests start.
const bool kAssetsNamed = setenv("ZANDRIX_RES_DIR", ZANDRIX_TEST_RES_DIR, 1) == 0;

std::string gzip(const std::string& text) {
    return zserver::gzipped(text);
}

std::string fixture() {
    std::ifstream in(std::string(ZANDRIX_TEST_FIXTURES) + "/pinned.replay", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
// The pinned recording plays to this score.
constexpr std::int64_t kFixtureScore = 73;

QueryParams query(const std::string& score = "73") {
    return zserver::parseQuery("/api/v2/replays?appid=10001&username=zoe+bot&score=" + score);
}

TEST(ReplayUpload, ReadsAGoodUploadAndRefusesEachFaultWithItsStatus) {
    const std::string text = fixture();
    ASSERT_FALSE(text.empty());
    auto good = zserver::readReplayUpload(query(), "gzip", gzip(text), {10001});
    ASSERT_TRUE(std::holds_alternative<zserver::ReplayUpload>(good));
    const auto& u = std::get<zserver::ReplayUpload>(good);
    EXPECT_EQ(u.appId, 10001);
    EXPECT_EQ(u.name, "zoe bot");
    EXPECT_EQ(u.score, 73);
    EXPECT_EQ(u.text, text);

    // A bomb: far more than any recording once unpacked, in a body that is allowed on the wire.
    std::string bomb = gzip(std::string(zserver::maxReplayBytes + 1, 'a'));
    ASSERT_LE(bomb.size(), zserver::maxReplayWireBytes);
    std::string justFits = gzip(std::string(zserver::maxReplayBytes, 'a'));
    std::string tenMegabytes(10u << 20, 'x');
    struct Case {
        const char* name;
        QueryParams q;
        std::string encoding, body;
        int status;
    };
    const std::vector<Case> cases{
        {"a gzip bomb", query(), "gzip", bomb, 413},
        {"a 10 MB body", query(), "gzip", tenMegabytes, 413},
        {"one byte over the wire's bound", query(), "gzip", std::string(zserver::maxReplayWireBytes + 1, 'x'),
         413},
        {"garbage", query(), "gzip", "not gzip at all", 400},
        {"a stream cut off", query(), "gzip", gzip(text).substr(0, 200), 400},
        {"a stream with bytes after it", query(), "gzip", gzip(text) + "x", 400},
        {"not compressed", query(), "", text, 415},
        {"another app", zserver::parseQuery("/r?appid=4&username=zoe&score=1"), "gzip", gzip(text), 400},
        {"no name", zserver::parseQuery("/r?appid=10001&score=1"), "gzip", gzip(text), 400},
        {"a score past the largest", query("1000000000"), "gzip", gzip(text), 400},
    };
    for (const auto& c : cases) {
        auto r = zserver::readReplayUpload(c.q, c.encoding, c.body, {10001});
        ASSERT_TRUE(std::holds_alternative<zserver::ReplayRefusal>(r)) << c.name;
        EXPECT_EQ(std::get<zserver::ReplayRefusal>(r).status, c.status) << c.name;
    }
    auto fits = zserver::readReplayUpload(query(), "gzip", justFits, {10001});
    EXPECT_TRUE(std::holds_alternative<zserver::ReplayUpload>(fits)) << "exactly the largest recording";
}

std::string withHeader(const std::string& text, const std::function<void(nlohmann::json&)>& change) {
    size_t end = text.find('\n');
    auto h = nlohmann::json::parse(text.substr(0, end));
    change(h);
    return h.dump() + text.substr(end);
}

TEST(VerifyJob, AGenuineGameIsVerifiedAndEachForgeryRefusedWithItsReason) {
    const std::string text = fixture();
    auto genuine = zserver::verifyRecording(ZANDRIX_VERIFY, text, kFixtureScore);
    EXPECT_TRUE(genuine.verified) << genuine.reason;
    EXPECT_EQ(genuine.score, kFixtureScore);
    EXPECT_GT(genuine.frames, 0);

    // Paused at once and claimed to end ten minutes on: the verifier plays to that frame and no
    // further (kept short so that a slow sanitizer build reaches it within the CPU limit).
    std::string neverEnds = [&] {
        auto h = nlohmann::json::parse(text.substr(0, text.find('\n')));
        std::int64_t start = h["startFrame"].get<std::int64_t>();
        h["records"] = 1;
        h["endFrame"] = start + 10 * 60 * 60;
        return h.dump() + "\n{\"frame\":" + std::to_string(start + 2) +
               ",\"type\":\"key\",\"key\":\"p\",\"phase\":\"down\"}\n";
    }();
    struct Case {
        const char* name;
        std::string recording;
        std::int64_t claimed;
        zserver::VerifyLimits limits;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"the claimed score + 1", text, kFixtureScore + 1, {}, "the recording plays to score 73, not 74"},
        {"a header changed",
         withHeader(text, [](nlohmann::json& h) { h["score"] = 74; }),
         74,
         {},
         "refused: the game does not end where the header says"},
        {"another rules version",
         withHeader(text, [](nlohmann::json& h) { h["rules"] = 999; }),
         kFixtureScore,
         {},
         "unknown rules version 999"},
        {"garbage", "\x01\x02garbage", 0, {}, "damaged"},
        {"a recording that never ends", neverEnds, 0, {}, "still playing at frame"},
        {"a genuine game past a wall time shorter than its start-up",
         text,
         kFixtureScore,
         {.wallSeconds = 0.002},
         "over its time"},
    };
    for (const auto& c : cases) {
        auto v = zserver::verifyRecording(ZANDRIX_VERIFY, c.recording, c.claimed, c.limits);
        EXPECT_FALSE(v.verified) << c.name;
        EXPECT_NE(v.reason.find(c.reason), std::string::npos) << c.name << ": " << v.reason;
    }
}

// Restores ZANDRIX_RES_DIR when it goes.
struct AssetsAt {
    explicit AssetsAt(const std::string& dir) { setenv("ZANDRIX_RES_DIR", dir.c_str(), 1); }
    ~AssetsAt() { setenv("ZANDRIX_RES_DIR", ZANDRIX_TEST_RES_DIR, 1); }
};

TEST(VerifyJob, AVerifierThatCannotVerifyHereGivesNoVerdict) {
    ASSERT_TRUE(kAssetsNamed);
    const std::string text = fixture();
    zserver::test::TempDir bare;
    struct Case {
        const char* name;
        std::string verifier, assets;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"the game's assets missing", ZANDRIX_VERIFY, bare.path().string(),
         "cannot verify here: images/board_in.png is missing from "},
        {"no verifier at its path", (bare.path() / "zandrix-verify").string(), ZANDRIX_TEST_RES_DIR,
         "the verifier could not run (exit 127)"},
    };
    for (const auto& c : cases) {
        AssetsAt assets(c.assets);
        auto v = zserver::verifyRecording(c.verifier, text, kFixtureScore);
        EXPECT_TRUE(v.cannotVerify) << c.name << ": " << v.reason;
        EXPECT_FALSE(v.verified) << c.name;
        EXPECT_NE(v.reason.find(c.reason), std::string::npos) << c.name << ": " << v.reason;
    }
    auto here = zserver::verifyRecording(ZANDRIX_VERIFY, text, kFixtureScore);
    EXPECT_TRUE(here.verified && !here.cannotVerify) << here.reason;
}

// An instance that cannot verify leaves the job queued, never refused, and an instance that can
// verifies it once its lease has run out.
TEST(VerifyQueue, AJobThisInstanceCannotVerifyStaysQueuedForOneThatCan) {
    zserver::test::TempDir dir;
    auto store = zserver::test::freshStore("sqlite", dir).store;
    const std::vector<std::string> players{"zoe", "amy", "bob"};
    for (const auto& name : players) {
        zserver::Submission s{10001, name, kFixtureScore, "android", "Pixel", "0", "Wifi", "1080x1920", "a"};
        store->addScore(s, 1000);
        ASSERT_TRUE(store->queueReplay(10001, name, kFixtureScore, "a", fixture(), 1000));
    }
    auto states = [&] {
        std::string out;
        for (const auto& name : players) {
            auto rows = store->listScores(name, 1);
            out += (rows.empty() ? "none" : rows[0].state + rows[0].reason) + " ";
        }
        return out;
    };
    std::atomic<std::int64_t> now = 1000;
    auto clock = [&] { return now.load(); };
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return done();
    };
    int held = 0;
    {
        AssetsAt assets(dir.path().string());
        zserver::VerifyQueue broken(store, ZANDRIX_VERIFY, 1, {}, clock);
        ASSERT_TRUE(waitFor([&] { return broken.faults() >= 1; }));
        // It waits a second after its first fault and two after its second: a broken
        // installation does not run through the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        held = broken.faults();
        EXPECT_LE(held, 2);
        EXPECT_EQ(broken.finished(), 0);
    }
    EXPECT_EQ(states(), "pending pending pending ");
    // The jobs it held come back only when their lease runs out; the others go at once.
    zserver::VerifyQueue good(store, ZANDRIX_VERIFY, 1, {}, clock);
    ASSERT_TRUE(waitFor([&] { return good.finished() == 3 - held; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(good.finished(), 3 - held) << "taken again before the lease ran out";
    now = 1000 + 30 + 60;
    ASSERT_TRUE(waitFor([&] { return good.finished() == 3; })) << states();
    EXPECT_EQ(states(), "verified verified verified ");
}

TEST(VerifyJob, TheChildRunsInAnEmptyDirectoryWithNoNetworkInterface) {
    // A stand-in verifier that reports what it finds: the entries of its working directory and
    // the network interfaces it can see besides loopback.
    std::string script = std::string(::testing::TempDir()) + "/probe-verifier.sh";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\n"
             "entries=$(ls -A | wc -l)\n"
             "links=$(tail -n +3 /proc/net/dev | grep -vc '^ *lo:')\n"
             "echo \"score $entries cleared $links frames 1\"\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    auto v = zserver::verifyRecording(script, "x", 0);
    EXPECT_EQ(v.score, 0) << "the working directory holds something: " << v.reason;
    // Where the system allows a network namespace, the child sees no interface but loopback.
    if (geteuid() == 0) {
        EXPECT_EQ(v.cleared, 0);
    }
}

} // namespace

namespace {

std::string runAdmin(const std::string& db, const std::string& args) {
    std::string command = std::string(ZANDRIX_SERVER_BINARY) + " admin --db " + db + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The whole way on the real service: a score, its recording posted, a worker that runs the real
// verifier, the states the operator sees, and lists that show only what held.
TEST(ReplayService, RecordingsArePostedQueuedVerifiedAndListed) {
    support::TempDir dir;
    support::ScoreServerProcess server({.arguments = {"--rate-limit", "0", "--verify-workers", "2",
                                                      "--verifier", ZANDRIX_VERIFY, "--lists", "verified"},
                                        .dir = dir.path()});
    ASSERT_TRUE(server.isRunning()) << "see " << server.log();
    httplib::Client client("127.0.0.1", server.port());
    // The server may close on a body it turns away before the client has written it all.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string text = fixture();
    auto send = [&](const std::string& name, std::int64_t score, const std::string& body,
                    const char* encoding) {
        auto query = "appid=10001&username=" + name + "&score=" + std::to_string(score);
        auto sent = client.Get("/api/getphone/sendscore.php?" + query +
                               "&platform=Linux&devicename=pc&phone=0&telco=Wifi&resolution=540x960&type=1");
        EXPECT_TRUE(sent && sent->status == 200);
        httplib::Headers headers;
        if (*encoding) headers.emplace("Content-Encoding", encoding);
        auto r = client.Post("/api/v2/replays?" + query, headers, body, "text/plain");
        return r ? r->status : -1;
    };
    EXPECT_EQ(send("honest", kFixtureScore, gzip(text), "gzip"), 202);
    EXPECT_EQ(send("greedy", kFixtureScore + 1, gzip(text), "gzip"), 202);
    EXPECT_EQ(send("bomber", 5, gzip(std::string(zserver::maxReplayBytes + 1, 'a')), "gzip"), 413);
    // Turned away at the wire's bound, never read whole: answered 413, or cut off mid-send.
    int heavy = send("heavy", 5, std::string(10u << 20, 'x'), "gzip");
    EXPECT_TRUE(heavy == 413 || heavy == -1) << heavy;
    EXPECT_EQ(send("garbage", 6, "garbage", "gzip"), 400);
    auto state = [&](const std::string& name) {
        auto rows = runAdmin((dir.path() / "scores.db").string(), "list " + name);
        auto fields = rows.substr(0, rows.find('\n'));
        return fields.substr(fields.find("\t", fields.find(std::to_string(kFixtureScore))) + 1);
    };
    for (int i = 0; i < 200 && (state("honest").find("pending") != std::string::npos ||
                                state("greedy").find("pending") != std::string::npos);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(runAdmin((dir.path() / "scores.db").string(), "list honest").find("\tverified"),
              std::string::npos);
    EXPECT_NE(runAdmin((dir.path() / "scores.db").string(), "list greedy")
                  .find("\trefused\tthe recording plays to score 73, not 74"),
              std::string::npos);
    EXPECT_NE(runAdmin((dir.path() / "scores.db").string(), "list bomber").find("\tunverified"),
              std::string::npos);
    // Two workers, two jobs: each judged once, by one of them.
    std::ifstream logFile(server.log());
    std::string log((std::istreambuf_iterator<char>(logFile)), {});
    for (const char* verdict : {": score 1 verified", ": score 2 refused"}) {
        size_t first = log.find(verdict);
        EXPECT_NE(first, std::string::npos) << verdict << " in " << log;
        EXPECT_EQ(log.find(verdict, first + 1), std::string::npos) << verdict << " twice in " << log;
    }

    auto list = client.Get("/api/getphone/getscore.php?appid=10001&type=1&oldscore=0&time=0");
    ASSERT_TRUE(list && list->status == 200);
    EXPECT_NE(list->body.find("honest"), std::string::npos);
    for (const char* hidden : {"greedy", "bomber", "garbage"})
        EXPECT_EQ(list->body.find(hidden), std::string::npos) << hidden;

    EXPECT_EQ(runAdmin((dir.path() / "scores.db").string(), "remove-name honest"), "removed 1\n");
    EXPECT_EQ(runAdmin((dir.path() / "scores.db").string(), "remove 999999"), "removed 0\n");
    auto after = client.Get("/api/getphone/getscore.php?appid=10001&type=1&oldscore=0&time=0");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body.find("honest"), std::string::npos);
}

} // namespace
