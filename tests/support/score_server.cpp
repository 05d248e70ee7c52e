/*
 * Runs the score server for tests either as a child process or on a thread of this one. The child
 * picks its own port, so its constructor polls the log until the port appears there; the threaded
 * form binds before its thread starts and knows the port at once. Both destructors stop the server
 * and wait for it to end.
 */
#include "score_server.h"

#include "loopback_socket.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace support {

namespace {

// The port the server names in its log once it listens, or -1 while it has not.
int listeningPort(const std::string& logPath) {
    const std::string mark = "listening on 127.0.0.1:";
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line))
        if (auto at = line.find(mark); at != std::string::npos)
            return std::stoi(line.substr(at + mark.size()));
    return -1;
}

} // namespace

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal, which a destructor must
    // not let out.
    std::filesystem::remove_all(path_, ignored);
}

ScoreServerProcess::ScoreServerProcess(ServerProcessSetup setup) {
    std::filesystem::path dir = setup.dir;
    // As a member, this directory is removed only after the destructor's body has stopped the
    // child that writes in it.
    if (dir.empty()) dir = ownDir_.emplace("zandrix-server").path();
    logPath_ = (dir / setup.logName).string();
    const std::string db = (dir / "scores.db").string();
    std::vector<std::string> words = {ZANDRIX_SERVER_BINARY, "--listen", "127.0.0.1:0", "--db", db};
    words.insert(words.end(), setup.arguments.begin(), setup.arguments.end());
    // These pointers lead into the strings of `words`, which must not change from here until the
    // exec.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The child's environment is made here: after fork it only opens, duplicates and execs.
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
        std::string entry = *v;
        bool replaced = false;
        // The "=" makes the whole name match: replacing "PORT" drops "PORT=1" but keeps
        // "PORT_X=2".
        for (const auto& [name, value] : setup.environment)
            replaced = replaced || entry.starts_with(name + "=");
        if (!replaced) variables.push_back(entry);
    }
    for (const auto& [name, value] : setup.environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The server's standard error becomes the log that listeningPort reads.
        dup2(fd, 2);
        execve(ZANDRIX_SERVER_BINARY, argv.data(), envp.data());
        // Reached only when the exec fails; _exit skips the exit handlers and buffered output
        // copied from the parent.
        _exit(127);
    }
    // At most 500 looks 10 ms apart, about five seconds. When they run out, port_ stays -1 but
    // pid_ is kept, so the destructor still stops the child.
    for (int i = 0; i < 500 && port_ <= 0 && pid_ > 0; ++i) {
        port_ = listeningPort(logPath_);
        if (port_ > 0) break;
        // A server that gave up (a bad option, a store it cannot open) is not waited for.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            pid_ = -1;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ScoreServerProcess::~ScoreServerProcess() {
    if (pid_ > 0) stop();
}

int ScoreServerProcess::stop(int signal) {
    int status = 0;
    // After the first stop pid_ is -1, so a second call signals nothing and answers 0.
    if (pid_ <= 0) return status;
    kill(pid_, signal);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

ScoreServerThread::ScoreServerThread(zserver::Options options, std::shared_ptr<zserver::ScoreStore> store,
                                     std::int64_t startTime, std::string adSecretKey)
    : now(startTime) {
    options.host = "127.0.0.1";
    options.port = 0;
    server_ = std::make_unique<zserver::ScoreServer>(options, std::move(store), std::move(adSecretKey),
                                                     [this] { return now.load(); });
    // Binding first lets a failure throw while there is no thread yet to join.
    port_ = server_->bind();
    if (port_ <= 0) throw std::runtime_error("cannot bind a test port");
    thread_ = std::thread([this] { server_->run(); });
}

ScoreServerThread::~ScoreServerThread() {
    server_->stop();
    thread_.join();
}

int closedPort() {
    int port = 0;
    // The negative backlog skips listen.
    close(loopbackSocket(port, -1));
    return port;
}

SilentServer::SilentServer() {
    // Never accepted: the kernel completes the handshake and keeps the request unread.
    fd_ = loopbackSocket(port_, 8);
}

SilentServer::~SilentServer() {
    if (fd_ >= 0) close(fd_);
}

} // namespace support
