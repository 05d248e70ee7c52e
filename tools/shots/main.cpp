// Writes the play screens as PNG files into a directory, for looking at them:
//   zandrix_shots DIR
// fresh.png (a new game), clearing.png (caught in a blink), levelup.png (after two level-ups) and
// gameover.png (the wall).
#include "game.h"
#include "support/bot.h"
#include "support/harness.h"

#include <cstdio>
#include <string>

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zandrix_shots DIR\n");
        return 2;
    }
    return playScreens(argv[1]);
}
