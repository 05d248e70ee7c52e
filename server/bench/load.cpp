// Load on loopback: clients sending 90 % list requests and 10 % scores for a while, against a
// server in this process on the store given by --db, or one already running at --url. Prints
// requests per second, latency percentiles and errors, for the lists and the scores apart.
// With --idle and --dripping, that many connections from 127.0.0.2 and up stay open doing
// nothing, or sending a byte every 3 s, meanwhile, and the server's stop is timed with them
// still there. --hello serves one fixed answer instead, on this server's HTTP layer and on a
// bare cpp-httplib server, to compare against. --replays P sends the recorded game after P % of
// the scores, and --verify-workers N checks them meanwhile: how fast the queue drains.
#include "HttpServer.h"
#include "ListCounts.h"
#include "Replays.h"
#include "ScoreStore.h"
#include "Server.h"
#include "VerifyQueue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zserver;
using Steady = std::chrono::steady_clock;

namespace {

// A non-blocking connection from 127.0.0.(2 + n % 200); -1 when refused.
int slowConnection(int port, int n) {
    // The socket is still blocking here, so connect has succeeded or failed when it returns; only
    // then is it made non-blocking, to keep a later send from holding up the whole crowd.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    // The last byte of the address runs from 2 to 201 and then starts over: n = 0 and n = 200
    // share one. The local port stays 0, so the system picks a free one.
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
    // EAGAIN is the one sign of a connection still open with nothing to read. A return of 0 is an
    // orderly close, and other errors count as closed too.
    char c[512];
    auto n = recv(fd, c, sizeof c, MSG_DONTWAIT);
    return n == 0 || n > 0 || (n < 0 && errno != EAGAIN);
}

// Idle and dripping connections, reopened as the server lets them go, for as long as it lives.
class SlowCrowd {
  public:
    // Opens all the connections before the thread starts, so run finds fds_ and dripping_
    // complete. The first `dripping` indices drip, the rest stay idle.
    SlowCrowd(int port, int idle, int dripping) : port_(port) {
        for (int i = 0; i < idle + dripping; ++i)
            fds_.push_back(slowConnection(port, i));
        dripping_ = dripping;
        thread_ = std::thread([this] { run(); });
    }
    // The thread is joined before the descriptors are closed, because run also closes and replaces
    // them.
    ~SlowCrowd() {
        running_ = false;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    // Counts attempts to reopen, including those that failed. Atomic, since main reads it while
    // the thread is running.
    long reopened() const { return reopened_; }

  private:
    void run() {
        // There is no blank line at the end, and sending starts over from the first byte after the
        // last, so the request is never complete and the server goes on waiting for its headers.
        static const std::string request =
            "GET /api/getphone/getscore.php?appid=10001 HTTP/1.1\r\nHost: x\r\n";
        // How many bytes of the request each connection has sent; the index into the text is taken
        // modulo its length.
        std::vector<std::size_t> at(fds_.size(), 0);
        // Every dripping connection sends a byte every 3 s: a thirtieth of them each 100 ms.
        for (long tick = 0; running_; ++tick) {
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                bool drips = i < static_cast<std::size_t>(dripping_);
                // Connection 31 drips at ticks 1, 31, 61 and so on, which spreads the bytes evenly
                // over the 3 s. Idle connections send nothing and are only looked at every fifth
                // tick, twice a second.
                if (fds_[i] >= 0 && (drips ? i % 30 == static_cast<std::size_t>(tick % 30) : tick % 5 == 0)) {
                    // The close is looked for first, so no byte goes to a connection already given
                    // up. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
                    // SIGPIPE that would end the program.
                    if (serverGaveUp(fds_[i]) ||
                        (drips && send(fds_[i], &request[at[i]++ % request.size()], 1, MSG_NOSIGNAL) != 1)) {
                        close(fds_[i]);
                        fds_[i] = -1;
                    }
                }
                // Lost or refused connections are tried again about once a second, not on each
                // tick, so a server turning them away is not flooded. The new one starts at the
                // first byte of the request.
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

// `count` scores over the last fortnight in place of those there were, straight into the tables
// in one statement, with the all-time counts made afresh; a server's calendar counts itself at its
// start. With `today`, the `count` scores are history (over the ten years before this week) and
// `today` more come from the last hour, each below every one of history: the shape where a
// period's list would walk history.
void seedScores(const std::string& db, long count, long today, std::int64_t now) {
    bool postgres = db.rfind("postgres", 0) == 0;
    // Builds one INSERT that makes its own rows, numbered i from 0 to count - 1. The count comes
    // as SQL text, here the placeholder $1. Both forms stop at count - 1: for 3 rows, i is 0, 1
    // and 2.
    auto insert = [&](const std::string& score, const std::string& created, const std::string& count) {
        const std::string columns =
            "INSERT INTO scores (app_id, name, score, created, platform, device, phone, "
            "telco, resolution) SELECT 10001, 'seed' || i, " +
            score + ", " + created + ", 'android', 'Pixel', '0', 'Wifi', '1080x1920' FROM ";
        return postgres ? columns + "generate_series(0, CAST(" + count + " AS BIGINT) - 1) AS i"
                        : "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                              count + " - 1) " + columns + "n";
    };
    // The steps run in order on one connection. Clearing, inserting and counting share a
    // transaction, so no reader sees scores without their counts; ANALYZE follows the commit so
    // that the planner knows the new sizes. "SELECT 1" fills a place where a step has nothing to
    // do. History scores lie between 1000 and 100999 and those of today between 0 and 999, which
    // keeps each of today's below all of history. The factor 7919 shares no divisor with 100000,
    // so scores repeat only after 100000 rows.
    const std::string steps[] = {
        "BEGIN",
        // The scores of earlier runs go first: each run measures the size it names.
        postgres ? "TRUNCATE scores, replays" : "DELETE FROM scores",
        postgres ? "SELECT 1" : "DELETE FROM replays",
        today > 0 ? insert("1000 + (i * 7919) % 100000",
                           "CAST($2 AS BIGINT) - 8 * 86400 - (i * 7907) % 315360000", "$1")
                  : insert("(i * 7919) % 100000", "CAST($2 AS BIGINT) - (i % 14) * 86400", "$1"),
        today > 0 ? insert("i % 1000", "CAST($2 AS BIGINT) - i % 3600", "$1") : std::string("SELECT 1"),
        "DELETE FROM list_counts",
        "DELETE FROM list_calendars",
        lists::adjust("scores", "1 = 1", "SELECT 0 AS span, 0 AS calendar", {},
                      postgres ? lists::postgresShards : 1),
        "COMMIT",
        "ANALYZE",
    };
    // The insert takes ($1 count, $2 now), the counts ($1 sign, $2 only the verified list).
    auto valuesOf = [&](const std::string& sql) -> std::pair<std::int64_t, std::int64_t> {
        // Today's insert is known by its own text and must be asked for first, since it also
        // matches the general test below. A change to its score expression has to be made here as
        // well.
        if (sql.find("SELECT 10001, 'seed' || i, i % 1000,") != std::string::npos) return {today, now};
        if (sql.find("INSERT INTO scores") != std::string::npos) return {count, now};
        return {1, 0};
    };
    // Just one of the two handles is opened, and a null pg sends the loop down the SQLite branch.
    PGconn* pg = postgres ? PQconnectdb(db.c_str()) : nullptr;
    sqlite3* lite = nullptr;
    if (!postgres) sqlite3_open(db.c_str(), &lite);
    for (const auto& sql : steps) {
        auto [a, b] = valuesOf(sql);
        bool ok = true;
        if (pg) {
            auto first = std::to_string(a), second = std::to_string(b);
            const char* values[] = {first.c_str(), second.c_str()};
            // Statements such as BEGIN have no placeholders, and PostgreSQL refuses parameters it
            // was not told of, so those are sent with none.
            int n = sql.find("$1") == std::string::npos ? 0 : 2;
            PGresult* r = PQexecParams(pg, sql.c_str(), n, nullptr, values, nullptr, nullptr, 0);
            // A SELECT reports tuples and the other statements a finished command; both are
            // success.
            ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        } else {
            sqlite3_stmt* st = nullptr;
            ok = sqlite3_prepare_v2(lite, lists::forSqlite(sql).c_str(), -1, &st, nullptr) == SQLITE_OK;
            // Binding to a placeholder the statement lacks only returns an error code, so both
            // values can be offered to every statement.
            sqlite3_bind_int64(st, 1, a);
            sqlite3_bind_int64(st, 2, b);
            int rc = ok ? sqlite3_step(st) : SQLITE_ERROR;
            // SQLITE_ROW comes from the steps that are a SELECT; the one step is enough, as the
            // row itself is not needed.
            ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
            sqlite3_finalize(st);
        }
        if (!ok)
            std::fprintf(stderr, "zandrix_server_load: seeding: %s\n",
                         pg ? PQerrorMessage(pg) : sqlite3_errmsg(lite));
    }
    // Both closing calls accept the null handle of the database that was not used.
    PQfinish(pg);
    sqlite3_close(lite);
}

// The measurements of one client for one kind of request. Only that client's thread writes them,
// and they are read after it is joined, so no lock is needed. Latencies are in milliseconds and
// include failed requests.
struct Stats {
    std::vector<double> latencies;
    long errors = 0;
};

void report(const char* name, const char* kind, int clients, double elapsed, std::vector<Stats>& perClient) {
    std::vector<double> all;
    long errors = 0;
    for (auto& s : perClient) {
        all.insert(all.end(), s.latencies.begin(), s.latencies.end());
        errors += s.errors;
    }
    // A kind that was never asked for prints no line, such as the scores under --lists.
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    // Picks from the sorted values by position: of 200 latencies, p50 is the one at index 100. The
    // min keeps the index inside the list.
    auto pct = [&](double p) { return all[std::min(all.size() - 1, std::size_t(p * all.size()))]; };
    std::printf("%s, %s: %d clients, %.1f s, %zu requests, %.0f requests/s, p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms, errors %ld\n",
                name, kind, clients, elapsed, all.size(), all.size() / elapsed, pct(0.50), pct(0.99),
                all.back(), errors);
}

} // namespace

// Reads the options, prepares the store and the server under test, runs the load, waits for the
// verify queue and times the stop. Exits with 2 for bad usage or a missing recording, 1 when any
// measured request failed and 0 otherwise.
int main(int argc, char** argv) {
    std::string db, url, ackedFile, failuresFile, replayFile = ZANDRIX_LOAD_REPLAY;
    int clients = 16, seconds = 30, idle = 0, dripping = 0, threads = 32, replayPercent = 0,
        verifyWorkers = 0;
    long seed = 5000, today = 0;
    std::string period;
    bool hello = false, onlyLists = false, onlyScores = false;
    // The options that stand alone; the others take the next argument as their value.
    const std::vector<std::string> flags{"--hello", "--lists", "--scores"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        hello = hello || arg == "--hello";
        onlyLists = onlyLists || arg == "--lists";
        onlyScores = onlyScores || arg == "--scores";
        if (std::find(flags.begin(), flags.end(), arg) != flags.end()) continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zandrix_server_load: %s wants a value\n", arg.c_str());
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--db")
            db = value;
        else if (arg == "--url")
            url = value;
        else if (arg == "--clients")
            clients = std::stoi(value);
        else if (arg == "--seconds")
            seconds = std::stoi(value);
        else if (arg == "--seed-scores")
            seed = std::stol(value);
        else if (arg == "--seed-today")
            today = std::stol(value);
        else if (arg == "--period")
            period = value;
        else if (arg == "--idle")
            idle = std::stoi(value);
        else if (arg == "--dripping")
            dripping = std::stoi(value);
        else if (arg == "--threads")
            threads = std::stoi(value);
        else if (arg == "--replays")
            replayPercent = std::stoi(value);
        else if (arg == "--replay-file")
            replayFile = value;
        else if (arg == "--verify-workers")
            verifyWorkers = std::stoi(value);
        else if (arg == "--acked")
            ackedFile = value;
        else if (arg == "--failures")
            failuresFile = value;
        else
            std::fprintf(stderr, "zandrix_server_load: unknown option %s\n", arg.c_str());
    }
    if (db.empty() && url.empty() && !hello) {
        std::fprintf(
            stderr,
            "usage: zandrix_server_load --db PATH-or-URL [--clients 16] [--seconds 30] [--seed-scores 5000]\n"
            "                           [--seed-today N] [--period today|week|all]\n"
            "                           [--idle N] [--dripping N] [--threads 32] [--lists | --scores]\n"
            "                           [--replays PERCENT [--replay-file F] [--verify-workers N]]\n"
            "       zandrix_server_load --url http://HOST:PORT [--clients 16] [--seconds 30] [--replays P]\n"
            "                           [--acked FILE] [--failures FILE]\n"
            "       zandrix_server_load --hello [--clients 16] [--seconds 30]\n");
        return 2;
    }
    // Each client and each slow connection needs a descriptor, and with the server in this process
    // the accepted end needs another, so the soft limit is raised to the hard one.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::string replay;
    if (replayPercent > 0) {
        std::ifstream in(replayFile, std::ios::binary);
        replay = gzipped(std::string((std::istreambuf_iterator<char>(in)), {}));
        // Even empty input gives a gzip frame of about 20 bytes, so a size test on the packed text
        // still catches a file that is missing or empty.
        if (replay.size() < 30) {
            std::fprintf(stderr, "zandrix_server_load: no recorded game in %s\n", replayFile.c_str());
            return 2;
        }
    }
    std::shared_ptr<ScoreStore> store;
    if (!hello && url.empty()) {
        // Opened once before seeding because seedScores writes straight into the tables, which
        // must exist by then.
        openStore(db); // the schema
        // --seed-scores 0 leaves the scores already in the database as they are.
        if (seed > 0) {
            auto seeding = Steady::now();
            seedScores(db, seed, today, systemClock());
            std::printf("seeded %ld scores (%ld of the last hour) in %.1f s\n", seed + today, today,
                        std::chrono::duration<double>(Steady::now() - seeding).count());
        }
        // Opened after the seeding, so the store the server works on starts from the seeded
        // tables.
        store = openStore(db);
    }

    Options options;
    // Port 0 lets the system choose a free one; bind returns the number the clients then use.
    options.port = 0;
    options.threads = threads;
    options.submissionsPerMinute = 0; // every client shares 127.0.0.1
    options.maxConnectionsPerAddress = 1000;
    std::unique_ptr<ScoreServer> server;
    std::unique_ptr<http::HttpServer> helloServer;
    std::unique_ptr<VerifyQueue> verifiers;
    httplib::Server bare;
    std::string host = "127.0.0.1";
    int port = -1, barePort = -1;
    std::thread serving, bareServing;
    if (hello) {
        http::Router router;
        router.add({.path = "/api/getphone/getscore.php",
                    .handler = [](const http::Request&) { return http::Response::text(200, "hello"); }});
        http::ServerSetup setup;
        setup.threads = threads;
        helloServer = std::make_unique<http::HttpServer>(std::move(setup), std::move(router));
        // Bound before the thread starts, so the port is known and clients cannot come too early.
        port = helloServer->bind();
        serving = std::thread([&] { helloServer->run(); });
        // The same number of threads as the other server has, so that the comparison is even.
        // httplib takes ownership of the pool and deletes it.
        bare.new_task_queue = [threads] {
            return new httplib::ThreadPool(static_cast<std::size_t>(threads));
        };
        bare.set_tcp_nodelay(true);
        bare.Get("/api/getphone/getscore.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        barePort = bare.bind_to_any_port("127.0.0.1");
        bareServing = std::thread([&] { bare.listen_after_bind(); });
    } else if (!url.empty()) {
        // http://HOST:PORT[/]
        auto rest = url.substr(url.find("://") + 3);
        host = rest.substr(0, rest.find(':'));
        port = std::stoi(rest.substr(rest.find(':') + 1));
    } else {
        server = std::make_unique<ScoreServer>(options, store, "");
        port = server->bind();
        serving = std::thread([&] { server->run(); });
        if (verifyWorkers > 0)
            verifiers = std::make_unique<VerifyQueue>(store, ZANDRIX_LOAD_VERIFIER, verifyWorkers,
                                                      VerifyLimits{}, systemClock);
    }
    // Started once the port is known and before the load, so the crowd is in place for the whole
    // measurement. Under --hello it connects only to this server's HTTP layer.
    std::unique_ptr<SlowCrowd> crowd;
    if (idle + dripping > 0) crowd = std::make_unique<SlowCrowd>(port, idle, dripping);
    // The request log of every request would measure the terminal, not the server.
    std::fflush(stderr);
    // This silences the verify workers' messages as well; results go to stdout and are not
    // affected.
    FILE* quiet = std::freopen("/dev/null", "w", stderr);

    // Guards both output files, which all the client threads write to.
    std::mutex written;
    std::ofstream acked, failures;
    if (!ackedFile.empty()) acked.open(ackedFile);
    if (!failuresFile.empty()) failures.open(failuresFile);
    std::atomic<long> replaysQueued = 0;
    // Runs all the clients against one port for the given time, prints a line for each kind of
    // request and returns the number of errors. The port parameter hides the outer one, so that
    // --hello can measure its two servers in turn.
    auto measure = [&](int port, const char* name) {
        // The order matters: the index comes from the period below, 0 for today, 1 for week and 2
        // for all.
        const char* lists[] = {"getscore2.php", "getscore3.php", "getscore.php"};
        std::atomic<bool> running = true;
        // Sized before any thread starts and never resized, so the references the workers hold
        // stay valid.
        std::vector<Stats> listStats(clients), scoreStats(clients), replayStats(clients);
        std::vector<std::thread> workers;
        for (int c = 0; c < clients; ++c)
            workers.emplace_back([&, c] {
                // One connection for each client, kept open between requests, so the load measures
                // requests and not handshakes.
                httplib::Client client(host, port);
                client.set_keep_alive(true);
                client.set_url_encode(false);
                client.set_tcp_nodelay(true); // as libcurl does
                client.set_connection_timeout(5);
                client.set_read_timeout(10);
                // Seeded with the client's number, so each client draws the same sequence in every
                // run while the clients differ from one another.
                std::mt19937 random(static_cast<unsigned>(c));
                auto wall = [] {
                    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                        .count();
                };
                // Times one request and returns its body, or nothing when it failed. The latency
                // is recorded either way, so a timeout shows in the percentiles and also counts as
                // an error.
                auto timed = [&](Stats& stats, const char* kind, auto&& request) {
                    auto start = Steady::now();
                    auto r = request();
                    stats.latencies.push_back(
                        std::chrono::duration<double, std::milli>(Steady::now() - start).count());
                    bool ok = r && (r->status == 200 || r->status == 202);
                    if (!ok) {
                        ++stats.errors;
                        if (failures.is_open()) {
                            std::lock_guard lock(written);
                            // One line for each failure: wall clock seconds, the kind, and the
                            // status, or -1 when no answer came at all.
                            failures << std::fixed << wall() << ' ' << kind << ' ' << (r ? r->status : -1)
                                     << '\n';
                        }
                    }
                    return ok ? std::optional<std::string>(r->body) : std::nullopt;
                };
                // The flag is read between requests, so one under way at the end is finished and
                // counted.
                for (long n = 0; running; ++n) {
                    // 0 to 9 sends a score and 10 to 99 asks for a list, which gives the 10 to 90
                    // split.
                    int pick = static_cast<int>(random() % 100);
                    // With no --period, 14 % 3 is 2, the index of getscore.php.
                    if (hello) pick = 14; // getscore.php, the path both hello servers answer
                    // Folds every value into the list range: 7 becomes 17 and 95 becomes 15.
                    if (onlyLists) pick = 10 + pick % 90;
                    if (onlyScores) pick = pick % 10;
                    if (pick >= 10) {
                        int kind = period == "today"  ? 0
                                   : period == "week" ? 1
                                   : period == "all"  ? 2
                                                      : pick % 3;
                        auto path = std::string("/api/getphone/") + lists[kind] +
                                    "?appid=10001&type=1&oldscore=500&time=0";
                        timed(listStats[c], "list", [&] { return client.Get(path); });
                        continue;
                    }
                    // A second draw, made only when recordings are wanted; without --replays the
                    // sequence of the other requests is not shifted.
                    bool withReplay = replayPercent > 0 && static_cast<int>(random() % 100) < replayPercent;
                    // Names of their own, so that every acknowledged score can be looked for.
                    std::string name = "c" + std::to_string(c) + "n" + std::to_string(n);
                    // The recorded game plays to 73.
                    std::string score = withReplay ? "73" : std::to_string(random() % 100000);
                    // The score and its recording go out with the same query, so both name the
                    // same player and score.
                    auto query = "appid=10001&username=" + name + "&score=" + score;
                    auto answer = timed(scoreStats[c], "score", [&] {
                        return client.Get("/api/getphone/sendscore.php?" + query +
                                          "&platform=android&devicename=Pixel&phone=0&telco=Wifi&"
                                          "resolution=1080x1920&type=1");
                    });
                    // Only names the server answered "ok" for are written, so the list holds just
                    // what it has promised to keep.
                    if (answer && *answer == "ok" && acked.is_open()) {
                        std::lock_guard lock(written);
                        acked << name << '\n';
                    }
                    // A recording follows only a score that was accepted; after a failed one there
                    // is nothing to send it for.
                    if (answer && withReplay) {
                        // The recording was packed once at the start, and the header tells the
                        // server to unpack it.
                        httplib::Headers headers{{"Content-Encoding", "gzip"}};
                        if (timed(replayStats[c], "replay", [&] {
                                return client.Post("/api/v2/replays?" + query, headers, replay, "text/plain");
                            }))
                            ++replaysQueued;
                    }
                }
            });
        // The time runs until the last worker is joined, so requests that finish after the flag
        // falls are matched by the time they took.
        auto started = Steady::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        running = false;
        for (auto& t : workers)
            t.join();
        double elapsed = std::chrono::duration<double>(Steady::now() - started).count();
        long errors = 0;
        for (auto* group : {&listStats, &scoreStats, &replayStats})
            for (auto& s : *group)
                errors += s.errors;
        report(name, hello ? "hello" : "lists", clients, elapsed, listStats);
        report(name, "scores", clients, elapsed, scoreStats);
        report(name, "recorded games", clients, elapsed, replayStats);
        // Flushed at once, so that results show between the runs even when stdout is a file or a
        // pipe.
        std::fflush(stdout);
        return errors;
    };
    long errors = 0;
    // One server after the other, so the two do not compete for the processor.
    if (hello) {
        errors += measure(port, "hello, this server's HTTP layer");
        errors += measure(barePort, "hello, bare cpp-httplib");
    } else {
        const char* name = !url.empty()                   ? "server at --url"
                           : db.rfind("postgres", 0) == 0 ? "store postgresql"
                                                          : "store sqlite";
        auto loadStarted = Steady::now();
        errors += measure(port, name);
        if (verifiers) {
            // Taken right after the load ends, to tell games checked under load from those checked
            // in the quiet afterwards.
            int during = verifiers->finished();
            // The rest of the queue, given at most two minutes.
            auto deadline = Steady::now() + std::chrono::minutes(2);
            // Games the verifier could not check stay in the queue and never count as finished, so
            // without the deadline this could wait for ever.
            while (verifiers->finished() < replaysQueued && Steady::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            double total = std::chrono::duration<double>(Steady::now() - loadStarted).count();
            std::printf("verify queue, %d workers: %ld recorded games queued, %d checked during the load, "
                        "all %d checked %.1f s after it began: %.1f games/s\n",
                        verifyWorkers, replaysQueued.load(), during, verifiers->finished(), total,
                        verifiers->finished() / total);
        }
    }
    // Times the stop together with the join, while the slow crowd is still connected: the server
    // must end without waiting for them.
    auto stopping = Steady::now();
    if (server) server->stop();
    if (helloServer) helloServer->stop();
    // With --url there is no serving thread to join.
    if (serving.joinable()) serving.join();
    double stopMs = std::chrono::duration<double, std::milli>(Steady::now() - stopping).count();
    // Outside the timed part, as the destructor waits for the verifier jobs still running.
    verifiers.reset();
    if (hello) {
        // The stop makes listen_after_bind return, without which the join would not end.
        bare.stop();
        bareServing.join();
    }
    if (crowd)
        std::printf(
            "with %d idle and %d dripping connections (reopened %ld times as the server let them go): "
            "stopped in %.0f ms\n",
            idle, dripping, crowd->reopened(), stopMs);
    // Only now are the slow connections closed, after the count has been read and the stop
    // measured.
    crowd.reset();
    if (quiet) std::freopen("/dev/tty", "w", stderr);
    return errors == 0 ? 0 : 1;
}
