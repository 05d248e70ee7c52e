// Launch to the first frame presented, as a player starts the game: a new process with a fresh
// documents directory, so the consent screen comes first, or with the policy accepted, so the
// loading screen does. Headless, and in a window where DISPLAY names an X server (Xvfb will do). This program
// reads the monotonic clock just before the process starts; the game reads it as its first frame is presented
// (ZANDRIX_START_TIME=1).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Launch {
    bool ok = false;
    double firstFrameS = 0; // launch to the first frame presented
    double exitS = 0;       // launch to the process's end
    std::string error;
};

Launch launch(bool window, bool returning) {
    Launch out;
    std::string dir = (fs::temp_directory_path() / "zandrix-launch-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        out.error = "no temporary directory";
        return out;
    }
    if (returning) {
        if (FILE* f = std::fopen((dir + "/policy.sys").c_str(), "w")) {
            std::fputs(R"({"isAcceptPolicy":true})", f);
            std::fclose(f);
        }
    }
    // ZANDRIX_BINARY: another build of the game to time, e.g. an older one beside this one.
    const char* other = std::getenv("ZANDRIX_BINARY");
    std::string binary = other && *other ? other : std::string(ZANDRIX_RES_DIR) + "/zandrix";
    std::vector<std::string> args = {binary, "--data-dir", dir, "--frames", "2", "--no-audio"};
    if (!window) args.push_back("--headless");
    std::vector<std::string> env = {"ZANDRIX_START_TIME=1", "SDL_AUDIODRIVER=dummy"};
    if (!window) env.push_back("SDL_VIDEODRIVER=dummy");
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZANDRIX_START_TIME=", 19) != 0 &&
            std::strncmp(*e, "SDL_AUDIODRIVER=", 16) != 0 &&
            (window || std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0))
            env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        out.error = "no pipe";
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    auto start = std::chrono::steady_clock::now();
    int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    if (spawned == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        out.exitS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const char* mark = "first frame presented at ";
        if (auto at = text.find(mark);
            at != std::string::npos && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            double presented = std::strtod(text.c_str() + at + std::strlen(mark), nullptr);
            out.firstFrameS = presented - std::chrono::duration<double>(start.time_since_epoch()).count();
            out.ok = true;
        } else {
            out.error = "the game did not report its first frame: " + text;
        }
    } else {
        out.error = "cannot start " + binary + ": " + std::strerror(spawned);
    }
    close(pipeFds[0]);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return out;
}

// Arguments: window (0 headless, 1 a window), returning (0 a first start, 1 the policy accepted).
void BM_LaunchToFirstFrame(benchmark::State& state) {
    const bool window = state.range(0) != 0, returning = state.range(1) != 0;
    if (window && !std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY: start an X server (Xvfb) to time a window");
        return;
    }
    double exitTotal = 0, fastest = 1e9, slowest = 0;
    for (auto _ : state) {
        Launch l = launch(window, returning);
        if (!l.ok) {
            state.SkipWithError(l.error.c_str());
            break;
        }
        state.SetIterationTime(l.firstFrameS);
        exitTotal += l.exitS;
        fastest = std::min(fastest, l.firstFrameS);
        slowest = std::max(slowest, l.firstFrameS);
    }
    if (slowest > 0) {
        state.counters["fastest_ms"] = 1000 * fastest;
        state.counters["slowest_ms"] = 1000 * slowest;
        state.counters["exit_ms"] = 1000 * exitTotal / static_cast<double>(state.iterations());
    }
}

BENCHMARK(BM_LaunchToFirstFrame)
    ->ArgNames({"window", "returning"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
