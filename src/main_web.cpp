// ZANDRIX in the browser: the page has loaded the saved files and config.json (web/pre.js); the
// game starts as on a phone and the browser's animation frames drive it.
#include "startup.h"

#include "Box_game_over.h"
#include "Box_upload.h"
#include "ReplayUpload.h"
#include "gdpr.h"
#include "global.h"
#include "libKeyboard.h"
#include "menu.h"
#include "playgame.h"
#include "requireLibGlobal.h"

#include <Runtime.h>
#include <WebMixer.h>
#include <WebPage.h>

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Paths inside the page's file system, as web/pre.js lays them out.
constexpr const char* kDocuments = "/documents";
constexpr const char* kResources = "/game";
constexpr const char* kConfig = "/config.json";

std::unique_ptr<engine::Runtime> g_runtime;

// The browser test's hooks below are no exports of the page: they are handed to it only when the
// test set localStorage.zandrixTestHooks on the page's origin before it loaded, see offerTestHooks.

// For the browser test: the scene on screen, whether a dialog is up, the device facts and, during
// play, where the falling column stands and whether the first game's controls card is up.
const char* zandrix_test_state() {
    static std::string out;
    if (!g_runtime) return "{}";
    engine::Runtime& rt = *g_runtime;
    int col = -1, row = -1;
    bool hint = false, over = false, upload = false;
    auto* play = dynamic_cast<playgame::Scene*>(rt.scenes().current());
    if (play && play->groupGame && play->groupGame->current_tiles_view) {
        col = play->groupGame->current_tiles_view->col;
        row = play->groupGame->current_tiles_view->row;
        hint = play->boxHint && play->boxHint->isVisible;
    }
    if (play && play->boxGameover) {
        over = play->boxGameover->isVisible;
        upload = play->boxGameover->boxUpload && play->boxGameover->boxUpload->isVisible;
    }
    out = "{\"scene\":\"" + rt.scenes().currentName() + "\",\"frame\":" + std::to_string(rt.frameNumber()) +
          ",\"popup\":" + (global.isShowPopup ? "true" : "false") + ",\"col\":" + std::to_string(col) +
          ",\"row\":" + std::to_string(row) + ",\"hint\":" + (hint ? "true" : "false") +
          ",\"over\":" + (over ? "true" : "false") + ",\"upload\":" + (upload ? "true" : "false") +
          ",\"score\":" + std::to_string(global.TotalScores) + "}";
    nlohmann::json device{{"platform", rt.device().platformName}, {"device", rt.device().model}};
    out.pop_back();
    out += "," + device.dump().substr(1);
    return out.c_str();
}

// For the browser test: the centre, in content units, of the consent screen's ACCEPT button
// ("accept"), the menu's PLAY NOW ("play") or its quit question's OK ("ok"), or at the end of a
// game the question's YES ("yes"), the upload's name field ("name") and its OK ("send"), while
// that screen is up; {} otherwise.
const char* zandrix_test_target(const char* which) {
    static std::string out;
    out = "{}";
    if (!g_runtime || !which) return out.c_str();
    engine::Scene* scene = g_runtime->scenes().current();
    std::shared_ptr<engine::DisplayObject> target;
    if (auto* consent = dynamic_cast<gdpr::Scene*>(scene); consent && std::string(which) == "accept")
        target = consent->btnAccept;
    if (auto* m = dynamic_cast<menu::Scene*>(scene)) {
        if (std::string(which) == "play") target = m->btnPlay;
        if (std::string(which) == "ok" && m->messageBox.boxMessage) target = m->messageBox.boxMessage->btnOk;
    }
    if (auto* play = dynamic_cast<playgame::Scene*>(scene); play && play->boxGameover) {
        const auto& over = *play->boxGameover;
        if (std::string(which) == "yes") target = over.btnYes;
        if (over.boxUpload && std::string(which) == "name") target = over.boxUpload->textbox->bg;
        if (over.boxUpload && std::string(which) == "send") target = over.boxUpload->btnOk;
    }
    if (!target) return out.c_str();
    engine::Bounds b = target->contentBounds();
    out = "{\"x\":" + std::to_string(b.centreX()) + ",\"y\":" + std::to_string(b.centreY()) +
          ",\"alpha\":" + std::to_string(target->effectiveAlpha()) + "}";
    return out.c_str();
}

// For the browser test: one request through the runtime's HTTP client; its answer, as JSON, is
// read back with zandrix_test_fetch_result (empty until it came). cancel drops it instead.
std::string g_fetchResult;
int g_fetchId = 0;

void zandrix_test_fetch(const char* url, double timeoutMs, int cancel) {
    if (!g_runtime || !url) return;
    g_fetchResult.clear();
    g_fetchId = g_runtime->http().get(url, timeoutMs, [](const engine::HttpResponse& r) {
        nlohmann::json j{{"isError", r.isError}, {"status", r.status}, {"body", r.body}};
        g_fetchResult = j.dump();
    });
    if (cancel) g_runtime->http().cancel(g_fetchId);
}

// For the browser test: `bytes` of text sent gzip-compressed by the browser, as a recorded game
// is, within the recording's bound on the wire; noise when `noise`, else one line repeated. The
// answer is read back with zandrix_test_fetch_result.
void zandrix_test_post_compressed(const char* url, int bytes, int noise) {
    if (!g_runtime || !url || bytes < 0) return;
    g_fetchResult.clear();
    std::string text;
    engine::Random draws;
    while (static_cast<int>(text.size()) < bytes)
        text += noise ? static_cast<char>(draws.range(33, 126)) : "a recorded line\n"[text.size() % 16];
    g_fetchId = g_runtime->http().postCompressed(
        url, text, {"Content-Type: text/plain"}, replayUpload::kMaxWireBytes, 10000,
        [](const engine::HttpResponse& r) {
            nlohmann::json j{
                {"isError", r.isError}, {"status", r.status}, {"body", r.body}, {"error", r.error}};
            g_fetchResult = j.dump();
        });
}

const char* zandrix_test_fetch_result() {
    return g_fetchResult.c_str();
}

// Strings go in through one buffer of the game's memory, answers come back as text.
char g_testText[4096];

EM_JS(void, pageOfferTestHooks,
      (int state, int target, int fetch, int fetchResult, int postCompressed, char* text, int size), {
    if (!(self.localStorage && localStorage.getItem("zandrixTestHooks"))) return;
    var call = function(f) {
        return wasmTable.get(f);
    };
    var put = function(s) {
        stringToUTF8(String(s), text, size);
        return text;
    };
    Module.zandrixTest = {state : function(){return JSON.parse(UTF8ToString(call(state)())); },
        target: function(which) {
    return JSON.parse(UTF8ToString(call(target)(put(which)))); },
        fetch: function(url, timeoutMs, cancel) {
    call(fetch)(put(url), timeoutMs, cancel ? 1 : 0); },
        postCompressed: function(url, bytes, noise) {
    call(postCompressed)(put(url), bytes, noise ? 1 : 0); },
        fetchResult: function() {
    return UTF8ToString(call(fetchResult)()); }
};
});

template <typename F> int tableIndex(F* f) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(f));
}

void offerTestHooks() {
    pageOfferTestHooks(tableIndex(&zandrix_test_state), tableIndex(&zandrix_test_target),
                       tableIndex(&zandrix_test_fetch), tableIndex(&zandrix_test_fetch_result),
                       tableIndex(&zandrix_test_post_compressed), g_testText,
                       static_cast<int>(sizeof g_testText));
}

} // namespace

int main() {
    engine::RuntimeOptions options;
    options.documentsDir = kDocuments;
    options.resourceDir = kResources;
    // The page sizes the canvas; the window follows it.
    int width =
        EM_ASM_INT({ return Math.max(1, Math.round(document.getElementById('canvas').clientWidth)); });
    int height =
        EM_ASM_INT({ return Math.max(1, Math.round(document.getElementById('canvas').clientHeight)); });
    options.windowWidth = width;
    options.windowHeight = height;
    // The mixer is made below, one that waits for the soundtracks still on their way.
    options.audio = false;
    g_runtime = std::make_unique<engine::Runtime>(options);
    if (auto mixer = engine::makeWebMixer()) g_runtime->setMixer(std::move(mixer));

    engine::web::holdScenesForLatePackage(*g_runtime, [] { requireLibGlobal::load(*g_runtime); });
    bool haveConfig = engine::Files::canRead(kConfig);
    startup::prepare(*g_runtime, Config::load(haveConfig ? kConfig : ""));
    startup::begin(*g_runtime);
    offerTestHooks();
    engine::web::runInPage(*g_runtime);
    return 0;
}
