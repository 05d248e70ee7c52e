#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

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

} // namespace support
