// zandrix-verify FILE: plays a recorded game through the game's own play scene and prints
// "score N cleared C frames M" (exit 0), or why it cannot stand (exit 1). It reads only FILE and
// the game's assets, draws nothing, plays no sound and opens no connection.
#include "GameReplay.h"

#include <Files.h>
#include <Platform.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: zandrix-verify FILE\n"
                   "Plays a recorded game (last_game.replay) through the game's rules and prints\n"
                   "\"score N cleared C frames M\", or why it does not hold, and exits 1.\n",
                   argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    auto file = engine::Files::readRegularFile(argv[1], gameReplay::kMaxFileBytes + 1);
    if (file.status != engine::Files::ReadStatus::Ok) {
        std::printf("refused: %s\n", file.status == engine::Files::ReadStatus::TooLarge
                                         ? "larger than the largest recording"
                                         : file.error.c_str());
        return 1;
    }
    auto read = gameReplay::read(file.text);
    file.text.clear();
    file.text.shrink_to_fit();
    if (!read.replay) {
        std::printf("%s\n", read.error.c_str());
        return 1;
    }
    // The play scene lays itself out from its pictures and fonts, so it must find the same ones
    // the game has; ZANDRIX_RES_DIR points at them where they are not beside this program.
    const char* resources = std::getenv("ZANDRIX_RES_DIR");
    auto outcome =
        gameReplay::verify(*read.replay, resources && *resources ? resources : engine::findResourceDir());
    if (!outcome.ok) {
        std::printf("refused: %s\n", outcome.error.c_str());
        return 1;
    }
    std::printf("score %lld cleared %lld frames %lld\n", outcome.score, outcome.cleared,
                static_cast<long long>(outcome.frames));
    return 0;
}
