#include "Headless.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

// The directories this process made go when it exits, so test runs leave nothing behind. They stay
// until then because a test may read the files after its runtime is gone.
struct MadeDirs {
    std::mutex lock;
    std::vector<std::filesystem::path> dirs;
    ~MadeDirs() {
        std::error_code ec;
        for (const auto& d : dirs)
            std::filesystem::remove_all(d, ec);
    }
};

MadeDirs& madeDirs() {
    static MadeDirs made;
    return made;
}

} // namespace

std::string makeTempDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    MadeDirs& made = madeDirs();
    for (;;) {
        auto dir = base / (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) {
            std::lock_guard<std::mutex> hold(made.lock);
            made.dirs.push_back(dir);
            return dir.string();
        }
        if (ec && !std::filesystem::exists(dir)) return base.string();
    }
}

std::unique_ptr<Runtime> makeHeadless(HeadlessOptions o) {
    RuntimeOptions r;
    r.headless = true;
    r.render = o.render;
    r.fps = o.fps;
    r.windowWidth = o.width;
    r.windowHeight = o.height;
    r.documentsDir = o.documentsDir.empty() ? makeTempDir() : o.documentsDir;
    r.resourceDir = o.resourceDir;
    r.seed = o.seed;
    return std::make_unique<Runtime>(r);
}

} // namespace engine
