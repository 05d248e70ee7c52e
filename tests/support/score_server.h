// zandrix-server as a child process on 127.0.0.1, for end-to-end tests of the game against the
// real score service: a free port, a database in a fresh temporary directory, its log in a file.
#pragma once

#include <string>
#include <sys/types.h>

namespace support {

class ScoreServerProcess {
  public:
    ScoreServerProcess();
    // Stops the server with SIGTERM (it finishes what it is answering) and waits for it.
    ~ScoreServerProcess();
    ScoreServerProcess(const ScoreServerProcess&) = delete;
    ScoreServerProcess& operator=(const ScoreServerProcess&) = delete;

    // Whether it came up and named its port.
    bool isRunning() const { return port_ > 0; }
    int port() const { return port_; }
    // The base address the game is configured with.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::string& log() const { return logPath_; }

  private:
    pid_t pid_ = -1;
    int port_ = -1;
    std::string dir_, logPath_;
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
