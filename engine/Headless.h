// One-line headless runtimes for tests, tools and benchmarks.
#pragma once

#include "Runtime.h"

#include <memory>
#include <string>

namespace engine {

struct HeadlessOptions {
    int fps = 60;
    bool render = false;
    int width = 540, height = 960;
    std::string documentsDir = {};  // empty: a fresh temporary directory
    std::string resourceDir = {};   // empty: beside the executable
    uint32_t seed = 0;
};

std::unique_ptr<Runtime> makeHeadless(HeadlessOptions options = {});
// A fresh empty directory under the system's temporary directory, removed when the process exits.
std::string makeTempDir(const std::string& prefix = "zandrix");

} // namespace engine
