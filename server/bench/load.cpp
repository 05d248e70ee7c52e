// Load on loopback: clients sending 90 % list requests and 10 % scores for a while, against a
// server in this process on the store given by --db. Prints requests per second, latency
// percentiles and errors.
#include "ScoreStore.h"
#include "Server.h"

#include <httplib.h>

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

int main(int argc, char** argv) {
    std::string db;
    int clients = 16, seconds = 30, seed = 5000;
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
    }
    if (db.empty()) {
        std::fprintf(stderr, "usage: zandrix_server_load --db PATH-or-URL [--clients 16] [--seconds 30] "
                             "[--seed-scores 5000]\n");
        return 2;
    }
    std::shared_ptr<ScoreStore> store = openStore(db);
    auto now = systemClock();
    for (int i = 0; i < seed; ++i)
        store->addScore({10001, "seed" + std::to_string(i), (i * 7919) % 100000, "android", "Pixel", "0",
                         "Wifi", "1080x1920"},
                        now - (i % 14) * 86400);

    Options options;
    options.port = 0;
    options.submissionsPerMinute = 0; // every client shares 127.0.0.1
    ScoreServer server(options, store, "");
    int port = server.bind();
    std::thread serving([&] { server.run(); });
    // The request log of every request would measure the terminal, not the server.
    std::fflush(stderr);
    FILE* quiet = std::freopen("/dev/null", "w", stderr);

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
                if (pick < 10) {
                    path =
                        "/api/getphone/sendscore.php?appid=10001&username=client+" + std::to_string(c) +
                        "&score=" + std::to_string(random() % 100000) +
                        "&platform=android&devicename=Pixel&phone=0&telco=Wifi&resolution=1080x1920&type=1";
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
    server.stop();
    serving.join();
    if (quiet) std::freopen("/dev/tty", "w", stderr);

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
    std::printf("store %s: %d clients, %.1f s, %zu requests (%ld scores), %.0f requests/s, p50 %.2f ms, "
                "p99 %.2f ms, max %.2f ms, errors %ld\n",
                db.rfind("postgres", 0) == 0 ? "postgresql" : "sqlite", clients, elapsed, all.size(),
                scoreCount, all.size() / elapsed, pct(0.50), pct(0.99), all.empty() ? 0.0 : all.back(),
                errorCount);
    return errorCount == 0 ? 0 : 1;
}
