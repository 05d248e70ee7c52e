#include "WebPage.h"

#include "Runtime.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

namespace engine::web {

namespace {

EM_JS(int, pagePersist, (), { return Module.zandrixPersist() ? 1 : 0; });
EM_JS(void, pageFirstFrame, (), { Module.zandrixFirstFrame(); });
EM_JS(void, pageQuit, (), { Module.zandrixQuit(); });

// Enough to keep F = 60 on a screen that draws only 8 frames a second; after a longer stall (a
// hidden tab) the game goes on from now instead of racing to catch up.
constexpr int kMaxStepsPerFrame = 8;

struct Loop {
    Runtime* rt = nullptr;
    double startMs = -1;
    long long stepsDone = 0;
    bool firstFrameShown = false;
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
}

} // namespace

void runInPage(Runtime& rt) {
    g_loop.rt = &rt;
    emscripten_set_main_loop(frame, 0, false);
}

bool persistDocuments() {
    return pagePersist() != 0;
}

} // namespace engine::web

// The page calls this when the browser's back navigation (or a phone's back button) came.
extern "C" EMSCRIPTEN_KEEPALIVE void zandrix_back() {
    if (!engine::web::g_loop.rt) return;
    engine::web::g_loop.rt->injectKey("back", engine::KeyPhase::Down);
    engine::web::g_loop.rt->injectKey("back", engine::KeyPhase::Up);
}
