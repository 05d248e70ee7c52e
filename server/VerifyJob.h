// One recorded game checked: zandrix-verify run on it as a child process with limits on CPU time,
// memory, wall time, files and open descriptors, in an empty working directory and, where the
// system allows it, a network namespace of its own; then its answer judged against the score
// the player claimed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zserver {

struct VerifyLimits {
    int cpuSeconds = 10;
    std::size_t memoryBytes = std::size_t{512} << 20;
    double wallSeconds = 30;
};

struct Verdict {
    bool verified = false;
    // No verdict: the verifier cannot run here or says it cannot verify here (its assets are
    // missing or not those of the rules: exit 2). The operator's fault; the job stays queued.
    bool cannotVerify = false;
    std::string reason; // why not, when refused or not verified here
    std::int64_t score = -1, cleared = -1, frames = -1;
};

// `verifier` is the zandrix-verify executable, its assets beside it or in the directory that
// this process's ZANDRIX_RES_DIR names, which the child is given.
Verdict verifyRecording(const std::string& verifier, const std::string& recording, std::int64_t claimedScore,
                        const VerifyLimits& limits = {});

} // namespace zserver
