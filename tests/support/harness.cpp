/*
 * Builds headless runtimes that have already been through the game's start-up, and fixtures for
 * tests to put around them. A test's options are copied into the engine's, the runtime is made,
 * and startup::prepare runs on it before the caller gets it. The flags set here live in `global`,
 * not in one runtime.
 */
#include "harness.h"

#include "global.h"
#include "startup.h"

#include <csignal>
#include <sys/resource.h>

namespace harness {

std::string resourceDir() {
    return ZANDRIX_RES_DIR;
}

namespace {

struct StandIn : engine::Scene {
    void create(engine::Group&, const engine::SceneParams&) override { global.isShowScene = false; }
    void show(engine::ScenePhase phase) override {
        if (phase == engine::ScenePhase::Did) global.isShowScene = true;
    }
};

} // namespace

void standInScene(engine::Runtime& rt, const std::string& name) {
    rt.scenes().registerScene(name, [] { return std::make_unique<StandIn>(); });
}

void tapCentre(engine::Runtime& rt, const engine::DisplayObject& obj) {
    engine::Bounds b = obj.contentBounds();
    rt.tapAt(b.centreX(), b.centreY());
}

void keepLeaderboardLists(engine::Runtime& rt, int rows) {
    std::string body = "x*";
    // Scores fall by 37 a row, so row 1 holds 99963 and row 2 holds 99926: the list is already in
    // descending order.
    for (int i = 1; i <= rows; ++i)
        body += "Player " + std::to_string(i) + "#" + std::to_string(i) + "#" +
                std::to_string(100000 - 37 * i) + "#2026-12-24#Rio de Janeiro#Phone#android~";
    for (const char* file : {"score1.sys", "score2.sys", "score3.sys"})
        rt.files().writeDocument(file, body);
}

std::unique_ptr<engine::Runtime> gameRuntime(Options o) {
    engine::HeadlessOptions h;
    h.fps = o.fps;
    h.render = o.render;
    h.documentsDir = o.documentsDir;
    h.resourceDir = resourceDir();
    h.seed = o.seed;
    h.replayPath = o.replayPath;
    auto rt = engine::makeHeadless(h);
    startup::prepare(*rt, o.config);
    global.isHintSkipped = !o.firstRun;
    return rt;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    // Passing the limit raises SIGXFSZ, which by default ends the process; once ignored, the write
    // fails with an error instead.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    oldSoft_ = r.rlim_cur;
    // Only the soft limit moves, so the destructor may raise it again without privileges.
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = oldSoft_;
    setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, oldHandler_);
}

engine::RecordingMixer& mixer(engine::Runtime& rt) {
    return dynamic_cast<engine::RecordingMixer&>(rt.mixer());
}

} // namespace harness
