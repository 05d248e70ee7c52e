// Load on loopback: clients sending 90 % list requests and 10 % scores for a while, against a
// server in this process on the store given by --db. Prints requests per second, latency
// percentiles and errors. With --idle and --dripping, that many connections from 127.0.0.2 and
// up stay open doing nothing, or sending a byte every 3 s, meanwhile, and the server's stop is
// timed with them still there. --hello serves one fixed answer instead, on this server's HTTP
// layer and on a bare cpp-httplib server, to compare against.
#include "HttpServer.h"
#include "ScoreStore.h"
#include "Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zserver;
using Steady = std::chrono::steady_clock;

namespace {

// A non-blocking connection from 127.0.0.(2 + n % 200); -1 when refused.
int slowConnection(int port, int n) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7f000002u + static_cast<unsigned>(n % 200));
    remote.sin_port = htons(static_cast<unsigned short>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// Whether the server has closed (or answered, which it does only to close).
bool serverGaveUp(int fd) {
    char c[512];
    auto n = recv(fd, c, sizeof c, MSG_DONTWAIT);
    return n == 0 || n > 0 || (n < 0 && errno != EAGAIN);
}

// Idle and dripping connections, reopened as the server lets them go, for as long as it lives.
class SlowCrowd {
  public:
    SlowCrowd(int port, int idle, int dripping) : port_(port) {
        for (int i = 0; i < idle + dripping; ++i)
            fds_.push_back(slowConnection(port, i));
        dripping_ = dripping;
        thread_ = std::thread([this] { run(); });
    }
    ~SlowCrowd() {
        running_ = false;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    long reopened() const { return reopened_; }

  private:
    void run() {
        static const std::string request =
            "GET /api/getphone/getscore.php?appid=10001 HTTP/1.1\r\nHost: x\r\n";
        std::vector<std::size_t> at(fds_.size(), 0);
        // Every dripping connection sends a byte every 3 s: a thirtieth of them each 100 ms.
        for (long tick = 0; running_; ++tick) {
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                bool drips = i < static_cast<std::size_t>(dripping_);
                if (fds_[i] >= 0 && (drips ? i % 30 == static_cast<std::size_t>(tick % 30) : tick % 5 == 0)) {
                    if (serverGaveUp(fds_[i]) ||
                        (drips && send(fds_[i], &request[at[i]++ % request.size()], 1, MSG_NOSIGNAL) != 1)) {
                        close(fds_[i]);
                        fds_[i] = -1;
                    }
                }
                if (fds_[i] < 0 && tick % 10 == 0) {
                    fds_[i] = slowConnection(port_, static_cast<int>(i));
                    at[i] = 0;
                    ++reopened_;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    int port_, dripping_ = 0;
    std::vector<int> fds_;
    std::atomic<bool> running_ = true;
    std::atomic<long> reopened_ = 0;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    std::string db;
    int clients = 16, seconds = 30, seed = 5000, idle = 0, dripping = 0, threads = 32;
    bool hello = false, onlyLists = false, onlyScores = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        hello = hello || arg == "--hello";
        onlyLists = onlyLists || arg == "--lists";
        onlyScores = onlyScores || arg == "--scores";
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--db")
            db = argv[i + 1];
        else if (arg == "--clients")
            clients = std::stoi(argv[i + 1]);
        else if (arg == "--seconds")
            seconds = std::stoi(argv[i + 1]);
        else if (arg == "--seed-scores")
            seed = std::stoi(argv[i + 1]);
        else if (arg == "--idle")
            idle = std::stoi(argv[i + 1]);
        else if (arg == "--dripping")
            dripping = std::stoi(argv[i + 1]);
        else if (arg == "--threads")
            threads = std::stoi(argv[i + 1]);
        else if (arg.rfind("--", 0) == 0 && arg != "--hello" && arg != "--lists" && arg != "--scores")
            std::fprintf(stderr, "zandrix_server_load: unknown option %s\n", arg.c_str());
        if (arg == "--hello" || arg == "--lists" || arg == "--scores") --i;
    }
    if (db.empty() && !hello) {
        std::fprintf(stderr,
                     "usage: zandrix_server_load --db PATH-or-URL [--clients 16] [--seconds 30] "
                     "[--seed-scores 5000] [--idle N] [--dripping N] [--threads 32] [--lists | --scores]\n"
                     "       zandrix_server_load --hello [--clients 16] [--seconds 30]\n");
        return 2;
    }
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::shared_ptr<ScoreStore> store;
    if (!hello) {
        store = openStore(db);
        auto now = systemClock();
        for (int i = 0; i < seed; ++i)
            store->addScore({10001, "seed" + std::to_string(i), (i * 7919) % 100000, "android", "Pixel", "0",
                             "Wifi", "1080x1920"},
                            now - (i % 14) * 86400);
    }

    Options options;
    options.port = 0;
    options.threads = threads;
    options.submissionsPerMinute = 0; // every client shares 127.0.0.1
    options.maxConnectionsPerAddress = 1000;
    std::unique_ptr<ScoreServer> server;
    std::unique_ptr<http::HttpServer> helloServer;
    httplib::Server bare;
    int port = -1, barePort = -1;
    std::thread serving, bareServing;
    if (hello) {
        http::Router router;
        router.add({.path = "/api/getphone/getscore.php",
                    .handler = [](const http::Request&) { return http::Response::text(200, "hello"); }});
        http::ServerSetup setup;
        setup.threads = threads;
        helloServer = std::make_unique<http::HttpServer>(std::move(setup), std::move(router));
        port = helloServer->bind();
        serving = std::thread([&] { helloServer->run(); });
        bare.new_task_queue = [threads] {
            return new httplib::ThreadPool(static_cast<std::size_t>(threads));
        };
        bare.set_tcp_nodelay(true);
        bare.Get("/api/getphone/getscore.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        barePort = bare.bind_to_any_port("127.0.0.1");
        bareServing = std::thread([&] { bare.listen_after_bind(); });
    } else {
        server = std::make_unique<ScoreServer>(options, store, "");
        port = server->bind();
        serving = std::thread([&] { server->run(); });
    }
    std::unique_ptr<SlowCrowd> crowd;
    if (idle + dripping > 0) crowd = std::make_unique<SlowCrowd>(port, idle, dripping);
    // The request log of every request would measure the terminal, not the server.
    std::fflush(stderr);
    FILE* quiet = std::freopen("/dev/null", "w", stderr);

    auto measure = [&](int port, const char* name) {
        const char* lists[] = {"getscore2.php", "getscore3.php", "getscore.php"};
        std::atomic<bool> running = true;
        std::vector<std::vector<double>> latencies(clients);
        std::vector<long> errors(clients), scores(clients);
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_url_encode(false);
                client.set_tcp_nodelay(true); // as libcurl does
                std::mt19937 random(static_cast<unsigned>(c));
                while (running) {
                    int pick = static_cast<int>(random() % 100);
                    std::string path;
                    if (hello) pick = 14; // getscore.php, the path both hello servers answer
                    if (onlyLists) pick = 10 + pick % 90;
                    if (onlyScores) pick = pick % 10;
                    if (pick < 10) {
                        path = "/api/getphone/sendscore.php?appid=10001&username=client+" +
                               std::to_string(c) + "&score=" + std::to_string(random() % 100000) +
                               "&platform=android&devicename=Pixel&phone=0&telco=Wifi&resolution=1080x1920&"
                               "type=1";
                        ++scores[c];
                    } else {
                        path = std::string("/api/getphone/") + lists[pick % 3] +
                               "?appid=10001&type=1&oldscore=500&time=0";
                    }
                    auto start = Steady::now();
                    auto r = client.Get(path);
                    latencies[c].push_back(
                        std::chrono::duration<double, std::milli>(Steady::now() - start).count());
                    if (!r || r->status != 200) ++errors[c];
                }
            });
        auto started = Steady::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        running = false;
        for (auto& t : threads)
            t.join();
        double elapsed = std::chrono::duration<double>(Steady::now() - started).count();

        std::vector<double> all;
        long errorCount = 0, scoreCount = 0;
        for (int c = 0; c < clients; ++c) {
            all.insert(all.end(), latencies[c].begin(), latencies[c].end());
            errorCount += errors[c];
            scoreCount += scores[c];
        }
        std::sort(all.begin(), all.end());
        auto pct = [&](double p) {
            return all.empty() ? 0.0 : all[std::min(all.size() - 1, std::size_t(p * all.size()))];
        };
        std::printf("%s: %d clients, %.1f s, %zu requests (%ld scores), %.0f requests/s, p50 %.2f ms, "
                    "p99 %.2f ms, max %.2f ms, errors %ld\n",
                    name, clients, elapsed, all.size(), scoreCount, all.size() / elapsed, pct(0.50),
                    pct(0.99), all.empty() ? 0.0 : all.back(), errorCount);
        std::fflush(stdout);
        return errorCount;
    };
    long errors = 0;
    if (hello) {
        errors += measure(port, "hello, this server's HTTP layer");
        errors += measure(barePort, "hello, bare cpp-httplib");
    } else {
        errors += measure(port, db.rfind("postgres", 0) == 0 ? "store postgresql" : "store sqlite");
    }
    auto stopping = Steady::now();
    if (server) server->stop();
    if (helloServer) helloServer->stop();
    serving.join();
    double stopMs = std::chrono::duration<double, std::milli>(Steady::now() - stopping).count();
    if (hello) {
        bare.stop();
        bareServing.join();
    }
    if (crowd)
        std::printf(
            "with %d idle and %d dripping connections (reopened %ld times as the server let them go): "
            "stopped in %.0f ms\n",
            idle, dripping, crowd->reopened(), stopMs);
    crowd.reset();
    if (quiet) std::freopen("/dev/tty", "w", stderr);
    return errors == 0 ? 0 : 1;
}
