// The HTTP client against a real server on 127.0.0.1 that the test starts.
#include <Headless.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Answers each connection with the given reply, or holds it open without a word when silent.
class TinyServer {
  public:
    TinyServer(std::string reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 4);
        thread_ = std::thread([this] {
            while (!stop_) {
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buf[2048];
                [[maybe_unused]] auto n = read(c, buf, sizeof buf);
                if (!silent_) [[maybe_unused]] auto w = write(c, reply_.data(), reply_.size());
                else std::this_thread::sleep_for(std::chrono::milliseconds(600));
                close(c);
            }
        });
    }
    ~TinyServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  private:
    std::string reply_;
    bool silent_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Steps frames, in real time, until the callback ran or the deadline passed.
bool stepUntil(engine::Runtime& rt, const bool& done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done && std::chrono::steady_clock::now() < end) {
        rt.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

} // namespace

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
    EXPECT_FALSE(done);  // nothing happens between frames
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
