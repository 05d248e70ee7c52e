/*
 * Serves one connection at a time on a thread of its own: accept, a single read, then the reply or
 * a silent wait, then close. The request is not parsed. Frames are stepped on the caller's thread,
 * where the reply's callback is expected to set the flag being waited for.
 */
#include "http_server.h"

#include "loopback_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace support {

TinyServer::TinyServer(std::string reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
    fd_ = loopbackSocket(port_, 4);
    thread_ = std::thread([this] {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[2048];
            [[maybe_unused]] auto n = read(c, buf, sizeof buf);
            if (!silent_) [[maybe_unused]]
                auto w = write(c, reply_.data(), reply_.size());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            close(c);
        }
    });
}

TinyServer::~TinyServer() {
    stop_ = true;
    // Wakes a thread blocked in accept, whose failure ends the loop; without it the join could
    // wait for good.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
}

bool stepUntil(engine::Runtime& rt, const bool& done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done && std::chrono::steady_clock::now() < end) {
        rt.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done;
}

} // namespace support
