// Headless game runtimes for tests: the generated assets, a fresh documents directory, and the
// game's start-up run up to (not including) its first scene.
#pragma once

#include "config.h"

#include <Headless.h>

#include <memory>
#include <string>

namespace harness {

struct Options {
    int fps = 60;
    bool render = false;
    std::string documentsDir = {}; // empty: a fresh temporary directory
    uint32_t seed = 0;
    std::string replayPath = {}; // recorded input, fed back frame for frame
    Config config = {};          // deployment settings, e.g. the score service a test serves
    // A device on which no game was played yet: its first game starts under the controls card.
    // Otherwise the card counts as seen (nothing is written for it), so play starts at once.
    bool firstRun = false;
};

std::unique_ptr<engine::Runtime> gameRuntime(Options options = {});
// The runtime's mixer, which is the recording one in headless runs.
engine::RecordingMixer& mixer(engine::Runtime& rt);
std::string resourceDir();
// Registers under `name` an empty scene for the screen under test to leave to; like every scene
// it marks `isShowScene` of `global` false while it is made and true once it is shown.
void standInScene(engine::Runtime& rt, const std::string& name);
// A tap at the middle of what the object covers on screen.
void tapCentre(engine::Runtime& rt, const engine::DisplayObject& obj);
// Writes a list of `rows` scores as the kept copy of each of the leaderboard's three lists, which it
// shows when the score service cannot be reached.
void keepLeaderboardLists(engine::Runtime& rt, int rows);

// While it lives, writes past `bytes` fail in this process (even for root, unlike permissions).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    unsigned long oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

} // namespace harness
