// The HTTP client against a real server on 127.0.0.1 that the test starts.
#include "support/http_server.h"

#include <Headless.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace {

using support::stepUntil;
using support::TinyServer;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

} // namespace

TEST(TestServer, SaysWhyWhenItCannotListen) {
    // With no file descriptor to spare, the server cannot even make its socket.
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit none = was;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    std::string why;
    try {
        TinyServer server(kOk, false);
    } catch (const std::runtime_error& e) {
        // Back first: the sanitizers' checks of the call below want a descriptor of their own.
        setrlimit(RLIMIT_NOFILE, &was);
        why = e.what();
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
    EXPECT_NE(why.find("socket failed"), std::string::npos) << why;
}

TEST(Http, ReplyArrivesOnlyFromTheFrameLoop) {
    TinyServer server(kOk, false);
    auto rt = engine::makeHeadless();
    bool done = false;
    engine::HttpResponse got;
    auto caller = std::this_thread::get_id();
    std::thread::id where;
    rt->http().get(server.url("/api?x=1"), 5000, [&](const engine::HttpResponse& r) {
        got = r;
        where = std::this_thread::get_id();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done); // nothing happens between frames
    ASSERT_TRUE(stepUntil(*rt, done, 5000));
    EXPECT_FALSE(got.isError);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "hello");
    EXPECT_EQ(where, caller);
}

TEST(Http, ServerErrorStatusIsNotATransportError) {
    TinyServer server("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false);
    auto rt = engine::makeHeadless();
    bool done = false;
    engine::HttpResponse got;
    rt->http().get(server.url(), 5000, [&](const engine::HttpResponse& r) { got = r, done = true; });
    ASSERT_TRUE(stepUntil(*rt, done, 5000));
    EXPECT_FALSE(got.isError);
    EXPECT_EQ(got.status, 503);
}

TEST(Http, SilentServerTimesOutAsAnError) {
    TinyServer server("", true);
    auto rt = engine::makeHeadless();
    bool done = false;
    engine::HttpResponse got;
    rt->http().get(server.url(), 150, [&](const engine::HttpResponse& r) { got = r, done = true; });
    ASSERT_TRUE(stepUntil(*rt, done, 5000));
    EXPECT_TRUE(got.isError);
    EXPECT_FALSE(got.error.empty());
}

TEST(Http, CancelledRequestNeverCallsBack) {
    TinyServer server(kOk, false);
    auto rt = engine::makeHeadless();
    bool done = false;
    int id = rt->http().get(server.url(), 5000, [&](const engine::HttpResponse&) { done = true; });
    rt->http().cancel(id);
    EXPECT_FALSE(stepUntil(*rt, done, 300));
    EXPECT_EQ(rt->http().active(), 0u);
}

// libcurl takes 0 as "wait for ever"; a time-out of 0 or less, or under a millisecond, still ends.
TEST(Http, ATimeOutOfZeroOrLessMeansTheDefaultNotForever) {
    TinyServer server("", true);
    auto client = engine::makeCurlHttp(200);
    for (double timeout : {0.0, -1.0, std::nan(""), 0.4}) {
        bool done = false;
        engine::HttpResponse got;
        client->get(server.url(), timeout, [&](const engine::HttpResponse& r) { got = r, done = true; });
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < end) {
            client->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(done) << "time-out " << timeout;
        EXPECT_TRUE(got.isError) << "time-out " << timeout;
    }
}

// Where libcurl cannot be opened, or is not libcurl, a request fails as a network failure does:
// from a poll, never inside get(), and a cancelled one stays silent.
TEST(Http, WithoutLibcurlEveryRequestFailsAtThePollAsANetworkFailure) {
    TinyServer server(kOk, false);
    for (const char* library : {"libcurl-not-here.so.4", "libm.so.6"}) {
        auto client = engine::makeCurlHttp(1000, library);
        std::vector<engine::HttpResponse> heard;
        auto note = [&](const engine::HttpResponse& r) { heard.push_back(r); };
        client->get(server.url(), 1000, note);
        int cancelled = client->get(server.url(), 1000, note);
        client->cancel(cancelled);
        EXPECT_TRUE(heard.empty()) << library;
        client->poll();
        ASSERT_EQ(heard.size(), 1u) << library;
        EXPECT_TRUE(heard[0].isError) << library;
        EXPECT_EQ(heard[0].status, 0) << library;
        EXPECT_NE(heard[0].error.find(library), std::string::npos) << heard[0].error;
        EXPECT_EQ(client->active(), 0u) << library;
        // A later request fails the same way.
        client->get(server.url(), 1000, note);
        client->poll();
        client->poll();
        ASSERT_EQ(heard.size(), 2u) << library;
        EXPECT_TRUE(heard[1].isError) << library;
    }
}
