// zandrix-verify FILE: plays a recorded game through the game's own play scene and prints
// "score N cleared C frames M" (exit 0), or why it cannot stand (exit 1). It reads only FILE and
// the game's assets, draws nothing, plays no sound and opens no connection. Exit 2 is no verdict
// at all: this installation cannot verify (no such file argument, or assets missing or not those
// of the rules), which is the operator's to mend, never the player's fault.
#include "GameReplay.h"

#include <Files.h>
#include <Platform.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
constexpr int kRefused = 1;
constexpr int kCannotVerify = 2;
} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        bool help = argc == 2 && std::string(argv[1]) == "--help";
        std::fputs("usage: zandrix-verify FILE\n"
                   "Plays a recorded game (last_game.replay) through the game's rules and prints\n"
                   "\"score N cleared C frames M\" (exit 0), or why it does not hold (exit 1).\n"
                   "Exit 2: cannot verify here (the game's pictures and fonts are missing or not\n"
                   "those of the rules; ZANDRIX_RES_DIR names their directory).\n",
                   help ? stdout : stderr);
        return help ? 0 : kCannotVerify;
    }
    // The play scene lays itself out from its pictures and fonts, so it must find the same ones
    // the game has; ZANDRIX_RES_DIR points at them where they are not beside this program.
    const char* resources = std::getenv("ZANDRIX_RES_DIR");
    std::string resourceDir = resources && *resources ? resources : engine::findResourceDir();
    // Checked before the file: a wrong installation says so for every file, good or bad.
    if (auto why = gameReplay::checkAssets(resourceDir); !why.empty()) {
        std::printf("cannot verify here: %s\n", why.c_str());
        return kCannotVerify;
    }
    auto file = engine::Files::readRegularFile(argv[1], gameReplay::kMaxFileBytes + 1);
    if (file.status != engine::Files::ReadStatus::Ok) {
        std::printf("refused: %s\n", file.status == engine::Files::ReadStatus::TooLarge
                                         ? "larger than the largest recording"
                                         : file.error.c_str());
        return kRefused;
    }
    auto read = gameReplay::read(file.text);
    file.text.clear();
    file.text.shrink_to_fit();
    if (!read.replay) {
        std::printf("%s\n", read.error.c_str());
        return kRefused;
    }
    auto outcome = gameReplay::verify(*read.replay, resourceDir);
    if (!outcome.ok) {
        std::printf("%s%s\n",
                    outcome.cannotVerify ? "cannot verify here: " : "refused: ", outcome.error.c_str());
        return outcome.cannotVerify ? kCannotVerify : kRefused;
    }
    std::printf("score %lld cleared %lld frames %lld\n", outcome.score, outcome.cleared,
                static_cast<long long>(outcome.frames));
    return 0;
}
