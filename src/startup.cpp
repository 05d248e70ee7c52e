#include "startup.h"

#include "Function.h"
#include "global.h"
#include "image_object.h"
#include "libFunction.h"
#include "libKeyboard.h"
#include "require.h"
#include "requireLibGlobal.h"

#include <cstdio>

namespace startup {

namespace {
Config g_config;
}

const Config& config() {
    return g_config;
}

bool isBackKey(const std::string& keyName) {
    // Backspace stands for the phone's back button on the desktop; Escape is a second one.
    return keyName == "back" || keyName == "backspace" || keyName == "escape";
}

bool onKey(engine::Runtime& rt, const engine::KeyEvent& e) {
    // While a text box is attached the editing keys are the keyboard's: Backspace deletes. Enter
    // closes it and goes on to the screen, which may take it as its OK.
    if (Key_board && Key_board->onKey(e)) return e.keyName != "enter" || e.phase != engine::KeyPhase::Down;
    if (!isBackKey(e.keyName) || e.phase != engine::KeyPhase::Down) return false;
    engine::Scene* scene = rt.scenes().current();
    if (scene && global.isShowScene) return scene->backPressed();
    return true;
}

bool onSystem(engine::Runtime& rt, const engine::SystemEvent& e) {
    engine::Scene* scene = rt.scenes().current();
    if (!scene) return false;
    std::optional<bool> answer;
    switch (e.type) {
    case engine::SystemEventType::ApplicationExit:
        answer = scene->onExit();
        break;
    case engine::SystemEventType::ApplicationSuspend:
        answer = scene->onSuspend();
        break;
    case engine::SystemEventType::ApplicationResume:
        answer = scene->onResume();
        break;
    case engine::SystemEventType::ApplicationStart:
        break;
    }
    return answer.value_or(false);
}

void prepare(engine::Runtime& rt, const Config& cfg) {
    g_config = cfg;
    // 1. The desktop runtime keeps the screen awake while its window is open and takes several
    //    fingers where the machine has a touch screen; there is no status bar to hide.
    // 2. `global`, which loads the libraries and the fonts on its way.
    globalState::load(rt);
    // 3. Content size and the scale factors.
    _W = cfg.contentWidth;
    _H = cfg.contentHeight;
    auto scale = libFunction::getScale(rt);
    _dxScale = scale.horizontal;
    _dyScale = scale.vertical;
    _dScale = scale.distortion;
    // 4. The game's classes.
    require::load(rt);
    // 5. The ad manager.
    require::initAds(rt, cfg);
    // Everything the process keeps for the game's whole life belongs to this runtime's renderer
    // and mixer, and goes before them.
    rt.addShutdownHook([] {
        global.timer = libFunction::removeArrayTimer(global.timer);
        global.bmf.clear();
        global.audio.clear();
        image_object::sheet_tiles.reset();
        Key_board.reset();
    });
    // 6. Listeners. The dialog flag follows the runtime's stack of dialogs, so nested ones keep it.
    rt.onModalChange = [](bool anyShown) { global.isShowPopup = anyShown; };
    rt.addKeyListener([&rt](const engine::KeyEvent& e) { return onKey(rt, e); });
    rt.addSystemListener([&rt](const engine::SystemEvent& e) { return onSystem(rt, e); });
    // 7. The desktop's fullscreen toggles are kept for the next run, which opens its window that way.
    rt.onFullscreenChange = [&rt](bool on) { Function::saveSettingMember(rt, "isFullscreen", on); };
}

bool begin(engine::Runtime& rt, const std::string& firstScene) {
    if (!firstScene.empty()) {
        if (!rt.scenes().isRegistered(firstScene)) {
            std::fprintf(stderr, "zandrix: no scene named %s\n", firstScene.c_str());
            return false;
        }
        // The loading screen reads the saved files; a game started past it must read them too, or
        // its first save writes the defaults over them.
        if (firstScene != "gdpr" && firstScene != "scripts/load") Function::load_data_state(rt);
        rt.scenes().go(firstScene);
        return true;
    }
    // 8. The consent screen, with the loading screen after it.
    rt.scenes().go("gdpr", {{"next", std::string("scripts/load")}});
    return true;
}

} // namespace startup
