// The verifier workers of one instance: each takes a recorded game from the database's queue,
// runs zandrix-verify on it within its limits and writes the verdict. Many instances share one
// queue; a worker that dies leaves its job to another when its lease runs out.
#pragma once

#include "ScoreStore.h"
#include "VerifyJob.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zserver {

class VerifyQueue {
  public:
    VerifyQueue(std::shared_ptr<ScoreStore> store, std::string verifier, int workers, VerifyLimits limits,
                std::function<std::int64_t()> clock);
    // Stops taking jobs and waits for the ones running (each ends by its wall time).
    ~VerifyQueue();
    VerifyQueue(const VerifyQueue&) = delete;
    VerifyQueue& operator=(const VerifyQueue&) = delete;
    // Jobs this instance finished, for tests and the log.
    int finished() const { return finished_; }
    // Jobs this instance could not verify (its verifier missing or without its assets) and left.
    int faults() const { return faults_; }

  private:
    void work();
    std::shared_ptr<ScoreStore> store_;
    std::string verifier_;
    VerifyLimits limits_;
    std::function<std::int64_t()> clock_;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> finished_ = 0;
    std::atomic<int> faults_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::thread> threads_;
};

// The verifier beside `serverExecutable` or in the directory above it (the build tree's layout).
std::string findVerifier(const std::string& serverExecutable);

} // namespace zserver
