// The service as an attacker and an operator would try it: slow and idle clients, oversized and
// packed requests, pipelining, HEAD, forged log lines, a tampered database file.
#include "HttpServer.h"
#include "raw_client.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace zserver;
using namespace zserver::test;

namespace {

// The request ends with its blank line and has no Connection: close, so on HTTP/1.1 the connection
// stays open after the reply. Tests that want a request left unfinished send everything but the
// last byte, and the header block then never ends.
const std::string listRequest = "GET " + listPath(3) + " HTTP/1.1\r\nHost: x\r\n\r\n";

// A slow client's address: 127.0.0.2 and up, never the probe's 127.0.0.1.
std::string slowAddress(int i) {
    return "127.0.0." + std::to_string(2 + i % 200);
}

// Reads in binary so that control bytes reach the caller unchanged. A file that cannot be opened
// gives an empty string.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A gzip stream of `packed` bytes that unpacks to about a thousand times as much.
std::string gzipBomb(std::size_t packed) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of a zlib one, which is
    // what Content-Encoding: gzip announces.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // A run of zeros is close to the best case for deflate, about 1000 to 1, so each 1 MiB block
    // adds roughly 1 KB of output and 300 KB takes around 300 rounds.
    std::string zeros(1 << 20, '\0'), out;
    char piece[65536];
    while (out.size() < packed) {
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(zeros.size());
        // One call may stop because the output piece is full, so the loop goes on until the whole
        // block is taken in. A call may also yield nothing, since Z_NO_FLUSH lets deflate hold
        // data back; the appended length is then zero.
        while (z.avail_in > 0) {
            z.next_out = reinterpret_cast<Bytef*>(piece);
            z.avail_out = sizeof piece;
            deflate(&z, Z_NO_FLUSH);
            out.append(piece, sizeof piece - z.avail_out);
        }
    }
    deflateEnd(&z);
    // Cutting to the exact size leaves a stream without an end or a gzip trailer. That is enough
    // here, because the bytes only have to start unpacking properly.
    return out.substr(0, packed);
}

// Makes a complete gzip stream, trailer included, unlike gzipBomb. It needs just one deflate call
// because the output buffer is sized by deflateBound beforehand, so Z_FINISH has room to end the
// stream; total_out then gives the real length to trim to.
std::string gzipped(const std::string& plain) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, plain.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Peak resident memory of a process, in kB.
long peakKilobytes(pid_t pid) {
    // VmHWM is the kernel's high-water mark and does not fall when memory is given back, so one
    // reading at the end covers everything the process did before. The label is six characters
    // long; stol skips the blanks after it and stops at the unit.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Runs the server inside the test process on a temporary database. The server pointer is empty
// until a test calls start(), so that must come before probe() or server->port(). Members are
// destroyed in reverse order, so the server goes before the directory that holds its database.
class Hold : public testing::Test {
  protected:
    void start(Options options) {
        // Zero turns the submission limit off, so a 429 cannot get in the way of what these tests
        // measure.
        options.submissionsPerMinute = 0;
        server = std::make_unique<RunningServer>(options, openStore((dir.path() / "s.db").string()));
    }
    // Asks for a list on a new connection, as an ordinary player would. Waiting at most 3 s for
    // data turns a stalled server into -1 instead of a hung test.
    int probe() {
        auto c = server->client();
        c.set_read_timeout(3);
        auto r = c.Get(listPath(3));
        return r ? r->status : -1;
    }

    TempDir dir;
    std::unique_ptr<RunningServer> server;
};

TEST_F(Hold, IdleAndDrippingClientsLeaveOthersAnswered) {
    Options options;
    // Two threads face 300 open connections. If a waiting connection held a thread, the probes
    // below would time out.
    options.threads = 2;
    // The addresses overlap: idle client 0 and dripping client 100 both come from 127.0.0.2. The
    // raised cap keeps the per-address limit out of this test.
    options.maxConnectionsPerAddress = 1000;
    start(options);
    std::vector<RawClient> idle, dripping;
    for (int i = 0; i < 150; ++i) {
        idle.emplace_back(server->port(), slowAddress(i));
        dripping.emplace_back(server->port(), slowAddress(i + 100));
        ASSERT_TRUE(idle.back().connected() && dripping.back().connected());
    }
    // Shared by the main thread and the dripping thread, hence atomic. It is declared before the
    // thread starts and outlives it, since the thread is joined before the test returns.
    std::atomic<bool> done = false;
    std::thread drip([&] {
        // Stops short of the last byte, so even a test that runs long never completes one of these
        // requests.
        for (std::size_t at = 0; !done && at < listRequest.size() - 1; ++at) {
            for (auto& c : dripping)
                c.send(listRequest.substr(at, 1), 0.1);
            // The half-second pause is cut into 100 ms steps so that the thread soon sees `done`
            // and the join does not wait for the full pause.
            for (int i = 0; i < 5 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // These checks are EXPECT, not ASSERT, for a reason: an ASSERT would return from the test with
    // the thread still joinable, and destroying such a thread ends the whole process.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(probe(), 200) << "probe " << i;
    done = true;
    drip.join();
}

TEST_F(Hold, AWholeRequestHasADeadline) {
    Options options;
    // The gap between bytes, 0.4 s, must stay below this value, and the time to send the whole
    // request must be well above the 2 s deadline. At 0.4 s a byte, only about five bytes fit into
    // those 2 s.
    options.readTimeoutSeconds = 1;
    options.requestTimeoutSeconds = 2;
    start(options);
    RawClient slow(server->port(), slowAddress(0));
    // A byte every 400 ms never trips the read time-out; the whole request's deadline ends it.
    std::string got;
    std::size_t sent = 0;
    // The read doubles as the pause between bytes and as the check for an early answer; the first
    // bytes of a reply end the loop.
    for (; sent < listRequest.size() - 1 && got.empty(); ++sent) {
        slow.send(listRequest.substr(sent, 1));
        got = slow.read(0.4);
    }
    // Shows that the loop ended because an answer came, not because the bytes ran out.
    EXPECT_LT(sent, listRequest.size() - 1);
    EXPECT_EQ(statusesOf(got), std::vector<int>{408});
    EXPECT_NE(got.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(slow.closedWithin(2));
}

TEST_F(Hold, OneAddressGetsItsShareOfConnections) {
    Options options;
    options.maxConnectionsPerAddress = 4;
    start(options);
    std::vector<RawClient> taken;
    for (int i = 0; i < 4; ++i)
        taken.emplace_back(server->port(), "127.0.0.9");
    // Served, so the server has counted all four before the fifth comes.
    for (auto& c : taken) {
        // The reply is read to the end of its headers, and the connection stays open because the
        // request does not ask to close it. All four places therefore remain taken.
        c.send(listRequest);
        EXPECT_EQ(statusesOf(c.read(3, "\r\n\r\n")), std::vector<int>{200});
    }
    RawClient fifth(server->port(), "127.0.0.9");
    EXPECT_TRUE(fifth.closedWithin(3));
    EXPECT_EQ(probe(), 200) << "another address is still served";
    // Destroying one client gives its place back. The pause lets the server notice the closed
    // connection before the same address tries again.
    taken.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawClient again(server->port(), "127.0.0.9");
    again.send(listRequest);
    EXPECT_EQ(statusesOf(again.read(3, "\r\n\r\n")), std::vector<int>{200});
}

TEST_F(Hold, PipelinedRequestsAreEachAnsweredInOrder) {
    start({});
    // Scores 10 to 14 go to p0 to p4, so p4 with 14 must lead the list. The unknown path sits
    // between the writes and the list to show that a 404 does not end the connection.
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += "GET " + sendScorePath("p" + std::to_string(i), std::to_string(10 + i)) +
                " HTTP/1.1\r\nHost: x\r\n\r\n";
    five += "GET /api/getphone/nothing.php HTTP/1.1\r\nHost: x\r\n\r\n" + listRequest;
    RawClient c(server->port());
    ASSERT_TRUE(c.send(five));
    // Waits for the seventh status line, then reads half a second more, because the last reply's
    // body, which the final check needs, may still be on its way.
    auto got = c.read(5, "HTTP/1.1 ", 7);
    got += c.read(0.5);
    EXPECT_EQ(statusesOf(got), (std::vector<int>{200, 200, 200, 200, 200, 404, 200}));
    // The list comes last in the batch and must already count the five writes before it. Five
    // scores beat the default old score of 0, which makes the place 6.
    EXPECT_NE(got.find("entries 5 place 6*p4#1#14"), std::string::npos) << got;
}

TEST_F(Hold, HeadNeverStores) {
    start({});
    // Submitting a score is a GET that writes, so a HEAD treated as a GET without a body would
    // store a row. The empty list below proves that none was stored.
    auto head = server->client().Head(sendScorePath("Ann", "5"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 405);
    EXPECT_EQ(head->get_header_value("Allow"), "GET, OPTIONS") << "names only what the route takes";
    auto list = server->client().Get(listPath(3));
    ASSERT_TRUE(list);
    EXPECT_EQ(readList(list->body).summary, "entries 0 place 1");
    // A HEAD of a list is still answered, with the length its GET would have.
    auto headList = server->client().Head(listPath(3));
    ASSERT_TRUE(headList);
    EXPECT_EQ(headList->status, 200);
    EXPECT_EQ(headList->get_header_value("Content-Length"), std::to_string(list->body.size()));
}

TEST_F(Hold, ARefusedMethodIsToldWhatThePathTakes) {
    start({});
    struct Case {
        const char* method;
        std::string path;
        const char* allow;
    };
    // HEAD is offered only where GET merely reads. The last case fixes the order of checks for an
    // unknown path: a method such as PUT gets 405 there, not 404.
    const Case cases[] = {
        {"HEAD", sendScorePath("Ann", "5"), "GET, OPTIONS"},
        {"PUT", "/api/v2/replays?appid=10001&username=Ann&score=5", "POST, OPTIONS"},
        {"DELETE", listPath(1), "GET, HEAD, OPTIONS"},
        {"PUT", "/nowhere", "GET, HEAD, OPTIONS"},
    };
    for (const auto& c : cases) {
        // The request is filled in by hand because the method comes from the table, while
        // httplib's named calls each fix their own.
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        auto r = server->client().send(req);
        ASSERT_TRUE(r) << c.method << " " << c.path;
        EXPECT_EQ(r->status, 405) << c.method << " " << c.path;
        EXPECT_EQ(r->get_header_value("Allow"), c.allow) << c.method << " " << c.path;
    }
}

// Requests that must be refused before they cost memory, each on a connection of its own.
TEST(HoldProcess, OversizedRequestsAreRefusedWithinBoundedMemory) {
    // The server runs as its own process, so the peak memory read at the end is the server's alone
    // and leaves out the buffers this test builds.
    support::ScoreServerProcess server({.arguments = {"--rate-limit", "0"}});
    ASSERT_TRUE(server.isRunning());
    // 300 KiB on the wire would unpack to roughly 300 MB, far beyond the memory bound checked
    // below.
    const std::string packed = gzipBomb(300 << 10);
    struct Case {
        const char* what;
        std::string head;
        std::size_t bodyBytes; // sent after the head, as far as the server lets it in
        int status;
    };
    // The first three cases are refused for their method (405), whatever their body looks like. A
    // GET is a permitted method, so there the declared body length decides (413). The last three
    // cases never get past the request line (414) or the headers (431).
    const Case cases[] = {
        {"gzip POST",
         "POST /api/getphone/getscore.php HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\n"
         "Content-Length: " +
             std::to_string(packed.size()) + "\r\n\r\n",
         packed.size(), 405},
        {"100 MB PUT", "PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n", 100 << 20, 405},
        {"chunked POST",
         "POST /api/getphone/sendscore.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 0,
         405},
        {"GET with a body", "GET " + listPath(3) + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n",
         5000000, 413},
        {"long line", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 0, 414},
        {"20 MB of headers", "GET " + listPath(3) + " HTTP/1.1\r\n", 0, 431},
        {"many headers",
         "GET " + listPath(3) + " HTTP/1.1\r\n" +
             [] {
                 // The 200 lines come to under 2 KB together, so it is their number and not their
                 // size that has to bring the 431. The closing blank line makes the request
                 // otherwise complete.
                 std::string h;
                 for (int i = 0; i < 200; ++i)
                     h += "X-" + std::to_string(i) + ": 1\r\n";
                 return h + "\r\n";
             }(),
         0, 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(server.port());
        client.send(c.head, 5);
        // The rest is sent only while no answer has come: a refusal comes before the body is read.
        std::string filler(64 << 10, 'x');
        // 320 lines of 64 KiB make 20 MiB. This header block is never ended, so the answer has to
        // come while headers are still arriving.
        if (std::string(c.what) == "20 MB of headers")
            for (int i = 0; i < 320 && !client.answered() && client.send("X-Fill: " + filler + "\r\n", 1);
                 ++i) {
            }
        std::size_t sent = 0;
        // Each turn gives the server 50 ms to answer before the next 64 KiB goes out. A failed
        // send ends the loop as well, since the server may close its side after refusing. Cases
        // with no body bytes skip the loop.
        for (; sent < c.bodyBytes && !client.answered(0.05) && client.send(filler, 1);
             sent += filler.size()) {
        }
        EXPECT_LT(sent, c.bodyBytes + 1);
        auto got = client.read(5, "\r\n\r\n");
        EXPECT_EQ(statusesOf(got), std::vector<int>{c.status}) << got.substr(0, 200);
        EXPECT_NE(got.find("Connection: close"), std::string::npos);
    }
    // The bound lies below both the 100 MB upload and the unpacked gzip body, so holding either in
    // memory would break it. The process must still be running here, because its /proc entry goes
    // away with it.
    EXPECT_LT(peakKilobytes(server.pid()), 64 * 1024);
    // A new connection with a plain request shows that the refusals left the server able to serve.
    RawClient after(server.port());
    after.send(listRequest);
    EXPECT_EQ(statusesOf(after.read(5, "\r\n\r\n")), std::vector<int>{200});
}

TEST(HoldProcess, SigtermEndsWhileClientsHangOn) {
    support::ScoreServerProcess server(
        {.arguments = {"--rate-limit", "0", "--max-connections-per-address", "1000"}});
    ASSERT_TRUE(server.isRunning());
    std::vector<RawClient> clients;
    for (int i = 0; i < 100; ++i) {
        // With 100 clients and 200 addresses to choose from, each one has an address of its own.
        clients.emplace_back(server.port(), slowAddress(i));
        // Half of them have begun a request they will never finish.
        if (i % 2) clients.back().send("GET /api/getphone/getscore.php?appid=10001 HTTP/1.1\r\nHo");
    }
    // This reply shows that the server is up and serving before the signal is sent. The connection
    // then stays open as one more client that hangs on, this one between two requests.
    RawClient lastWord(server.port());
    lastWord.send(listRequest);
    ASSERT_EQ(statusesOf(lastWord.read(5, "\r\n\r\n")), std::vector<int>{200});
    kill(server.pid(), SIGTERM);
    // The clients stay as they are for 5 s; the server must be gone before that.
    int status = 0;
    bool ended = false;
    // 500 turns of 10 ms make up the 5 s. With WNOHANG, waitpid returns 0 while the child is
    // running and its pid once it has ended, so the loop leaves as soon as the server is gone.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(server.pid(), &status, WNOHANG) == server.pid();
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ended) << "still running 5 s after SIGTERM";
    // Death by the signal itself would make WIFEXITED false. The server therefore has to catch
    // SIGTERM, shut down and return 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(HoldProcess, TheLogShowsPathsOnlyAndEscaped) {
    support::ScoreServerProcess server({.arguments = {"--rate-limit", "0"}});
    ASSERT_TRUE(server.isRunning());
    // The first two hide the question mark as %3F or %3f, so the secret is formally part of the
    // path and must still stay out of the log. The next three try a line break, a raw escape byte
    // and an encoded zero byte; the last is an ordinary query.
    const char* const targets[] = {
        "/adsmanager/getdata%3Fsecret_key=SECRETSECRET&appid=4",
        "/adsmanager/getdata%3fsecret_key=SECRETSECRET",
        "/api/%0AGET%20/forged%20200%201.0%20ms",
        "/api/\x1b[31mred",
        "/api/%00zero",
        "/api/getphone/getscore.php?appid=10001&secret_key=SECRETSECRET",
    };
    for (const char* target : targets) {
        RawClient c(server.port());
        c.send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_FALSE(statusesOf(c.read(3, "\r\n\r\n")).empty()) << target;
    }
    RawClient refused(server.port());
    // Announces nine body bytes but sends none, so the 405 must come without waiting for them.
    refused.send("DELETE /api/getphone/getscore.php HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\n");
    EXPECT_EQ(statusesOf(refused.read(3, "\r\n\r\n")), std::vector<int>{405});
    // The server is stopped before its log is read, so that the file is no longer being written
    // to.
    server.stop();
    auto log = fileText(server.log());
    EXPECT_EQ(log.find("SECRETSECRET"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nGET /forged"), std::string::npos) << log;
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // would count as a control byte.
    for (char c : log)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "a raw control byte in the log";
    // Also proves that the path was cut at the encoded question mark, not just that the secret was
    // blanked.
    EXPECT_NE(log.find("GET /adsmanager/getdata 404"), std::string::npos) << log;
    // The line break stays in its %0A form, so the forged text remains inside one log line.
    EXPECT_NE(log.find("GET /api/%0AGET%20/forged%20200%201.0%20ms 404"), std::string::npos) << log;
    EXPECT_NE(log.find("DELETE /api/getphone/getscore.php 405"), std::string::npos) << log;
}

// The bounded-body path that POST routes declare, on a route table of the test's own.
class BodyRoute : public testing::Test {
  protected:
    void SetUp() override {
        http::Router router;
        router.add({.method = "POST",
                    .path = "/echo",
                    .handler =
                        [](const http::Request& r) {
                            return http::Response::text(200, std::to_string(r.body.size()));
                        },
                    .bodyLimit = 1000,
                    .unpackedLimit = 5000,
                    .writes = true});
        // "/files/" is seven characters, so substr(7) leaves the file name. The handler does not
        // look whether the file exists; a missing one becomes a 404 after the handler has
        // returned.
        router.add({.method = "GET", .path = "/files/*", .handler = [this](const http::Request& r) {
                        http::Response res;
                        res.file = dir.path() / r.path.substr(7);
                        return res;
                    }});
        http_ = std::make_unique<http::HttpServer>(http::ServerSetup{}, std::move(router));
        port = http_->bind();
        thread = std::thread([this] { http_->run(); });
    }
    // stop() makes run() return, and only then can the join finish. Both must happen before the
    // members go, since a joinable std::thread may not be destroyed and the thread uses http_.
    void TearDown() override {
        http_->stop();
        thread.join();
    }
    // `extra` must consist of whole header lines, each with its own line end. The declared length
    // is that of the bytes sent, so for gzip it is the packed size. The second read picks up the
    // body, or the final reply after a 100; the text stays in `last` for closer checks.
    std::vector<int> post(const std::string& body, const std::string& extra = "") {
        RawClient c(port);
        c.send("POST /echo HTTP/1.1\r\nHost: x\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        last = c.read(3, "\r\n\r\n");
        last += c.read(0.2);
        return statusesOf(last);
    }

    TempDir dir;
    std::unique_ptr<http::HttpServer> http_;
    std::thread thread;
    int port = 0;
    std::string last;
};

TEST_F(BodyRoute, BodiesWithinTheirLimitsOnly) {
    // Both limits are inclusive: 1000 bytes pass and 1001 do not, and likewise 5000 and 5001 after
    // unpacking. The 5000 equal letters pack to far less than 1000 bytes, so only the unpacked
    // limit is at work there.
    EXPECT_EQ(post(std::string(1000, 'a')), std::vector<int>{200});
    EXPECT_TRUE(last.ends_with("\r\n\r\n1000")) << last;
    EXPECT_EQ(post(std::string(1001, 'a')), std::vector<int>{413});
    EXPECT_EQ(post(gzipped(std::string(5000, 'a')), "Content-Encoding: gzip\r\n"), std::vector<int>{200});
    EXPECT_TRUE(last.ends_with("\r\n\r\n5000")) << last;
    EXPECT_EQ(post(gzipped(std::string(5001, 'a')), "Content-Encoding: gzip\r\n"), std::vector<int>{413});
    EXPECT_EQ(post(gzipped(std::string(1 << 20, 'a')), "Content-Encoding: gzip\r\n"), std::vector<int>{413});
    // A cut stream is a bad request, not a large one.
    EXPECT_EQ(post(gzipped(std::string(900, 'a')).substr(0, 20), "Content-Encoding: gzip\r\n"),
              std::vector<int>{400});
    // An encoding the server does not unpack is refused by name, before the three bytes could be
    // taken for a body.
    EXPECT_EQ(post("abc", "Content-Encoding: br\r\n"), std::vector<int>{415});
    // Two status lines are expected: the interim 100 that invites the body, then the real reply.
    EXPECT_EQ(post(std::string(500, 'a'), "Expect: 100-continue\r\n"), (std::vector<int>{100, 200}));

    RawClient chunked(port);
    // The chunk size is hexadecimal: 400 means 1024 bytes, just over the limit of 1000. No
    // Content-Length announces the size, so the limit has to be applied to the chunks themselves.
    chunked.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" +
                 std::string(1024, 'a') + "\r\n0\r\n\r\n");
    EXPECT_EQ(statusesOf(chunked.read(3, "\r\n\r\n")), std::vector<int>{413});
}

TEST_F(BodyRoute, FilesAreSentWhole) {
    std::string big(300000, '\0');
    // The pattern repeats every 23 bytes, which does not divide power-of-two block sizes, so a
    // block that is lost, doubled or out of place changes the content and not only the length.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 23);
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before it is requested.
    std::ofstream(dir.path() / "big.bin", std::ios::binary) << big;
    RawClient c(port);
    // The second request is pipelined behind the first. Its 404 must begin right after the
    // 300000th body byte, which shows that the file was sent neither short nor long.
    c.send("GET /files/big.bin HTTP/1.1\r\nHost: x\r\n\r\nGET /files/none HTTP/1.1\r\nHost: x\r\n\r\n");
    auto got = c.read(5, "HTTP/1.1 404");
    got += c.read(0.3);
    // The first blank line ends the headers; adding 4 steps over it to the first byte of the body.
    auto bodyAt = got.find("\r\n\r\n") + 4;
    EXPECT_NE(got.find("Content-Length: 300000\r\n"), std::string::npos);
    EXPECT_EQ(got.substr(bodyAt, big.size()), big);
    EXPECT_EQ(statusesOf(got.substr(bodyAt + big.size())), std::vector<int>{404});
}

// The SQLite file taken away, swapped or write-protected under a running server.
class TamperedFile : public testing::Test {
  protected:
    void SetUp() override {
        db = (dir.path() / "scores.db").string();
        Options options;
        options.submissionsPerMinute = 0;
        server = std::make_unique<RunningServer>(options, openStore(db));
    }
    int send(const std::string& name) {
        auto r = server->client().Get(sendScorePath(name, "5"));
        return r ? r->status : -1;
    }
    // On failure the status goes into the summary, so a failed comparison prints "status 503", for
    // example, rather than an empty list.
    ReadList list() {
        auto r = server->client().Get(listPath(3));
        return r && r->status == 200 ? readList(r->body)
                                     : ReadList{"status " + std::to_string(r ? r->status : -1), {}};
    }

    TempDir dir;
    std::string db;
    std::unique_ptr<RunningServer> server;
};

TEST_F(TamperedFile, ARemovedFileRefusesWritesAndKeepsReading) {
    ASSERT_EQ(send("before"), 200);
    // SQLite keeps the -wal and -shm files beside the database in WAL mode. remove() merely
    // returns false for one that does not exist, so the loop works with or without them.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(db + suffix);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(send("lost" + std::to_string(i)), 503);
    // A deleted file lives on for a process that has it open, so the row stored earlier is still
    // readable. The count of one shows that none of the five refused writes slipped in.
    EXPECT_EQ(list().summary, "entries 1 place 2");
    EXPECT_FALSE(std::filesystem::exists(db)) << "no empty file was made in its place";
}

TEST_F(TamperedFile, AReplacedFileRefusesWrites) {
    ASSERT_EQ(send("before"), 200);
    {
        auto other = (dir.path() / "other.db").string();
        // The returned store is dropped at once, so the new file is closed before it is renamed.
        // The rename puts a different file under the old name while the server still holds the
        // first one.
        openStore(other); // a valid, empty score file
        std::filesystem::rename(other, db);
    }
    EXPECT_EQ(send("after"), 503);
    // Tried twice, because the first refusal must not lead the server to accept the new file on
    // the next write.
    EXPECT_EQ(send("after"), 503);
}

TEST_F(TamperedFile, WritesComeBackWithThePermissions) {
    ASSERT_EQ(send("before"), 200);
    // Changing the mode does not take write access away from descriptors that are already open, so
    // a 503 needs a fresh look at the file, not just a failed write.
    std::filesystem::permissions(db, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send("refused"), 503);
    std::filesystem::permissions(db,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // One success could be luck on one connection, so forty in a row must pass, with no restart in
    // between. Together with "before" that makes 41 entries; the three refused writes left nothing
    // behind.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(send("back" + std::to_string(i)), 200) << i;
    EXPECT_EQ(list().summary, "entries 41 place 42");
}

TEST(Address, KeysRangesAndForwarding) {
    using namespace zserver::http;
    // The key is what the limits count by. An IPv4 address stands for itself, also when written in
    // its IPv6-mapped form, while an IPv6 address is cut to its first four groups, the /64. The
    // two addresses compared further down differ only after those groups.
    EXPECT_EQ(addressKey("192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(addressKey("::ffff:192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(addressKey("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
    EXPECT_EQ(addressKey("2001:db8:1:2::ffff"), addressKey("2001:db8:1:2:aaaa::1"));
    EXPECT_NE(addressKey("2001:db8:1:2::1"), addressKey("2001:db8:1:3::1"));

    auto ten = AddressRange::parse("10.0.0.0/8");
    ASSERT_TRUE(ten);
    EXPECT_TRUE(ten->contains("10.255.0.1"));
    EXPECT_FALSE(ten->contains("11.0.0.1"));
    EXPECT_FALSE(ten->contains("fd00::1"));
    // A prefix of 9 ends inside a byte: only the top bit of the second byte counts. 0x7f has it
    // clear and lies inside, 0x80 has it set and lies outside.
    auto v6 = AddressRange::parse("fd00::/9");
    ASSERT_TRUE(v6);
    EXPECT_TRUE(v6->contains("fd7f::1"));
    EXPECT_FALSE(v6->contains("fd80::1"));
    // Without a slash the range is that single address.
    EXPECT_TRUE(AddressRange::parse("127.0.0.1")->contains("127.0.0.1"));
    EXPECT_FALSE(AddressRange::parse("127.0.0.1")->contains("127.0.0.2"));
    // Covers a prefix too long for its family (over 32 or 128), text that is no address, a missing
    // prefix and trailing characters.
    for (const char* bad : {"10.0.0.0/33", "nonsense", "10.0.0.0/", "fd00::/129", "10.0.0.0/8x"})
        EXPECT_FALSE(AddressRange::parse(bad)) << bad;

    // The arguments are the connected peer, the X-Forwarded-For value if there is one, and the
    // trusted ranges.
    std::vector<AddressRange> proxies{*AddressRange::parse("10.0.0.0/8")};
    EXPECT_EQ(clientAddress("10.0.0.2", "198.51.100.4", proxies), "198.51.100.4");
    // The player cannot name itself: only the hop the proxy saw counts.
    EXPECT_EQ(clientAddress("10.0.0.2", "1.2.3.4, 198.51.100.4", proxies), "198.51.100.4");
    EXPECT_EQ(clientAddress("10.0.0.2", "198.51.100.4, 10.0.0.9", proxies), "198.51.100.4");
    // The peer itself is outside the trusted range, so its header is ignored. In the two cases
    // below, a header that holds no address, or none at all, also leaves the peer's own address.
    EXPECT_EQ(clientAddress("203.0.113.9", "198.51.100.4", proxies), "203.0.113.9");
    EXPECT_EQ(clientAddress("10.0.0.2", "garbage", proxies), "10.0.0.2");
    EXPECT_EQ(clientAddress("10.0.0.2", std::nullopt, proxies), "10.0.0.2");
}

TEST(Address, TheLimitCountsAPlayerBehindItsProxyAndAnIpv6Net) {
    TempDir dir;
    Options options;
    options.submissionsPerMinute = 2;
    options.trustedProxies = {"127.0.0.1"};
    RunningServer server(options, openStore((dir.path() / "s.db").string()));
    auto sendAs = [&](const std::string& from) {
        auto r = server.client().Get(sendScorePath("Ann", "5"), {{"X-Forwarded-For", from}});
        return r ? r->status : -1;
    };
    EXPECT_EQ(sendAs("2001:db8:0:1::1"), 200);
    EXPECT_EQ(sendAs("2001:db8:0:1::2"), 200);
    // Shares the groups 2001:db8:0:1 with the two before it and is therefore the third submission
    // on a limit of 2. The next net and the two IPv4 addresses each start a count of their own.
    EXPECT_EQ(sendAs("2001:db8:0:1:ffff::3"), 429) << "one /64, one limit";
    EXPECT_EQ(sendAs("2001:db8:0:2::1"), 200);
    EXPECT_EQ(sendAs("198.51.100.1"), 200);
    EXPECT_EQ(sendAs("198.51.100.2"), 200);

    // Not from a trusted proxy: the header is the client's own say and counts for nothing.
    Options direct;
    direct.submissionsPerMinute = 2;
    // The first server is still running, so this one gets its own database file.
    RunningServer plain(direct, openStore((dir.path() / "t.db").string()));
    for (int i = 0; i < 3; ++i) {
        // Three different header values, yet the third is refused: they are all counted under the
        // connection's own address.
        auto r = plain.client().Get(sendScorePath("Ann", "5"),
                                    {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, i < 2 ? 200 : 429);
    }
}

} // namespace
