// Helpers for fuzz targets that go through files: a quiet stderr and a directory in memory.
#pragma once

#include <Headless.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// A fresh directory in /dev/shm where there is one: rewriting and syncing files on a disk every
// run would make the disk, not the code, the bottleneck.
// Removed again when the fuzzer exits.
inline std::string memoryTempDir(const std::string& prefix) {
    static std::vector<std::string> made;
    std::string pattern = "/dev/shm/" + prefix + "-XXXXXX";
    std::string dir = mkdtemp(pattern.data()) ? pattern : engine::makeTempDir(prefix);
    if (made.empty())
        std::atexit([] {
            for (const auto& d : made) {
                std::error_code ec;
                std::filesystem::remove_all(d, ec);
            }
        });
    made.push_back(dir);
    return dir;
}

// Silences stderr around code that reports every damaged input there, which a fuzzer feeds it
// thousands of times a second. Sanitizer reports keep going to the real stderr.
class QuietStderr {
  public:
    QuietStderr() {
        static const int realStderr = [] {
            int fd = dup(2);
            if (fd >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
            return fd;
        }();
        static const int devNull = open("/dev/null", O_WRONLY);
        real_ = realStderr;
        std::fflush(stderr);
        if (real_ >= 0 && devNull >= 0) dup2(devNull, 2);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (real_ >= 0) dup2(real_, 2);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int real_ = -1;
};
