// Writes the play screens as PNG files into a directory, for looking at them:
//   zandrix_shots DIR
// fresh.png (a new game), clearing.png (caught in a blink), levelup.png (after two level-ups),
// gameover.png (the wall), then the end of a game in the play screen: the question, the upload
// dialog empty and typed into, sending, and each error message; and the on-screen keyboard at
// 768 x 1280 and 540 x 960 (keyboard_*.png): every layout, shift on and off, the key preview at
// both edges and a name field scrolled to its end.
#include "game.h"
#include "global.h"
#include "libKeyboard.h"
#include "playgame.h"
#include "support/bot.h"
#include "support/harness.h"
#include "support/keyboard_rig.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

bool ok = true;

void shoot(engine::Runtime& rt, const std::string& file) {
    if (rt.screenshot(file))
        std::printf("%s\n", file.c_str());
    else {
        ok = false;
        std::fprintf(stderr, "zandrix_shots: cannot write %s\n", file.c_str());
    }
}

int fail(const char* what) {
    std::fprintf(stderr, "zandrix_shots: %s\n", what);
    return 1;
}

int playScreens(const std::string& dir) {
    harness::Options o;
    o.render = true;
    auto rt = harness::gameRuntime(o);
    bot::loadSounds(*rt);
    auto g = game::create(*rt);
    rt->sceneLayer().insert(g);
    g->run();
    rt->run(90);
    shoot(*rt, dir + "/fresh.png");

    // Half a well, then a column that completes a row, caught in the blink.
    bot::stageRowClear(*rt, *g->grid_view, *g->current_tiles_view);
    for (int i = 0; i < 3; ++i)
        g->keyRight();
    rt->run(5);
    g->keyDrop();
    int found = 0;
    g->onScored = [&](int, int, long long) { ++found; };
    for (int i = 0; i < 600 && found == 0; ++i)
        rt->step();
    if (found == 0) return fail("no clearing step");
    rt->run(8);
    shoot(*rt, dir + "/clearing.png");

    for (int up = 1; up <= 2; ++up) {
        for (int i = 0; i < 600 && g->state != game::State::Falling; ++i)
            rt->step();
        g->levelUpPending = true;
        for (int i = 0; i < 3; ++i)
            g->keyRight();
        g->keyDrop();
        for (int i = 0; i < 600 && g->level < up; ++i)
            rt->step();
    }
    if (g->level != 2) return fail("no second level-up");
    rt->run(30);
    if (g->state != game::State::Falling) return fail("no column falling");
    shoot(*rt, dir + "/levelup.png");

    g->gameover();
    rt->advance(3300);
    shoot(*rt, dir + "/gameover.png");
    return ok ? 0 : 1;
}

int endOfGameScreens(const std::string& dir) {
    harness::Options o;
    o.render = true;
    o.config.scoreServiceUrl = "http://127.0.0.1:9/"; // answered by the scripted back end
    auto rt = harness::gameRuntime(o);
    bot::loadSounds(*rt);
    auto scripted = std::make_unique<engine::ScriptedHttp>();
    auto* http = scripted.get();
    rt->setHttp(std::move(scripted));
    auto reply = [http](bool fails, int status) {
        engine::ScriptedReply r;
        r.fails = fails;
        r.status = status;
        r.delayFrames = 10;
        http->answer("", r);
    };
    harness::standInScene(*rt, "scripts/menu");
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    auto* scene = dynamic_cast<playgame::Scene*>(rt->scenes().current());
    if (!scene) return fail("no play screen");
    auto shot = [&](const std::string& name) { shoot(*rt, dir + "/" + name); };
    auto tapAt = [&](const engine::DisplayObject& obj) {
        harness::tapCentre(*rt, obj);
        rt->step();
    };
    auto tapKey = [&](const std::string& label) {
        if (auto key = Key_board->findKey(label)) tapAt(*key->cell);
    };

    global.DataGame.set("HighScore", 12345);
    scene->groupGame->score = 4242;
    scene->groupGame->gameover();
    rt->advance(3300);
    shot("question.png");

    auto& up = *scene->boxGameover->boxUpload;
    tapAt(*scene->boxGameover->btnYes);
    shot("upload.png");
    // Letters of other scripts in the field, and two that no face holds (drawn as its box).
    up.textbox->setText("Zo\u00eb \u03a3\u03bf\u03c6\u03af\u03b1 \u674e\u96f7");
    shot("upload-letters.png");
    up.textbox->setText("");
    tapAt(*up.textbox->bg);
    rt->advance(250);
    for (const char* k : {"\u2191", "a", "\u2191", "n", "n", "space", "\u2191", "l", "\u2191", "e", "e"})
        tapKey(k);
    rt->advance(100);
    shot("upload-typing.png");
    tapKey("done");
    rt->advance(200);
    reply(true, 0);
    tapAt(*up.btnOk);
    shot("sending.png");
    rt->run(12);
    shot("error-network.png");
    tapAt(*up.boxMessage->btnOk);
    reply(false, 500);
    tapAt(*up.btnOk);
    rt->run(12);
    shot("error-server.png");
    for (const auto& [name, file] :
         std::vector<std::pair<std::string, std::string>>{{"   ", "error-empty.png"},
                                                          {std::string(21, 'a'), "error-long.png"},
                                                          {"ann.lee", "error-special.png"}}) {
        tapAt(*up.boxMessage->btnOk);
        up.textbox->setText(name);
        tapAt(*up.btnOk);
        shot(file);
    }
    return ok ? 0 : 1;
}

// Each group of keyboard screens starts from a fresh keyboard over a dialog like the upload one.
int keyboardScreens(const std::string& dir, int width, int group) {
    keyboard_rig::Options o;
    o.render = true;
    o.width = width;
    o.height = width == 768 ? 1280 : 960;
    keyboard_rig::Rig rig(o);
    if (!global.bmf["arial"]) return fail("fonts not generated (build the fonts target)");
    auto backdrop = engine::make<engine::Rect>(768.f, 1280.f);
    backdrop->anchorX = backdrop->anchorY = 0;
    backdrop->fill = engine::Color::rgb255(24, 22, 40);
    rig.rt->sceneLayer().insertAt(0, backdrop);
    auto panel = engine::make<engine::Rect>(560.f, 300.f);
    panel->setPosition(keyboard_rig::Rig::kBoxX, keyboard_rig::Rig::kBoxY + 40);
    panel->fill = engine::Color::rgb255(70, 52, 120);
    rig.rt->sceneLayer().insertAt(1, panel);
    rig.openField();
    auto shot = [&](const std::string& name) {
        rig.rt->step();
        shoot(*rig.rt, dir + "/keyboard_" + std::to_string(width) + "_" + name + ".png");
    };
    // A key missing from the layout a screen expects is a screen not shown.
    auto showing = [&](const std::string& label) {
        if (rig.kb().findKey(label)) return true;
        ok = false;
        std::fprintf(stderr, "zandrix_shots: no key %s on the keyboard shown\n", label.c_str());
        return false;
    };
    auto tap = [&](const std::string& label) {
        if (showing(label)) rig.tap(label);
    };
    auto press = [&](const std::string& label) {
        if (showing(label)) rig.press(label);
    };
    const std::string shift = "\u2191", next = "\u2192";
    if (group == 0) {
        for (const char* k : {"a", "n", "n"})
            tap(k);
        shot("alpha1");
        tap(shift);
        shot("alpha1_shift");
        tap(".?123");
        shot("symbol1_shift");
        tap(next);
        shot("symbol2_shift");
        tap("ABC");
        tap(shift);
        tap(".?123");
        shot("symbol1");
        tap(next);
        shot("symbol2");
    } else if (group == 1) {
        press("q");
        shot("preview_left");
        rig.release("q");
        press("p");
        shot("preview_right");
        rig.release("p");
        tap(".?123");
        press("\"");
        shot("preview_symbol");
        rig.release("\"");
    } else {
        rig.kb().onText("Annabelle Lee of the Kingdom by the Sea");
        shot("field_end");
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zandrix_shots DIR\n");
        return 2;
    }
    std::error_code made;
    std::filesystem::create_directories(argv[1], made);
    int played = playScreens(argv[1]);
    int ended = endOfGameScreens(argv[1]);
    int keys = 0;
    for (int width : {768, 540})
        for (int group = 0; group < 3; ++group)
            keys = std::max(keys, keyboardScreens(argv[1], width, group));
    return played != 0 ? played : ended != 0 ? ended : keys;
}
