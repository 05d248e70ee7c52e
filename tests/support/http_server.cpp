#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace support {

namespace {

// A socket that cannot be had fails the test that needs it, saying why, instead of leaving it to
// wait for answers that never come.
void check(bool ok, int fd, const char* step) {
    if (ok) return;
    std::string why = std::string("test server: ") + step + " failed: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    throw std::runtime_error(why);
}

} // namespace

int loopbackSocket(int& port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    check(fd >= 0, fd, "socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, fd, "bind to 127.0.0.1");
    socklen_t len = sizeof a;
    check(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0, fd, "getsockname");
    port = ntohs(a.sin_port);
    if (backlog >= 0) check(listen(fd, backlog) == 0, fd, "listen");
    return fd;
}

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
