#include "requireLibGlobal.h"

#include "global.h"
#include "libBmf.h"

namespace requireLibGlobal {

void load(engine::Runtime& rt) {
    // libFunction, libAudio and libUI keep no state to set up; libBmf reads the fonts, and the
    // keyboard module is built by the loading screen.
#ifdef __EMSCRIPTEN__
    // The web page brings the bitmap fonts after its first screen, which draws none, and then
    // calls this again.
    if (!engine::Files::canRead(rt.files().resourcePath("bitfont/arial.json"))) return;
#endif
    global.bmf["arial"] = libBmf::loadFont(rt, "bitfont/arial");
    global.bmf["pixel"] = libBmf::loadFont(rt, "bitfont/pixel");
}

} // namespace requireLibGlobal
