#include "WebPage.h"

#include "Runtime.h"
#include "Scenes.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <functional>

extern "C" void zandrix_suspend(int on);

namespace engine::web {

namespace {

EM_JS(int, pagePersist, (), { return Module.zandrixPersist() ? 1 : 0; });
EM_JS(void, pageFirstFrame, (), { Module.zandrixFirstFrame(); });
EM_JS(void, pageQuit, (), { Module.zandrixQuit(); });
EM_JS(int, pageLatePending, (), { return Module.zandrixLatePending && Module.zandrixLatePending() ? 1 : 0; });
EM_JS(void, pageWaiting, (int waiting), { Module.zandrixWaiting(!!waiting); });
EM_JS(int, pageAway, (), { return Module.zandrixAway && Module.zandrixAway() ? 1 : 0; });

// Enough to keep F = 60 on a screen that draws only 8 frames a second; after a longer stall (a
// hidden tab) the game goes on from now instead of racing to catch up.
constexpr int kMaxStepsPerFrame = 8;

struct Loop {
    Runtime* rt = nullptr;
    double startMs = -1;
    long long stepsDone = 0;
    bool firstFrameShown = false;
    bool waitingShown = true; // the page's title is up from the start
    bool suspended = false;   // hidden or held sideways: no animation frames are asked for
    bool quit = false;
};
Loop g_loop;

void frame() {
    Loop& l = g_loop;
    double now = emscripten_get_now();
    if (l.startMs < 0) l.startMs = now - l.rt->frameMs();
    // Animation frames come at the screen's rate (60, 90, 120 Hz); the game steps at its own F.
    auto due = static_cast<long long>(std::floor((now - l.startMs) / l.rt->frameMs()));
    long long steps = due - l.stepsDone;
    if (steps > kMaxStepsPerFrame) {
        l.stepsDone = due - kMaxStepsPerFrame;
        steps = kMaxStepsPerFrame;
    }
    for (long long i = 0; i < steps; ++i) {
        l.stepsDone++;
        if (!l.rt->step()) {
            l.quit = true;
            emscripten_cancel_main_loop();
            pageQuit();
            return;
        }
    }
    if (steps == 0) return;
    l.rt->renderFrame();
    if (!l.firstFrameShown) {
        l.firstFrameShown = true;
        pageFirstFrame();
    }
    bool waiting = l.rt->scenes().isWaiting();
    if (waiting != l.waitingShown) {
        l.waitingShown = waiting;
        pageWaiting(waiting ? 1 : 0);
    }
}

} // namespace

void runInPage(Runtime& rt) {
    g_loop.rt = &rt;
    emscripten_set_main_loop(frame, 0, false);
    // Loaded while hidden or sideways: the first frame waits until the page is seen upright.
    if (pageAway()) zandrix_suspend(1);
}

void holdScenesForLatePackage(Runtime& rt, std::function<void()> arrived) {
    rt.scenes().holdChangesUntil([arrived = std::move(arrived)] {
        if (pageLatePending()) return false;
        if (arrived) arrived();
        return true;
    });
}

bool persistDocuments() {
    return pagePersist() != 0;
}

} // namespace engine::web

// The page calls this when it is hidden or held sideways (1), and when it is seen again (0). The
// game stays on its frame meanwhile and goes on from it, without stepping the frames it missed.
extern "C" EMSCRIPTEN_KEEPALIVE void zandrix_suspend(int on) {
    using engine::web::g_loop;
    if (!g_loop.rt || g_loop.quit || g_loop.suspended == (on != 0)) return;
    g_loop.suspended = on != 0;
    if (g_loop.suspended) {
        emscripten_pause_main_loop();
        return;
    }
    g_loop.startMs = emscripten_get_now() - static_cast<double>(g_loop.stepsDone) * g_loop.rt->frameMs();
    emscripten_resume_main_loop();
}

// The page calls this when the browser's back navigation (or a phone's back button) came.
extern "C" EMSCRIPTEN_KEEPALIVE void zandrix_back() {
    if (!engine::web::g_loop.rt) return;
    engine::web::g_loop.rt->injectKey("back", engine::KeyPhase::Down);
    engine::web::g_loop.rt->injectKey("back", engine::KeyPhase::Up);
}
