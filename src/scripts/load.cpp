/*
 * Shows one letter at the screen's centre and, shortly after the scene is up, does the loading in
 * a single timer callback. The steps before the ad configuration run one after another inside it.
 * The ad configuration takes a callback of its own, and that one opens the menu, so the keyboard
 * exists before the menu does.
 */
#include "load.h"

#include "AdsManager.h"
#include "Function.h"
#include "global.h"
#include "libAudio.h"
#include "libKeyboard.h"

namespace load {

namespace {
constexpr double kStartDelay = 300;
constexpr int kReservedChannels = 20;
} // namespace

void makeKeyboard(engine::Runtime& rt) {
    if (Key_board) return; // the one keyboard lives until the game ends
    libKeyboard::Options options;
    options.bmfFont = global.bmf["arial"];
    options.values["bmfSize"] = 100;
    Key_board = KeyboardFactory.create(rt, std::move(options));
}

void Scene::create(engine::Group& group, const engine::SceneParams&) {
    global.isShowScene = false;
    matrices['Z'] = pixel_letter::matrices().at('Z');
    char_title = group.add(pixel_letter::create(rt_, matrices['Z'], {6}, false));
    char_title->x = static_cast<float>(_W / 2);
    char_title->y = static_cast<float>(_H / 2);
    char_title->run();
}

void Scene::show(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::Did) return;
    global.isShowScene = true;
    engine::Runtime& rt = rt_;
    // Both callbacks capture the runtime and not the scene, so neither reads a scene member. The
    // timer goes into global.timer, the list that leaving() clears.
    global.timer.append(rt.timers().after(kStartDelay, [&rt] {
        Function::load_data_state(rt);
        rt.mixer().reserveChannels(kReservedChannels);
        for (const auto& name : global.list_audio)
            global.audio[name] = libAudio::loadSound(rt, name);
        makeKeyboard(rt);
        AdsManager::getData(rt, [&rt] { rt.scenes().go("scripts/menu"); });
    }));
}

void Scene::leaving() {
    char_title->stop();
    global.timer = libFunction::removeArrayTimer(global.timer);
    rt_.tweens().cancelAll();
}

} // namespace load
