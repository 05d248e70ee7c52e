#include "VerifyQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace zserver {

namespace {
constexpr std::chrono::milliseconds kFirstBackoff{1000}, kMaxBackoff{60000};
} // namespace

VerifyQueue::VerifyQueue(std::shared_ptr<ScoreStore> store, std::string verifier, int workers,
                         VerifyLimits limits, std::function<std::int64_t()> clock)
    : store_(std::move(store)), verifier_(std::move(verifier)), limits_(limits), clock_(std::move(clock)) {
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this] { work(); });
}

VerifyQueue::~VerifyQueue() {
    stopping_ = true;
    wake_.notify_all();
    for (auto& t : threads_)
        t.join();
}

void VerifyQueue::work() {
    // Held past the child's wall time, so a live worker never loses its job to another.
    const int lease = static_cast<int>(limits_.wallSeconds) + 30;
    auto backoff = kFirstBackoff / 2;
    while (!stopping_) {
        std::optional<ScoreStore::ReplayJob> job;
        try {
            store_->dropUnmatchedReplays(clock_());
            job = store_->takeReplay(clock_(), lease);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zandrix-server: verifier queue: %s\n", e.what());
        }
        if (!job) {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_.load(); });
            continue;
        }
        Verdict v = verifyRecording(verifier_, job->text, job->score, limits_);
        if (v.cannotVerify) {
            // This instance's fault, not the player's: the job stays queued and comes back when
            // its lease runs out (here or on an instance that can verify), and this worker waits
            // longer after each such fault, up to a minute, so a broken installation does not spin.
            faults_++;
            std::fprintf(
                stderr,
                "zandrix-server: error: score %lld not verified on this instance, left in the queue: "
                "%s\n",
                static_cast<long long>(job->scoreId), v.reason.c_str());
            backoff = std::min(backoff * 2, kMaxBackoff);
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, backoff, [this] { return stopping_.load(); });
            continue;
        }
        backoff = kFirstBackoff / 2;
        try {
            if (store_->finishReplay(*job, v.verified, v.reason)) finished_++;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zandrix-server: verifier queue: %s\n", e.what());
        }
        std::fprintf(stderr, "zandrix-server: score %lld %s%s%s\n", static_cast<long long>(job->scoreId),
                     v.verified ? "verified" : "refused", v.verified ? "" : ": ", v.reason.c_str());
    }
}

std::string findVerifier(const std::string& serverExecutable) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::canonical(serverExecutable, ec);
    if (ec) self = fs::canonical("/proc/self/exe", ec);
    for (const fs::path& dir : {self.parent_path(), self.parent_path().parent_path()})
        if (access((dir / "zandrix-verify").c_str(), X_OK) == 0) return (dir / "zandrix-verify").string();
    return "zandrix-verify";
}

} // namespace zserver
