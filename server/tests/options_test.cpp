/*
 * Checks how parseOptions turns a list of argument strings into an options value and an error
 * text, where an empty error means the line was taken. The first test pins the defaults and the
 * value each option parses to, and the second runs refused lines and asks only that the error is
 * not empty.
 */
#include "Options.h"

#include <gtest/gtest.h>

using namespace zserver;

namespace {

TEST(Options, DefaultsAndEveryOption) {
    auto d = parseOptions({});
    EXPECT_TRUE(d.error.empty());
    EXPECT_EQ(d.options.host, "127.0.0.1");
    EXPECT_EQ(d.options.port, 8080);
    EXPECT_EQ(d.options.db, "zandrix-scores.db");
    EXPECT_EQ(d.options.appIds, std::vector<int>{10001});
    EXPECT_EQ(d.options.submissionsPerMinute, 30);

    auto o = parseOptions({"--listen",       "0.0.0.0:9000",
                           "--db",           "postgresql://u@h/db",
                           "--app-id",       "7",
                           "--app-id",       "8",
                           "--ads-config",   "ads.json",
                           "--utc-offset",   "-300",
                           "--allow-origin", "https://a",
                           "--allow-origin", "https://b",
                           "--rate-limit",   "0",
                           "--threads",      "4"});
    ASSERT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(o.options.host, "0.0.0.0");
    EXPECT_EQ(o.options.port, 9000);
    EXPECT_EQ(o.options.db, "postgresql://u@h/db");
    // Naming an app replaces the default list instead of adding to it: 10001 is gone, and each
    // repeat appends in order.
    EXPECT_EQ(o.options.appIds, (std::vector<int>{7, 8}));
    EXPECT_EQ(o.options.adsConfig, "ads.json");
    EXPECT_EQ(o.options.utcOffsetMinutes, -300);
    EXPECT_EQ(o.options.allowOrigins, (std::vector<std::string>{"https://a", "https://b"}));
    EXPECT_EQ(o.options.submissionsPerMinute, 0);
    EXPECT_EQ(o.options.threads, 4);

    // The brackets set the address's own colons apart from the one before the port, and are not
    // kept in the host.
    auto v6 = parseOptions({"--listen", "[::1]:0"});
    EXPECT_EQ(v6.options.host, "::1");
    EXPECT_EQ(v6.options.port, 0);
    EXPECT_TRUE(parseOptions({"--help"}).options.help);
}

TEST(Options, RefusedCommandLines) {
    // Several rows sit just past a bound: 65536 does not fit a 16-bit port, and 1441 minutes is
    // one more than a day.
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "8080"},     {"--listen", ":8080"},
        {"--listen", "h:65536"},  {"--listen", "h:x"},
        {"--app-id", "-1"},       {"--app-id", "ten"},
        {"--utc-offset", "1441"}, {"--utc-offset", "1.5"},
        {"--threads", "0"},       {"--db"},
        {"--secret-key", "K"},    {"stray"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.front());
        EXPECT_FALSE(parseOptions(args).error.empty());
    }
}

} // namespace
