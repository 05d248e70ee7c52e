#include "Headless.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace engine {

std::string makeTempDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto dir = base / (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) return dir.string();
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
