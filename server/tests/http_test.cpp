// The service over real HTTP on 127.0.0.1, on each back end.
#include "libString.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

using namespace zserver;
using namespace zserver::test;

namespace {

// In seconds, the unit of the server's test clock.
constexpr std::int64_t hour = 3600, day = 86400;

// Runs each test once for each back end named at the end of the suite. The clock is server->now,
// which a test sets by hand, so edges of days and minutes need no waiting. The store is kept apart
// from the server, so a test can call start() again with other options.
class HttpTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        s = freshStore(GetParam(), dir);
        // A skip in SetUp also keeps the test body from running, so no test meets the empty server
        // pointer.
        if (!s.store) GTEST_SKIP() << "no PostgreSQL test cluster (ZANDRIX_TEST_PG_URL)";
        start({});
    }
    void start(Options options) {
        // Drops the old server first. Without this, make_unique would build the new one while the
        // old one still ran on the same store.
        server.reset();
        server = std::make_unique<RunningServer>(options, s.store, "K3YK3YK3YK3YK3YK3YK3YK3YK3YK3Y12");
    }
    int send(const std::string& name, const std::string& score) {
        auto r = server->client().Get(sendScorePath(name, score));
        return r ? r->status : -1;
    }
    // Page 1 is today, 2 is this week and 3 is all time. `oldScore` is the score whose place the
    // summary reports.
    ReadList list(int page, std::int64_t oldScore = 0) {
        auto r = server->client().Get(listPath(page, oldScore));
        EXPECT_TRUE(r && r->status == 200);
        return r ? readList(r->body) : ReadList{};
    }
    static std::vector<std::string> namesOf(const ReadList& l) {
        std::vector<std::string> out;
        for (const auto& row : l.rows)
            out.push_back(row.name);
        return out;
    }

    TempDir dir;
    StoreUnderTest s;
    std::unique_ptr<RunningServer> server;
};

TEST_P(HttpTest, SubmitThenEveryListShowsIt) {
    EXPECT_EQ(send("Ann", "500"), 200);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        auto l = list(page);
        ASSERT_EQ(l.rows.size(), 1u);
        EXPECT_EQ(l.rows[0].name, "Ann");
        EXPECT_EQ(l.rows[0].rank, "1");
        EXPECT_EQ(l.rows[0].score, "500");
        // The date comes from the server's clock, not from the client.
        EXPECT_EQ(l.rows[0].date, "2026-03-09");
        EXPECT_EQ(l.rows[0].location, "-");
        EXPECT_EQ(l.rows[0].device, "Pixel 7");
        EXPECT_EQ(l.rows[0].platform, "android");
    }
}

TEST_P(HttpTest, RanksTiesAndTheHundredBest) {
    // 106 submissions from one address would run into the default limit of 30 a minute.
    Options unlimited;
    unlimited.submissionsPerMinute = 0;
    start(unlimited);
    for (int i = 0; i < 105; ++i)
        ASSERT_EQ(send("p" + std::to_string(i), std::to_string(1000 + i)), 200);
    // One second later, so the tie at 1104 is broken by time and the earlier p104 stays ahead.
    ++server->now;
    ASSERT_EQ(send("tie later", "1104"), 200);
    // The tie takes places 1 and 2 and p103 is third, so place r belongs to p(106 - r) and the
    // hundredth is p6. Scores 1051 to 1104 are 54, and the tie makes 55 better than 1050, hence
    // place 56 although only 100 rows are sent.
    auto l = list(3, 1050);
    ASSERT_EQ(l.rows.size(), 100u);
    EXPECT_EQ(l.rows[0].name, "p104");
    EXPECT_EQ(l.rows[1].name, "tie later");
    EXPECT_EQ(l.rows[1].score, "1104");
    EXPECT_EQ(l.rows[99].rank, "100");
    EXPECT_EQ(l.rows[99].name, "p6");
    EXPECT_EQ(l.summary, "entries 106 place 56");
}

TEST_P(HttpTest, TodayAndThisWeekAtTheirEdges) {
    // Sunday 23:59:59 and Monday 00:00:00 on the server's calendar.
    server->now = mondayMidnightUtc - 1;
    ASSERT_EQ(send("sunday", "300"), 200);
    server->now = mondayMidnightUtc;
    ASSERT_EQ(send("monday", "200"), 200);
    // One second separates the two scores, yet Sunday's is already out of both today and the week,
    // because weeks begin on Monday. The all-time list goes by score, so 300 comes before 200.
    EXPECT_EQ(namesOf(list(1)), std::vector<std::string>{"monday"});
    EXPECT_EQ(namesOf(list(2)), std::vector<std::string>{"monday"});
    EXPECT_EQ(namesOf(list(3)), (std::vector<std::string>{"sunday", "monday"}));

    server->now = mondayMidnightUtc + day - 1;
    EXPECT_EQ(namesOf(list(1)), std::vector<std::string>{"monday"});
    server->now = mondayMidnightUtc + day;
    EXPECT_TRUE(list(1).rows.empty());
    EXPECT_EQ(namesOf(list(2)), std::vector<std::string>{"monday"});
    // The last second of the week still shows Monday's score; one second later the list is empty,
    // while the all-time list keeps both rows.
    server->now = mondayMidnightUtc + 7 * day - 1;
    EXPECT_EQ(namesOf(list(2)), std::vector<std::string>{"monday"});
    server->now = mondayMidnightUtc + 7 * day;
    EXPECT_TRUE(list(2).rows.empty());
    EXPECT_EQ(list(3).rows.size(), 2u);
}

TEST_P(HttpTest, TheOffsetMovesMidnight) {
    Options options;
    options.utcOffsetMinutes = 120;
    start(options);
    // 21:59:59 and 22:00 UTC on Sunday: 23:59:59 Sunday and midnight Monday at UTC+2.
    server->now = mondayMidnightUtc - 2 * hour - 1;
    ASSERT_EQ(send("sunday", "1"), 200);
    server->now = mondayMidnightUtc - 2 * hour;
    ASSERT_EQ(send("monday", "2"), 200);
    auto today = list(1);
    EXPECT_EQ(namesOf(today), std::vector<std::string>{"monday"});
    ASSERT_EQ(today.rows.size(), 1u);
    EXPECT_EQ(today.rows[0].date, "2026-03-09");
    EXPECT_EQ(namesOf(list(2)), std::vector<std::string>{"monday"});
    // Sunday's score of 1 is the lower one and comes second. Its date must follow the offset too
    // and not the UTC day.
    EXPECT_EQ(list(3).rows.at(1).date, "2026-03-08");
}

TEST_P(HttpTest, NamesComeBackByteForByte) {
    const std::string names[] = {"Ann Lee", "€ £ ¥ ¿", "Zoë Ångström", "Łukasz Żółć", "José", "王小明"};
    // Falling scores keep the rows in the order of the array. The blanks put round each name must
    // be gone in the list, while those inside a name stay.
    for (std::size_t i = 0; i < std::size(names); ++i)
        ASSERT_EQ(send("  " + names[i] + " ", std::to_string(100 - i)), 200) << names[i];
    auto l = list(3);
    ASSERT_EQ(l.rows.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(l.rows[i].name, names[i]);
        EXPECT_EQ(l.rows[i].score, std::to_string(100 - i));
        EXPECT_EQ(l.rows[i].date, "2026-03-09");
    }
}

TEST_P(HttpTest, RefusalsAndTheirStatus) {
    struct Case {
        std::string path;
        int status;
    };
    // A wrong or absent app id gives 403 and a bad name or score gives 400. The name limit is 20
    // bytes, not characters: seven euro signs are 21 bytes in UTF-8 and fail just as 21 letters
    // do. A doubled slash in the path is accepted.
    const Case cases[] = {
        {sendScorePath("Ann", "5", 10002), 403},
        {"/api/getphone/sendscore.php?username=Ann&score=5", 403},
        {sendScorePath("", "5"), 400},
        {sendScorePath("    ", "5"), 400},
        {sendScorePath("ABCDEFGHIJKLMNOPQRSTU", "5"), 400},
        {sendScorePath("€€€€€€€", "5"), 400},
        {sendScorePath("Ann-Lee", "5"), 400},
        {sendScorePath("Robert'); DROP TABLE scores;--", "5"), 400},
        {sendScorePath("Ann", "-1"), 400},
        {sendScorePath("Ann", "1000000000"), 400},
        {sendScorePath("Ann", "12.5"), 400},
        {sendScorePath("Ann", ""), 400},
        {listPath(1, 0, 10002), 403},
        {listPath(3, 0, 10002), 403},
        {"/api/getphone/nothing.php", 404},
        {"/api/getphone/getscoreX.php?appid=10001", 404},
        {"//api/getphone/getscore.php?appid=10001", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = server->client().Get(c.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
    }
    // Place 1 of 0 entries proves that none of the refusals stored a row. The next line takes the
    // longest name and the highest score that are still allowed.
    EXPECT_EQ(list(3).summary, "entries 0 place 1");
    EXPECT_EQ(send("ABCDEFGHIJKLMNOPQRST", "999999999"), 200);
}

TEST_P(HttpTest, ThirtyScoresAMinuteFromOneAddress) {
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(send("Ann", std::to_string(i)), 200) << i;
    // At 59 s the first thirty still count and the next is refused; at 60 s they have expired. The
    // list then holds 30 + 1 rows, without the refused one.
    server->now += 59;
    EXPECT_EQ(send("Ann", "31"), 429);
    server->now += 1;
    EXPECT_EQ(send("Ann", "32"), 200);
    EXPECT_EQ(list(3).rows.size(), 31u);
}

TEST_P(HttpTest, EtagSparesAnUnchangedList) {
    ASSERT_EQ(send("Ann", "5"), 200);
    auto first = server->client().Get(listPath(3));
    ASSERT_TRUE(first);
    auto etag = first->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    // Sending the tag back unchanged must give 304 with no body. After another score has been
    // stored, the same tag no longer matches and the full list comes with a new one.
    auto same = server->client().Get(listPath(3), {{"If-None-Match", etag}});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_TRUE(same->body.empty());
    ASSERT_EQ(send("Bob", "6"), 200);
    auto changed = server->client().Get(listPath(3), {{"If-None-Match", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    EXPECT_EQ(readList(changed->body).rows.size(), 2u);
}

// The back end's name becomes the end of each test's name, so a failure shows which store it was.
INSTANTIATE_TEST_SUITE_P(Backends, HttpTest, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Works on a copy of the sample configuration, because one test overwrites the file.
class AdConfigTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::copy_file(ZANDRIX_SAMPLE_ADS, adsFile);
        Options options;
        options.adsConfig = adsFile.string();
        options.allowOrigins = {"https://play.example.org"};
        server = std::make_unique<RunningServer>(options, openStore((dir.path() / "s.db").string()), key);
    }
    // The key is URL-encoded, so any characters in it would reach the server intact as one
    // parameter.
    httplib::Result get(const std::string& secret, const std::string& appId) {
        return server->client().Get(
            "/adsmanager/getdata?secret_key=" + *libString::encodeUrl(secret) + "&appid=" + appId +
            "&platform=android&deviceid=abc&devicename=Pixel%207&resolution=1080x1920");
    }

    TempDir dir;
    // Initialised from `dir`, which therefore has to be declared before it.
    std::filesystem::path adsFile = dir.path() / "ads.json";
    const std::string key = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    std::unique_ptr<RunningServer> server;
};

TEST_F(AdConfigTest, TheRightKeyGetsTheAppsObject) {
    auto r = get(key, "4");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto j = nlohmann::json::parse(r->body);
    // The expected numbers are those of app 4 in the sample file, so a change to the sample must
    // be made here as well.
    EXPECT_EQ(j["app"]["status"], 1);
    EXPECT_EQ(j["app"]["priority_banner"], 1);
    EXPECT_EQ(j["app"]["priority_interstitial"], 5);
    EXPECT_EQ(j["app"]["priority_rewardedVideo"], 0);
    EXPECT_EQ(j["data"]["admob"]["adStatus"], 1);
}

TEST_F(AdConfigTest, WrongKeyAndUnknownApp) {
    // Besides the empty key, these are near misses: the last character changed, one character
    // short and one too many. A comparison that stopped at the shorter length would let one of the
    // last two through.
    const std::string wrongKeys[] = {"", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012346",
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", key + "6"};
    for (const auto& wrong : wrongKeys) {
        auto r = get(wrong, "4");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << wrong;
        EXPECT_EQ(r->body.find("app"), std::string::npos);
    }
    auto doubled = server->client().Get("/adsmanager//getdata?secret_key=" + key + "&appid=4");
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->status, 200);
    // With the right key an unknown app gives 404, so that answer is seen only by callers who hold
    // the key.
    auto unknown = get(key, "5");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST_F(AdConfigTest, AChangedFileIsServedWithoutARestart) {
    // Dated back an hour, so that the rewrite below gets a clearly different modification time
    // even where file times are coarse.
    std::filesystem::last_write_time(adsFile,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(get(key, "4")->status, 200);
    // The stream is a temporary and closes at the end of the statement, so the next request meets
    // the finished text. App 9 exists only in this new version.
    std::ofstream(adsFile) << R"({"4": {"app": {"status": 0}}, "9": {"app": {}}})";
    auto r = get(key, "4");
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body)["app"]["status"], 0);
    EXPECT_EQ(get(key, "9")->status, 200);
    // A half-written file keeps the last good configuration.
    std::ofstream(adsFile) << R"({"4": {"app": )";
    // The broken JSON has replaced the file on disk, so the status of 0 can only come from the
    // version read before it.
    EXPECT_EQ(nlohmann::json::parse(get(key, "4")->body)["app"]["status"], 0);
}

TEST_F(AdConfigTest, NoKeyConfiguredRefusesEveryone) {
    Options options;
    options.adsConfig = adsFile.string();
    // The new server is built before the assignment drops the old one, so it gets a database file
    // of its own.
    server = std::make_unique<RunningServer>(options, openStore((dir.path() / "t.db").string()), "");
    EXPECT_EQ(get("", "4")->status, 403);
}

TEST_F(AdConfigTest, CorsOnlyForTheAllowedOrigin) {
    auto allowed = server->client().Get(listPath(1), {{"Origin", "https://play.example.org"}});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "https://play.example.org");
    // Answered with 204 and no body, and it names GET as the only method, in contrast to the
    // longer Allow list of a 405.
    auto preflight = server->client().Options(
        listPath(1), {{"Origin", "https://play.example.org"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"), "GET");
    // The request itself is still answered; leaving the header out is what makes a browser keep
    // the reply from the other site's script.
    auto other = server->client().Get(listPath(1), {{"Origin", "https://evil.example.com"}});
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
}

} // namespace
