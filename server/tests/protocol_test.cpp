/*
 * Checks the protocol's text functions directly, with no server or store behind them. On the way
 * in, a query string becomes parameters, and parameters become a submission or the reason it is
 * refused. On the way out, a list reply is written as text and read back by the test helper, so
 * the two sides must agree on the format. The last test holds a reply built on a shared kept list
 * to the same text as one built from plain entries.
 */
#include "Protocol.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace zserver;

namespace {

// A complete, valid submission in which only the name, score and app vary, so a refusal can be
// traced to one of them. The values are already decoded and do not pass through parseQuery.
QueryParams query(const std::string& name, const std::string& score, const std::string& appId = "10001") {
    return {{"appid", appId},        {"username", name},          {"score", score},
            {"platform", "android"}, {"devicename", "Pixel"},     {"phone", "0"},
            {"telco", "Wifi"},       {"resolution", "1080x1920"}, {"type", "1"}};
}

TEST(Protocol, QueryDecodedAsTheGameEncodes) {
    // Covers the edge cases in one string: a plus is a space while %2B is a plus, a percent sign
    // without two hex digits after it stays as typed, and the first of two equal keys wins.
    auto q = parseQuery("/api/x.php?username=Ann+Lee&devicename=a%2Bb%20c&name2=Jos%C3%A9&odd=100%&bad=%zz"
                        "&flag&&appid=1&appid=2");
    EXPECT_EQ(param(q, "username"), "Ann Lee");
    EXPECT_EQ(param(q, "devicename"), "a+b c");
    EXPECT_EQ(param(q, "name2"), "José");
    EXPECT_EQ(param(q, "odd"), "100%");
    EXPECT_EQ(param(q, "bad"), "%zz");
    // A key without a value is present and empty, unlike a missing one, which gives nullopt.
    EXPECT_EQ(param(q, "flag"), "");
    EXPECT_EQ(param(q, "appid"), "1");
    EXPECT_EQ(param(q, "missing"), std::nullopt);
    EXPECT_TRUE(parseQuery("/api/x.php").empty());
    EXPECT_EQ(param(parseQuery("/x?a=%4"), "a"), "%4");
}

TEST(Protocol, NamesTheGameTakes) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    };
    // The length limit is 20 bytes of UTF-8, not characters: 20 letters pass and 21 fail, while
    // six euro signs at three bytes each make 18 and pass, and a seventh makes 21. Outer blanks
    // are trimmed first, so a name of blanks alone is refused as empty. The last row ends in a
    // lead byte with nothing after it, which is not valid UTF-8.
    const Case cases[] = {
        {"Ann", "Ann"},
        {"  Ann Lee \t", "Ann Lee"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"ABCDEFGHIJKLMNOPQRSTU", std::nullopt},
        {"€€€€€€", "€€€€€€"},
        {"€€€€€€€", std::nullopt},
        {"£ ¥ ¿ é", "£ ¥ ¿ é"},
        {"Zoë Ångström", "Zoë Ångström"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"Ann-Lee", std::nullopt},
        {"Ann.", std::nullopt},
        {"a_b", std::nullopt},
        {"x~y", std::nullopt},
        {"x|y", std::nullopt},
        {"Robert'); DROP TABLE", std::nullopt},
        {"tab\tinside", std::nullopt},
        {"bad\xC3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(acceptName(c.typed), c.stored);
    }
}

TEST(Protocol, ScoresAreWholeNumbersUpToTheCap) {
    struct Case {
        std::string score;
        bool taken;
    };
    // Only plain digits count, so signs, blanks and exponents are refused. The last row is too
    // large for 64 bits and must be refused, not wrapped into range.
    const Case cases[] = {{"0", true},
                          {"999999999", true},
                          {"1000000000", false},
                          {"-1", false},
                          {"+5", false},
                          {"1.5", false},
                          {"", false},
                          {"12a", false},
                          {"1e3", false},
                          {" 5", false},
                          {"99999999999999999999999", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        auto parsed = parseSubmission(query("Ann", c.score), {10001});
        EXPECT_EQ(parsed.refusal, c.taken ? Refusal::none : Refusal::badScore);
    }
}

TEST(Protocol, SubmissionChecksAppFirstAndCleansTheRest) {
    EXPECT_EQ(parseSubmission(query("Ann", "5", "10002"), {10001}).refusal, Refusal::wrongApp);
    // App, name and score are all wrong here, and the app is the one reported.
    EXPECT_EQ(parseSubmission(query("", "x", "abc"), {10001}).refusal, Refusal::wrongApp);
    EXPECT_EQ(parseSubmission(query("Ann", "5", "10002"), {10001, 10002}).refusal, Refusal::none);
    EXPECT_EQ(parseSubmission({{"appid", "10001"}, {"score", "5"}}, {10001}).refusal, Refusal::badName);

    auto q = query("Ann", "5");
    q.erase("devicename");
    // emplace does not replace a value that is there, so the old platform has to go first.
    q.erase("platform");
    q.emplace("platform", "an#dr*oid~x|y");
    auto parsed = parseSubmission(q, {10001});
    ASSERT_EQ(parsed.refusal, Refusal::none);
    EXPECT_EQ(parsed.submission.device, "-");
    EXPECT_EQ(parsed.submission.platform, "an-dr-oid-x-y");
}

TEST(Protocol, FieldsNeverEmptyNorHoldSeparators) {
    EXPECT_EQ(cleanField(""), "-");
    EXPECT_EQ(cleanField("  "), "-");
    EXPECT_EQ(cleanField("#"), "-");
    EXPECT_EQ(cleanField("Oslo"), "Oslo");
    EXPECT_EQ(cleanField("a\nb"), "a-b");
    EXPECT_EQ(cleanField("Zürich"), "Zürich");
    // The literal is split because a hex escape takes every hex digit that follows, and the b of
    // byte is one.
    EXPECT_EQ(cleanField("bad\xFF"
                         "byte"),
              "bad?byte");
}

TEST(Protocol, ListReadsBackThroughSplitBySub) {
    ListReply reply;
    // The total is larger than the number of entries, so the summary must come from these fields
    // and not from counting rows.
    reply.total = 3;
    reply.place = 2;
    // The second entry is one second before midnight, which puts it on the day before. Each entry
    // also leaves one field empty, to be read back as a dash.
    reply.entries = {{"Ann Lee", 500, test::mondayMidnightUtc, "", "Pixel 7", "android"},
                     {"Zoë", 400, test::mondayMidnightUtc - 1, "Oslo", "", "ios"}};
    auto body = writeList(reply, 0);
    auto read = test::readList(body);
    EXPECT_EQ(read.summary, "entries 3 place 2");
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].name, "Ann Lee");
    EXPECT_EQ(read.rows[0].rank, "1");
    EXPECT_EQ(read.rows[0].score, "500");
    EXPECT_EQ(read.rows[0].date, "2026-03-09");
    EXPECT_EQ(read.rows[0].location, "-");
    EXPECT_EQ(read.rows[0].device, "Pixel 7");
    EXPECT_EQ(read.rows[1].rank, "2");
    EXPECT_EQ(read.rows[1].date, "2026-03-08");
    EXPECT_EQ(read.rows[1].location, "Oslo");
    EXPECT_EQ(read.rows[1].device, "-");
    EXPECT_EQ(read.rows[1].platform, "ios");

    // An empty list still has its first section, so the game reads no records from it.
    auto empty = test::readList(writeList({}, 0));
    EXPECT_EQ(empty.summary, "entries 0 place 0");
    EXPECT_TRUE(empty.rows.empty());
}

// A reply written from a kept list is the one written from its entries, on the calendar its
// records were first written for and on another, whose dates differ (an entry at 23:30 UTC).
TEST(Protocol, AKeptListsRecordsAreTheEntriesOwnOnEveryCalendar) {
    // At offset 0 the first entry falls on Sunday at 23:30 and the second on Monday at 00:01. An
    // offset of 60 moves the first to Monday, and -300 moves the second to Sunday. The separator
    // in the name checks that both ways of writing clean it alike.
    std::vector<ListEntry> entries{{"Ann|Lee", 500, test::mondayMidnightUtc - 1800, "", "Pixel 7", "android"},
                                   {"Zoë", 400, test::mondayMidnightUtc + 60, "Oslo", "", "ios"}};
    auto kept = std::make_shared<const BestList>(entries);
    // One kept list serves every round, so text left from one calendar would show in the next; the
    // closing 0 returns to the first calendar after the others.
    for (int offset : {0, 60, -300, 0}) {
        ListReply plain{entries, 7, 3};
        ListReply fromKept{entries, 7, 3, kept};
        EXPECT_EQ(writeList(fromKept, offset), writeList(plain, offset)) << "offset " << offset;
    }
    ListReply other{entries, 7, 3, kept};
    EXPECT_NE(writeList(other, 0), writeList(other, 60)) << "the fixture's dates differ by calendar";
}

} // namespace
