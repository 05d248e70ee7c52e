/*
 * Drives one IPv4 socket with poll ahead of each transfer. Sending, reading and waiting for a
 * close each fix a deadline once and give every poll only what remains, so many small pieces
 * cannot stretch the wait. A descriptor of -1 means no connection, which the constructor leaves on
 * failure and the other methods check.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace zserver::test {

namespace {

using Steady = std::chrono::steady_clock;

int millisecondsLeft(Steady::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    // Never negative, since poll takes a negative time-out as waiting forever.
    return left > 0 ? static_cast<int>(left) : 0;
}

Steady::time_point after(double seconds) {
    return Steady::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

} // namespace

RawClient::RawClient(int port, const std::string& from) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // The port stays zero, so the system picks a free one; binding before connect is what sets the
    // source address.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<unsigned short>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    if (fd_ >= 0) close(fd_);
}

RawClient::RawClient(RawClient&& other) noexcept : fd_(other.fd_) {
    // Leaves the source without a descriptor, so its destructor does not close the one moved here.
    other.fd_ = -1;
}

bool RawClient::send(std::string_view bytes, double seconds) {
    auto deadline = after(seconds);
    while (!bytes.empty() && fd_ >= 0) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, millisecondsLeft(deadline)) <= 0) return false;
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. MSG_DONTWAIT keeps
        // a large send from blocking past the deadline once poll has found some room.
        auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return fd_ >= 0;
}

std::string RawClient::read(double seconds, std::string_view until, int times) {
    std::string got;
    auto deadline = after(seconds);
    // Searches all the text so far each time, so a marker split between two pieces is still found.
    auto seen = [&] {
        if (until.empty()) return false;
        int n = 0;
        for (auto at = got.find(until); at != std::string::npos; at = got.find(until, at + until.size()))
            ++n;
        return n >= times;
    };
    while (fd_ >= 0 && !seen()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, millisecondsLeft(deadline)) <= 0) break;
        char piece[16384];
        auto n = ::recv(fd_, piece, sizeof piece, 0);
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
    }
    return got;
}

// Takes nothing from the socket, so a later read still gets the bytes.
bool RawClient::answered(double seconds) {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&p, 1, static_cast<int>(seconds * 1000)) > 0;
}

bool RawClient::closedWithin(double seconds) {
    auto deadline = after(seconds);
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, millisecondsLeft(deadline)) <= 0) return false;
        char piece[16384];
        auto n = ::recv(fd_, piece, sizeof piece, 0);
        // Zero is an orderly close, and a reset counts as closed too; an interrupted call is tried
        // again.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return true;
}

std::vector<int> statusesOf(const std::string& answers) {
    std::vector<int> out;
    // The prefix is nine characters long, so "HTTP/1.1 200 OK" gives 200 from the three that
    // follow.
    for (auto at = answers.find("HTTP/1.1 "); at != std::string::npos; at = answers.find("HTTP/1.1 ", at + 1))
        out.push_back(std::stoi(answers.substr(at + 9, 3)));
    return out;
}

} // namespace zserver::test
