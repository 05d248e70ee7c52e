// A tiny HTTP server on 127.0.0.1 for tests and benchmarks that need a real socket.
#pragma once

#include <Runtime.h>

#include <atomic>
#include <string>
#include <thread>

namespace support {

// Answers each connection with the given reply, byte for byte (so tests can send replies no
// well-behaved server would), or holds it open without a word when silent. Throws when it cannot
// listen on 127.0.0.1.
class TinyServer {
  public:
    TinyServer(std::string reply, bool silent);
    ~TinyServer();
    TinyServer(const TinyServer&) = delete;
    TinyServer& operator=(const TinyServer&) = delete;
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    std::string reply_;
    bool silent_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Steps frames, in real time, until done is set or ms have passed; answers whether it was set.
bool stepUntil(engine::Runtime& rt, const bool& done, int ms);

} // namespace support
