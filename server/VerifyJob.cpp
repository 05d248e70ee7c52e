/*
 * Runs a verifier program on one recording in a child process and turns its exit status and first
 * line of output into a Verdict. verifyRecording puts the recording in a fresh temporary folder
 * and forks; the child goes through runChild, which sets its limits and then becomes the verifier.
 * The parent reads the pipe until it ends or the wall time is up, reaps the child, removes the
 * folder and passes what it gathered to judge. Strings for the child are built before the fork,
 * because nothing may be allocated after it.
 */
#include "VerifyJob.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through the macro tested below; either
// one leaves out the address space limit in runChild.
#define ZANDRIX_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZANDRIX_UNDER_ASAN 1
#endif

namespace zserver {

namespace {

// Checked before an append of up to 512 bytes, so the text can end somewhat longer: 4095 bytes
// plus a full read make 4607. Later output is still read but dropped, so the child never blocks on
// a full pipe.
constexpr std::size_t kMaxOutput = 4096;

// Soft and hard limit are the same, so the verifier has no room to raise its own.
void limit(int resource, rlim_t value) {
    rlimit r{value, value};
    setrlimit(resource, &r);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void runChild(const char* verifier, const char* file, const char* work, char* tmpEnv,
                           char* resourcesEnv, int out, const VerifyLimits& limits) {
    // A network of its own with no interface: nothing to connect to. Refused where the system
    // allows no namespace; the verifier itself opens no connection either way.
    if (unshare(CLONE_NEWNET) != 0) unshare(CLONE_NEWUSER | CLONE_NEWNET);
    // With equal soft and hard limits the kernel may end the process by SIGKILL instead of
    // SIGXCPU, which is why judge takes both for CPU time.
    limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpuSeconds));
#ifndef ZANDRIX_UNDER_ASAN
    // The address sanitizer reserves terabytes of address space; its builds go by the wall time.
    limit(RLIMIT_AS, static_cast<rlim_t>(limits.memoryBytes));
#endif
    // 1 MiB for each file written; the answer goes through a pipe, which this limit does not
    // touch.
    limit(RLIMIT_FSIZE, rlim_t{1} << 20);
    limit(RLIMIT_NOFILE, 64);
    limit(RLIMIT_CORE, 0);
    dup2(out, STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
    }
    // _exit, not exit: the server's atexit handlers and copied stdio buffers must not run a second
    // time in the child.
    if (chdir(work) != 0) _exit(126);
    // The whole environment of the verifier; nothing else of the server's is passed on.
    // resourcesEnv stands last because it may be null, which then simply ends the list one place
    // earlier.
    char* const env[] = {tmpEnv, const_cast<char*>("SDL_VIDEODRIVER=dummy"),
                         const_cast<char*>("SDL_AUDIODRIVER=dummy"), resourcesEnv, nullptr};
    char* const argv[] = {const_cast<char*>(verifier), const_cast<char*>(file), nullptr};
    execve(verifier, argv, env);
    _exit(127);
}

// The order of the cases matters: a child killed for its wall time also shows SIGKILL, so overTime
// is asked first.
Verdict judge(int status, const std::string& output, std::int64_t claimedScore, bool overTime) {
    Verdict v;
    std::string line = output.substr(0, output.find('\n'));
    if (overTime) {
        v.reason = "over its time";
    } else if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        v.reason = sig == SIGXCPU || sig == SIGKILL
                       ? "over its CPU time"
                       : "stopped by signal " + std::to_string(sig) + " (its memory?)";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) >= 2) {
        // 2: the verifier's own "cannot verify here"; 126 and 127: it never started.
        v.cannotVerify = true;
        v.reason = WIFEXITED(status) && WEXITSTATUS(status) == 2 && !line.empty()
                       ? line
                       : "the verifier could not run (exit " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    } else if (WEXITSTATUS(status) == 1) {
        v.reason = line.empty() ? "refused" : line;
    } else {
        long long score = 0, cleared = 0, frames = 0;
        if (std::sscanf(line.c_str(), "score %lld cleared %lld frames %lld", &score, &cleared, &frames) !=
            3) {
            v.cannotVerify = true;
            v.reason = "the verifier said nothing to read";
            return v;
        }
        v.score = score;
        v.cleared = cleared;
        v.frames = frames;
        // Only exit 0 with the claimed score verifies: "score 73 cleared 5 frames 900" passes a
        // claim of 73 and refuses 74. The other two numbers are handed on unchecked.
        v.verified = score == claimedScore;
        if (!v.verified)
            v.reason = "the recording plays to score " + std::to_string(score) + ", not " +
                       std::to_string(claimedScore);
    }
    return v;
}

Verdict noRoom() {
    Verdict v;
    v.cannotVerify = true;
    v.reason = "no room for the job";
    return v;
}

} // namespace

Verdict verifyRecording(const std::string& verifier, const std::string& recording, std::int64_t claimedScore,
                        const VerifyLimits& limits) {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "zandrix-job-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return noRoom();
    fs::path dir = pattern, work = dir / "work", file = dir / "game.replay";
    std::error_code ec;
    fs::create_directory(work, ec);
    {
        std::ofstream f(file, std::ios::binary);
        f << recording;
        if (!f) {
            fs::remove_all(dir, ec);
            return noRoom();
        }
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        fs::remove_all(dir, ec);
        return noRoom();
    }
    // Made before the fork: the child of a threaded server may only make async-signal-safe calls.
    std::string tmpEnv = "TMPDIR=" + work.string();
    const char* resources = std::getenv("ZANDRIX_RES_DIR");
    std::string resourcesEnv = resources && *resources ? std::string("ZANDRIX_RES_DIR=") + resources : "";
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        runChild(verifier.c_str(), file.c_str(), work.c_str(), tmpEnv.data(),
                 resourcesEnv.empty() ? nullptr : resourcesEnv.data(), pipeFds[1], limits);
    }
    // While the parent held this end open, read would never report the end of the output.
    close(pipeFds[1]);
    std::string output;
    bool overTime = false;
    if (pid > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.wallSeconds);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                overTime = true;
                kill(pid, SIGKILL);
                break;
            }
            pollfd p{pipeFds[0], POLLIN, 0};
            int ready = poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            // On a timeout the loop goes round once more and finds no time left, which is where
            // the child is killed.
            if (ready <= 0) continue;
            char buffer[512];
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            if (output.size() < kMaxOutput) output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(pipeFds[0]);
    int status = 0;
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    // Only after waitpid, when the verifier no longer uses the folder.
    fs::remove_all(dir, ec);
    if (pid < 0) return noRoom();
    return judge(status, output, claimedScore, overTime);
}

} // namespace zserver
