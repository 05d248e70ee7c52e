#include "Server.h"

#include "Calendar.h"
#include "Protocol.h"
#include "WebFilesRoute.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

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
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

bool matchesEtag(const std::string& ifNoneMatch, const std::string& etag) {
    if (ifNoneMatch.find('*') != std::string::npos) return true;
    return ifNoneMatch.find(etag) != std::string::npos;
}

void answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
}

thread_local std::chrono::steady_clock::time_point requestStart;

} // namespace

std::int64_t systemClock() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ScoreServer::ScoreServer(const Options& options, std::shared_ptr<ScoreStore> store, std::string adSecretKey,
                         Clock clock)
    : options_(options), store_(std::move(store)), adSecretKey_(std::move(adSecretKey)),
      clock_(std::move(clock)), ads_(options.adsConfig), http_(std::make_unique<httplib::Server>()) {
    routes();
}

ScoreServer::~ScoreServer() = default;

int ScoreServer::bind() {
    if (options_.port == 0) return http_->bind_to_any_port(options_.host);
    return http_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
}

void ScoreServer::run() {
    started_ = true;
    if (!stopRequested_) http_->listen_after_bind();
    finished_ = true;
}

void ScoreServer::stop() {
    if (stopRequested_.exchange(true) || !started_) return;
    // httplib ignores a stop that comes before its loop runs.
    while (!http_->is_running() && !finished_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!finished_) http_->stop();
}

bool ScoreServer::allowSubmission(const std::string& address) {
    if (options_.submissionsPerMinute <= 0) return true;
    std::int64_t now = clock_();
    std::lock_guard lock(rateMutex_);
    auto expired = [&](std::int64_t t) { return t <= now - 60; };
    if (now - lastPrune_ >= 60) {
        // Addresses that have been quiet for a minute are forgotten.
        std::erase_if(recentSubmissions_, [&](const auto& entry) { return expired(entry.second.back()); });
        lastPrune_ = now;
    }
    auto& times = recentSubmissions_[address];
    while (!times.empty() && expired(times.front()))
        times.pop_front();
    if (times.size() >= static_cast<std::size_t>(options_.submissionsPerMinute)) return false;
    times.push_back(now);
    return true;
}

void ScoreServer::routes() {
    auto& http = *http_;
    auto pool = options_.threads;
    // httplib owns the queue it is handed.
    http.new_task_queue = [pool] { return new httplib::ThreadPool(static_cast<std::size_t>(pool)); };
    // Headers and body leave in separate writes; with Nagle on, each reply would wait for the
    // client's delayed acknowledgement.
    http.set_tcp_nodelay(true);
    // httplib's listen queue holds only 5: clients that keep their connection rarely queue there.
    http.set_keep_alive_max_count(100);

    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        requestStart = std::chrono::steady_clock::now();
        auto origin = req.get_header_value("Origin");
        if (!origin.empty() && std::find(options_.allowOrigins.begin(), options_.allowOrigins.end(),
                                         origin) != options_.allowOrigins.end()) {
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Access-Control-Expose-Headers", "ETag");
            res.set_header("Vary", "Origin");
            if (req.method == "OPTIONS") {
                res.set_header("Access-Control-Allow-Methods", "GET");
                res.set_header("Access-Control-Allow-Headers", "If-None-Match");
                res.set_header("Access-Control-Max-Age", "86400");
                res.status = 204;
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The path only: the ad request's query holds the access key.
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart)
                      .count();
        std::fprintf(stderr, "%s %s %d %.1f ms\n", req.method.c_str(), req.path.c_str(), res.status, ms);
    });

    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zandrix-server: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "zandrix-server: unknown error\n");
        }
        answer(res, 500, "error");
    });

    http.Get(R"(/+api/getphone/sendscore\.php)", [this](const httplib::Request& req, httplib::Response& res) {
        auto parsed = parseSubmission(parseQuery(req.target), options_.appIds);
        if (parsed.refusal == Refusal::wrongApp) return answer(res, 403, "unknown appid");
        if (!allowSubmission(req.remote_addr)) {
            res.set_header("Retry-After", "60");
            return answer(res, 429, "too many scores, try again in a minute");
        }
        if (parsed.refusal == Refusal::badName) return answer(res, 400, "name refused");
        if (parsed.refusal == Refusal::badScore) return answer(res, 400, "score refused");
        store_->addScore(parsed.submission, clock_());
        answer(res, 200, "ok");
    });

    enum class Period { today, week, allTime };
    auto list = [this](Period period) {
        return [this, period](const httplib::Request& req, httplib::Response& res) {
            auto query = parseQuery(req.target);
            auto app = parseWholeNumber(param(query, "appid").value_or(""));
            if (!app ||
                std::find(options_.appIds.begin(), options_.appIds.end(), *app) == options_.appIds.end())
                return answer(res, 403, "unknown appid");
            auto oldScore = parseWholeNumber(param(query, "oldscore").value_or("")).value_or(0);
            std::int64_t now = clock_();
            std::int64_t since = period == Period::today  ? dayStart(now, options_.utcOffsetMinutes)
                                 : period == Period::week ? weekStart(now, options_.utcOffsetMinutes)
                                                          : std::numeric_limits<std::int64_t>::min();
            auto reply = store_->topScores(static_cast<int>(*app), since, oldScore, listLength);
            auto body = writeList(reply, options_.utcOffsetMinutes);
            auto etag = etagOf(body);
            res.set_header("ETag", etag);
            res.set_header("Cache-Control", "no-cache");
            if (req.has_header("If-None-Match") && matchesEtag(req.get_header_value("If-None-Match"), etag)) {
                res.status = 304;
                return;
            }
            answer(res, 200, body);
        };
    };
    // A base address with or without its closing "/" makes the same request.
    http.Get(R"(/+api/getphone/getscore2\.php)", list(Period::today));
    http.Get(R"(/+api/getphone/getscore3\.php)", list(Period::week));
    http.Get(R"(/+api/getphone/getscore\.php)", list(Period::allTime));

    http.Get(R"(/+adsmanager/+getdata)", [this](const httplib::Request& req, httplib::Response& res) {
        auto query = parseQuery(req.target);
        if (!sameSecret(param(query, "secret_key").value_or(""), adSecretKey_))
            return answer(res, 403, "wrong key");
        auto config = ads_.find(param(query, "appid").value_or(""));
        if (!config) return answer(res, 404, "unknown appid");
        res.set_header("Cache-Control", "no-store");
        res.status = 200;
        res.set_content(*config, "application/json");
    });

    if (!options_.webDir.empty()) addWebFilesRoute(http, std::make_shared<WebFiles>(options_.webDir));
}

} // namespace zserver
