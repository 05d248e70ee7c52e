/*
 * Joins the score store to the HTTP layer. The constructor registers the calendar with the store,
 * builds the CORS hooks and the route table, hands them to the HTTP server and starts the upkeep
 * thread. The handlers that use the store parse and check the query first and run inside guarded,
 * which turns an unavailable store into a 503. The rate limit's map is used under rateMutex_, and
 * the destructor ends the upkeep thread through upkeepStopping_.
 */
#include "Server.h"

#include "Calendar.h"
#include "HttpServer.h"
#include "Protocol.h"
#include "Replays.h"
#include "WebFilesRoute.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace zserver {

namespace {

constexpr int listLength = 100;

// FNV-1a: enough to tell one list from the next; not a security measure.
std::string etagOf(const std::string& body) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : body) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Two quotes, 16 hex digits and the closing zero take 19 bytes. The quotes belong to the
    // entity tag itself.
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

// The header may list several tags or mark one as weak with W/ in front; a search for the quoted
// tag finds it in each of these forms, and the quotes keep it from matching part of a longer tag.
bool matchesEtag(const std::string& ifNoneMatch, const std::string& etag) {
    if (ifNoneMatch.find('*') != std::string::npos) return true;
    return ifNoneMatch.find(etag) != std::string::npos;
}

using http::Request;
using http::Response;

// A store's message without the line ends PostgreSQL puts after it.
std::string trimmed(std::string why) {
    while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
        why.pop_back();
    return why;
}

// A store that cannot keep what it is given says so with a 503, which the game treats as "try
// again later"; the reason goes in the log.
template <class Work> Response guarded(Work&& work) {
    // StoreUnavailable alone is caught: any other StoreError passes through to the caller, since
    // trying again later would not help it.
    try {
        return work();
    } catch (const StoreUnavailable& e) {
        std::fprintf(stderr, "zandrix-server: %s\n", trimmed(e.what()).c_str());
        auto r = Response::text(503, "store unavailable, try again later");
        r.set("Retry-After", "5");
        return r;
    }
}

} // namespace

std::int64_t systemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ScoreServer::ScoreServer(const Options& options, std::shared_ptr<ScoreStore> store, std::string adSecretKey,
                         Clock clock, std::vector<http::Route> extra)
    : options_(options), store_(std::move(store)), adSecretKey_(std::move(adSecretKey)),
      clock_(std::move(clock)), ads_(options.adsConfig) {
    // A store that fails here does not keep the server from starting; the upkeep thread makes the
    // same call again on its first pass.
    try {
        store_->useCalendar(options_.utcOffsetMinutes, clock_());
    } catch (const StoreError& e) {
        // The lists still answer, counting their periods' rows.
        std::fprintf(stderr, "zandrix-server: the lists' counts for this calendar are not kept: %s\n",
                     e.what());
    }
    http::ServerSetup setup;
    setup.host = options_.host;
    setup.port = options_.port;
    setup.threads = options_.threads;
    setup.limits.maxConnections = options_.maxConnections;
    setup.limits.maxConnectionsPerAddress = options_.maxConnectionsPerAddress;
    setup.limits.readTimeoutSeconds = options_.readTimeoutSeconds;
    setup.limits.requestSeconds = options_.requestTimeoutSeconds;
    for (const auto& cidr : options_.trustedProxies)
        if (auto range = http::AddressRange::parse(cidr)) setup.trustedProxies.push_back(*range);
    // Gives the request's Origin back only when it equals an entry of allowOrigins character for
    // character, so scheme and port count too. Both hooks below rely on it.
    auto allowed = [this](const Request& req) -> std::optional<std::string> {
        auto origin = req.header("Origin");
        if (!origin || origin->empty() ||
            std::find(options_.allowOrigins.begin(), options_.allowOrigins.end(), *origin) ==
                options_.allowOrigins.end())
            return std::nullopt;
        return origin;
    };
    // Answers a browser's preflight from an allowed origin with a 204; for any other request it
    // returns nothing, which leaves the request to the routes.
    setup.before = [allowed](const Request& req) -> std::optional<Response> {
        if (req.method != "OPTIONS" || !allowed(req)) return std::nullopt;
        Response r;
        r.status = 204;
        r.set("Access-Control-Allow-Methods", "GET");
        // Browsers do not let a page send If-None-Match to another origin unless it is named here,
        // and the lists' 304 answers depend on it.
        r.set("Access-Control-Allow-Headers", "If-None-Match");
        r.set("Access-Control-Max-Age", "86400");
        return r;
    };
    setup.after = [allowed](const Request& req, Response& res) {
        auto origin = allowed(req);
        if (!origin) return;
        res.set("Access-Control-Allow-Origin", *origin);
        // Scripts can read only a few reply headers across origins; unnamed, the ETag would be
        // hidden from them.
        res.set("Access-Control-Expose-Headers", "ETag");
        res.set("Vary", "Origin");
    };
    auto router = routes();
    for (auto& route : extra)
        router.add(std::move(route));
    http_ = std::make_unique<http::HttpServer>(std::move(setup), std::move(router));
    // Started last, because an exception thrown after it would destroy a thread still joinable,
    // which terminates the program.
    upkeep_ = std::thread([this] {
        std::unique_lock lock(upkeepMutex_);
        // The counter runs 0 to 59 and wraps, so the first pass prunes and then every sixtieth
        // does.
        for (int minute = 0; !upkeepStopping_; minute = (minute + 1) % 60) {
            // Released during the pass so that the destructor can set the flag while a long prune
            // runs; the prune polls that flag.
            lock.unlock();
            upkeep(minute == 0);
            lock.lock();
            // The predicate is tested before sleeping, so a stop that came during the pass is seen
            // at once instead of a minute later.
            upkeepWake_.wait_for(lock, std::chrono::minutes(1), [this] { return upkeepStopping_.load(); });
        }
    });
}

ScoreServer::~ScoreServer() {
    {
        // Setting the flag under the mutex keeps it from falling between the thread's test of it
        // and its sleep, where the wake-up would be lost.
        std::lock_guard lock(upkeepMutex_);
        upkeepStopping_ = true;
    }
    upkeepWake_.notify_all();
    // The thread uses store_, clock_ and options_, so it must end before the members are
    // destroyed.
    upkeep_.join();
}

// Runs on the upkeep thread, where an escaping exception would end the program; a StoreError is
// therefore logged and the loop goes on.
void ScoreServer::upkeep(bool prune) {
    try {
        store_->useCalendar(options_.utcOffsetMinutes, clock_());
        if (!prune) return;
        auto removed = store_->pruneCounts(clock_(), [this] { return upkeepStopping_.load(); });
        if (removed > 0)
            std::fprintf(stderr, "zandrix-server: pruned %lld day counts that no list reads\n",
                         static_cast<long long>(removed));
    } catch (const StoreError& e) {
        std::fprintf(stderr, "zandrix-server: the lists' counts were not looked after: %s\n",
                     trimmed(e.what()).c_str());
    }
}

int ScoreServer::bind() {
    return http_->bind();
}

void ScoreServer::run() {
    http_->run();
}

void ScoreServer::stop() {
    http_->stop();
}

// Keeps a sliding window of 60 seconds for each key. With a limit of 3 and submissions at 100, 110
// and 120, one at 159 is refused, while at 160 the first has expired (100 <= 160 - 60) and it is
// accepted. A refused attempt is not recorded, so it does not lengthen the wait. A limit of zero
// or less turns the check off.
bool ScoreServer::allowSubmission(const std::string& address) {
    if (options_.submissionsPerMinute <= 0) return true;
    std::int64_t now = clock_();
    auto key = http::addressKey(address);
    // Servers sharing a database share its limit; a store of one server leaves it to us.
    if (auto shared = store_->allowSubmission(key, now, options_.submissionsPerMinute)) return *shared;
    std::lock_guard lock(rateMutex_);
    auto expired = [&](std::int64_t t) { return t <= now - 60; };
    // back() needs a deque that is not empty, and each one left in the map holds a time: the limit
    // is at least 1 here, so a refusal leaves times in place and an acceptance adds one.
    if (now - lastPrune_ >= 60) {
        // Addresses that have been quiet for a minute are forgotten.
        std::erase_if(recentSubmissions_, [&](const auto& entry) { return expired(entry.second.back()); });
        lastPrune_ = now;
    }
    auto& times = recentSubmissions_[key];
    while (!times.empty() && expired(times.front()))
        times.pop_front();
    if (times.size() >= static_cast<std::size_t>(options_.submissionsPerMinute)) return false;
    times.push_back(now);
    return true;
}

http::Router ScoreServer::routes() {
    http::Router router;
    // Handlers outlive this function, so they capture this helper by value.
    auto answer = [](int status, std::string body) { return Response::text(status, std::move(body)); };

    router.add({.method = "GET",
                .path = "/api/getphone/sendscore.php",
                .handler =
                    [this, answer](const Request& req) {
                        return guarded([&] {
                            auto parsed = parseSubmission(parseQuery(req.target), options_.appIds);
                            if (parsed.refusal == Refusal::wrongApp) return answer(403, "unknown appid");
                            // Placed between the checks on purpose of counting: an unknown app
                            // uses up none of the address's allowance, while a refused name or
                            // score does.
                            if (!allowSubmission(req.clientAddress)) {
                                auto r = answer(429, "too many scores, try again in a minute");
                                r.set("Retry-After", "60");
                                return r;
                            }
                            if (parsed.refusal == Refusal::badName) return answer(400, "name refused");
                            if (parsed.refusal == Refusal::badScore) return answer(400, "score refused");
                            // queueReplay later looks for a score with the same address, so it has
                            // to be stored with the score.
                            parsed.submission.address = req.clientAddress;
                            store_->addScore(parsed.submission, clock_());
                            return answer(200, "ok");
                        });
                    },
                .writes = true});

    // The recorded game of a score; the layer unpacks the gzip body within the recording's bound.
    router.add({.method = "POST",
                .path = "/api/v2/replays",
                .handler =
                    [this, answer](const Request& req) {
                        return guarded([&] {
                            auto upload = readReplayUpload(parseQuery(req.target),
                                                           req.header("Content-Encoding").value_or(""),
                                                           req.body, options_.appIds, true);
                            if (auto* refused = std::get_if<ReplayRefusal>(&upload))
                                return answer(refused->status, refused->reason);
                            const auto& u = std::get<ReplayUpload>(upload);
                            // The result is not needed: a recording that matches no score is still
                            // kept for a while, and the sender gets 202 either way.
                            store_->queueReplay(u.appId, u.name, u.score, req.clientAddress, u.text,
                                                clock_());
                            return answer(202, "queued");
                        });
                    },
                .bodyLimit = maxReplayWireBytes,
                .unpackedLimit = maxReplayBytes,
                .writes = true});
    enum class Period { today, week, allTime };
    // Builds the handler for one period; the period is copied into it, so the three list routes
    // share this code and differ only in where the list begins.
    auto list = [this, answer](Period period) {
        return [this, period, answer](const Request& req) {
            return guarded([&] {
                auto query = parseQuery(req.target);
                auto app = parseWholeNumber(param(query, "appid").value_or(""));
                if (!app ||
                    std::find(options_.appIds.begin(), options_.appIds.end(), *app) == options_.appIds.end())
                    return answer(403, "unknown appid");
                // A missing or malformed oldscore counts as 0, so it never fails the request.
                auto oldScore = parseWholeNumber(param(query, "oldscore").value_or("")).value_or(0);
                std::int64_t now = clock_();
                // Day and week begin on the same calendar that useCalendar registered, which lets
                // the store answer from its day counts. The smallest integer is the value
                // countedPeriod takes for all time.
                std::int64_t since = period == Period::today  ? dayStart(now, options_.utcOffsetMinutes)
                                     : period == Period::week ? weekStart(now, options_.utcOffsetMinutes)
                                                              : std::numeric_limits<std::int64_t>::min();
                auto reply = store_->topScores(static_cast<int>(*app), since, oldScore, listLength);
                auto body = writeList(reply, options_.utcOffsetMinutes);
                // The tag comes from the finished body, so a 304 saves the transfer but not the
                // reading and writing of the list.
                auto etag = etagOf(body);
                Response res;
                res.set("ETag", etag);
                // A cache may keep the list but must ask again before each use, which is what
                // brings the If-None-Match below.
                res.set("Cache-Control", "no-cache");
                auto ifNoneMatch = req.header("If-None-Match");
                if (ifNoneMatch && matchesEtag(*ifNoneMatch, etag)) {
                    res.status = 304;
                    return res;
                }
                res.body = std::move(body);
                return res;
            });
        };
    };
    // A base address with or without its closing "/" makes the same request.
    router.add({.method = "GET", .path = "/api/getphone/getscore2.php", .handler = list(Period::today)});
    router.add({.method = "GET", .path = "/api/getphone/getscore3.php", .handler = list(Period::week)});
    router.add({.method = "GET", .path = "/api/getphone/getscore.php", .handler = list(Period::allTime)});

    router.add(
        {.method = "GET", .path = "/adsmanager/getdata", .handler = [this, answer](const Request& req) {
             auto query = parseQuery(req.target);
             // The key is checked before the appid, so a caller without it cannot learn which
             // appids have a configuration.
             if (!sameSecret(param(query, "secret_key").value_or(""), adSecretKey_))
                 return answer(403, "wrong key");
             auto config = ads_.find(param(query, "appid").value_or(""));
             if (!config) return answer(404, "unknown appid");
             Response res;
             // Keeps the configuration, given only for the key, out of caches.
             res.set("Cache-Control", "no-store");
             res.contentType = "application/json";
             res.body = *config;
             return res;
         }});

    // With no webDir set, the route for web files is not added at all.
    if (!options_.webDir.empty()) router.add(webFilesRoute(std::make_shared<WebFiles>(options_.webDir)));
    return router;
}

} // namespace zserver
