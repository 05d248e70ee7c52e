// Plays at being a game on a data directory: loads the saved files, then ends game after game,
// saving a new best score when one is beaten, keeping each game in this device's list and
// flipping a setting, until it is killed.
// Usage: zandrix_save_writer DATA_DIR SEED
#include "Function.h"
#include "global.h"
#include "localScores.h"

#include <Headless.h>

#include <cstdio>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zandrix_save_writer DATA_DIR SEED\n");
        return 2;
    }
    auto rt = engine::makeHeadless({.documentsDir = argv[1]});
    globalState::reset();
    global.DataGame.data = {{"HighScore", 0}};
    globalState::setDefaultSettings();
    Function::load_data_state(*rt);
    std::mt19937 gen(static_cast<unsigned>(std::stoul(argv[2])));
    for (;;) {
        long long score = global.highScore() + static_cast<long long>(gen() % 40) - 20;
        // Kept in the list before it can become the best score, as a game does.
        localScores::record(*rt, "writer" + std::string(argv[2]), score);
        if (score > global.highScore()) {
            global.DataGame.set("HighScore", score);
            global.DataGame.set("Username", "writer" + std::string(argv[2]));
            Function::saveDataGame(*rt);
        }
        global.setting.set("isMusic", !global.isMusic());
        Function::saveDataSetting(*rt);
    }
}
