#include "score_server.h"

#include <Headless.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace support {

namespace {

// A socket bound to a free port of 127.0.0.1; the port is written to `port`.
int boundSocket(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

ScoreServerProcess::ScoreServerProcess() {
    dir_ = engine::makeTempDir("zandrix-server");
    logPath_ = dir_ + "/server.log";
    const std::string db = dir_ + "/scores.db";
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        execl(ZANDRIX_SERVER_BINARY, ZANDRIX_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", db.c_str(),
              "--rate-limit", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The server names its port once it listens.
    const std::string mark = "listening on 127.0.0.1:";
    for (int i = 0; i < 500 && port_ <= 0 && pid_ > 0; ++i) {
        std::ifstream in(logPath_);
        std::string line;
        while (std::getline(in, line))
            if (auto at = line.find(mark); at != std::string::npos)
                port_ = std::stoi(line.substr(at + mark.size()));
        if (port_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ScoreServerProcess::~ScoreServerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

int closedPort() {
    int port = 0;
    int fd = boundSocket(port);
    if (fd >= 0) close(fd);
    return port;
}

SilentServer::SilentServer() {
    fd_ = boundSocket(port_);
    // Never accepted: the kernel completes the handshake and keeps the request unread.
    if (fd_ >= 0) listen(fd_, 8);
}

SilentServer::~SilentServer() {
    if (fd_ >= 0) close(fd_);
}

} // namespace support
