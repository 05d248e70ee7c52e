// Arbitrary bytes as the saved settings and game data, read at start on a headless runtime.
// Whatever the files hold, loading ends with usable settings.
#include "Function.h"
#include "fuzz_support.h"
#include "global.h"
#include "language.h"

#include <Headless.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto rt = [] {
        engine::HeadlessOptions o;
        o.documentsDir = memoryTempDir("zandrix-fuzzjson");
        auto r = engine::makeHeadless(o);
        globalState::load(*r);
        return r;
    }();
    // The first byte says where the settings end and the game data begins.
    size_t split = size ? std::min<size_t>(data[0] * size / 256 + 1, size) : 0;
    std::string setting(reinterpret_cast<const char*>(data) + (size ? 1 : 0), split > 0 ? split - 1 : 0);
    std::string dataGame(reinterpret_cast<const char*>(data) + split, size - split);

    globalState::setDefaultSettings();
    global.DataGame.data = {{"HighScore", 0}};
    rt->files().writeDocument(global.settingFile, setting);
    rt->files().writeDocument(global.datagameFile, dataGame);
    {
        QuietStderr quiet;
        Function::load_data_state(*rt);
    }

    // What the screens read straight after loading.
    (void)global.isMusic();
    (void)global.isSound();
    (void)global.volumeMusic();
    (void)global.volumeSound();
    (void)global.highScore();
    language::get("txt_score");
    Function::formatNumber(global.highScore(), 5);
    return 0;
}
