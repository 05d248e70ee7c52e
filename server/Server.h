// The HTTP face of the service: the game's score requests, its ad-configuration request, CORS
// for the web build, a rate limit on submissions and one log line per request.
#pragma once

#include "AdConfig.h"
#include "Http.h"
#include "Options.h"
#include "ScoreStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zserver {

namespace http {
class HttpServer;
}

// Seconds since 1970-01-01 UTC; tests set the time by hand.
using Clock = std::function<std::int64_t()>;
std::int64_t systemClock();

class ScoreServer {
  public:
    // Other parts of the service add their routes to `extra` before the server starts.
    ScoreServer(const Options& options, std::shared_ptr<ScoreStore> store, std::string adSecretKey,
                Clock clock = systemClock, std::vector<http::Route> extra = {});
    ~ScoreServer();
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;

    // Binds the listening socket; returns the port, or -1 when the address cannot be taken.
    int bind();
    // Serves until stop(); the requests in flight are finished before it returns.
    void run();
    // May come from any thread, also before run() has begun listening.
    void stop();
    // What the server does on its own now and then (at start, then each minute): its calendar
    // counted again should it have been dropped, and, with `prune` (at start, then hourly), the
    // day counts that no list reads any more removed. Failures are logged; the next pass tries again.
    void upkeep(bool prune);

  private:
    http::Router routes();
    bool allowSubmission(const std::string& address);

    Options options_;
    std::shared_ptr<ScoreStore> store_;
    std::string adSecretKey_;
    Clock clock_;
    AdConfig ads_;
    std::unique_ptr<http::HttpServer> http_;
    std::mutex rateMutex_;
    std::map<std::string, std::deque<std::int64_t>> recentSubmissions_;
    std::int64_t lastPrune_ = 0;
    std::mutex upkeepMutex_;
    std::condition_variable upkeepWake_;
    std::atomic<bool> upkeepStopping_ = false;
    std::thread upkeep_;
};

} // namespace zserver
