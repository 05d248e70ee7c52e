// Two games on one data directory, killed again and again in the middle of their saves.
#include <Files.h>
#include <Headless.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

pid_t startWriter(const std::string& dir, int seed) {
    pid_t pid = fork();
    if (pid == 0) {
        std::string s = std::to_string(seed);
        execl(ZANDRIX_SAVE_WRITER, ZANDRIX_SAVE_WRITER, dir.c_str(), s.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The best score on disk now; every file that exists must be one whole JSON object. The best
// game of this device's list must never be below the best score.
long long checkFiles(const fs::path& dir) {
    long long best = 0, bestListed = -1;
    for (const char* name : {"setting.sys", "data_game.sys", "scores_local.sys"}) {
        if (!fs::exists(dir / name)) continue;
        auto text = engine::Files::readFile((dir / name).string());
        EXPECT_TRUE(text) << name;
        auto value = nlohmann::json::parse(text.value_or(""), nullptr, false);
        EXPECT_TRUE(value.is_object()) << name << ": " << text.value_or("");
        if (std::string(name) == "data_game.sys" && value.is_object()) best = value.value("HighScore", 0LL);
        if (std::string(name) == "scores_local.sys" && value.is_object()) {
            const auto& scores = value["scores"];
            EXPECT_TRUE(scores.is_array() && !scores.empty() && scores.size() <= 100) << text.value_or("");
            if (scores.is_array() && !scores.empty()) bestListed = scores[0].value("score", -1LL);
        }
    }
    // A new best is kept in the list first, then as the best score.
    if (bestListed >= 0) {
        EXPECT_GE(bestListed, best);
    }
    return best;
}

} // namespace

TEST(KillDuringSaves, EveryFileStaysWholeAndTheBestScoreNeverDrops) {
    fs::path dir = engine::makeTempDir("kill");
    std::mt19937 gen(19);
    pid_t writers[2] = {startWriter(dir, 1), startWriter(dir, 2)};
    long long best = 0;
    int rises = 0;
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        // Each kill waits for a save to land first (a sanitizer build starts its writers slowly),
        // then strikes at a random moment of the saves that follow.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (checkFiles(dir) <= best && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + gen() % 50));
        int victim = round % 2;
        stop(writers[victim]);
        long long now = checkFiles(dir);
        EXPECT_GE(now, best) << "round " << round;
        if (now > best) rises++;
        best = std::max(best, now);
        writers[victim] = startWriter(dir, round + 3);
    }
    stop(writers[0]);
    stop(writers[1]);
    EXPECT_GE(checkFiles(dir), best);
    EXPECT_GT(rises, 150) << "the writers hardly saved between the kills";
    int temporaries = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_NE(e.path().extension(), ".damaged") << e.path();
        temporaries += e.path().extension() == ".tmp";
    }
    EXPECT_LE(temporaries, 4) << "leftovers of killed writers are cleared by the next save";
}
