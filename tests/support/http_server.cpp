#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace support {

TinyServer::TinyServer(std::string reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 4);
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
