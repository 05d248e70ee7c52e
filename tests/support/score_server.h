// Score servers for tests, on a free port of 127.0.0.1: zandrix-server as a child process, as it
// runs for real, or its service on threads of the test with the clock set by hand; and the peers
// that fail a client (one that never answers, a port nobody listens on). Also builds into the
// server's own tests, so it leans on the server and the system only, not on the game.
#pragma once

#include "Options.h"
#include "ScoreStore.h"
#include "Server.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace support {

// A fresh directory below the system's temporary one; it goes, with all it holds, with this.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "zandrix-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// What the child is started with besides `--listen 127.0.0.1:0 --db DIR/scores.db`.
struct ServerProcessSetup {
    std::vector<std::string> arguments{};
    // Set in the child only, such as ZANDRIX_AD_SECRET_KEY.
    std::vector<std::pair<std::string, std::string>> environment{};
    // Holds the database and the log; a fresh temporary directory, removed after, when empty.
    std::filesystem::path dir{};
    std::string logName = "server.log";
};

class ScoreServerProcess {
  public:
    explicit ScoreServerProcess(ServerProcessSetup setup = {});
    // Stops the server with SIGTERM (it finishes what it is answering) unless stopped already.
    ~ScoreServerProcess();
    ScoreServerProcess(const ScoreServerProcess&) = delete;
    ScoreServerProcess& operator=(const ScoreServerProcess&) = delete;

    // Whether it came up and named its port.
    bool isRunning() const { return port_ > 0; }
    int port() const { return port_; }
    // The base address the game is configured with.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::string& log() const { return logPath_; }
    pid_t pid() const { return pid_; }
    // Sends the signal and waits for the child; answers its wait status.
    int stop(int signal = SIGTERM);

  private:
    std::optional<TempDir> ownDir_;
    std::string logPath_;
    pid_t pid_ = -1;
    int port_ = -1;
};

// The service on threads of this process, so a test can set its clock through `now`.
class ScoreServerThread {
  public:
    // Throws when no port can be bound.
    ScoreServerThread(zserver::Options options, std::shared_ptr<zserver::ScoreStore> store,
                      std::int64_t startTime, std::string adSecretKey = "");
    // Stops it after the requests in flight.
    ~ScoreServerThread();
    ScoreServerThread(const ScoreServerThread&) = delete;
    ScoreServerThread& operator=(const ScoreServerThread&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Seconds since 1970-01-01 UTC, as the service reads its clock.
    std::atomic<std::int64_t> now;

  private:
    std::unique_ptr<zserver::ScoreServer> server_;
    std::thread thread_;
    int port_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago and has nothing listening on it now.
int closedPort();

// Takes connections on 127.0.0.1 and never says a word, for as long as it lives.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace support
