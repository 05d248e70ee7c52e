// Recorded games as the service takes them: the upload read within its bounds, and the verifier
// run as a limited child whose answer is judged against the claimed score.
#include "Replays.h"
#include "VerifyJob.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zserver::QueryParams;

std::string gzip(const std::string& text) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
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

    // Paused at once and claimed to end six hours on: the child is stopped at its wall time.
    std::string neverEnds = [&] {
        auto h = nlohmann::json::parse(text.substr(0, text.find('\n')));
        std::int64_t start = h["startFrame"].get<std::int64_t>();
        h["records"] = 1;
        h["endFrame"] = start + 6 * 3600 * 60;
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
