// Headless game runtimes for tests: the generated assets, a fresh documents directory, and the
// game's start-up run up to (not including) its first scene.
#pragma once

#include <Headless.h>

#include <memory>
#include <string>

namespace harness {

struct Options {
    int fps = 60;
    bool render = false;
    std::string documentsDir = {}; // empty: a fresh temporary directory
    uint32_t seed = 0;
};

std::unique_ptr<engine::Runtime> gameRuntime(Options options = {});
// The runtime's mixer, which is the recording one in headless runs.
engine::RecordingMixer& mixer(engine::Runtime& rt);
std::string resourceDir();

} // namespace harness
