// Arbitrary bytes as a font descriptor beside a valid sheet picture: loading either gives a font
// whose every frame draws from the picture, or no font and a message.
#include "bmf_synthetic_font.h"
#include "fuzz_support.h"
#include "libBmf.h"

#include <Headless.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = memoryTempDir("zandrix-fuzzfont");
    static auto rt = [] {
        bmftest::writeFontFiles(dir, "bitfont/f", bmftest::syntheticDescriptor().dump());
        engine::HeadlessOptions o;
        o.resourceDir = dir;
        o.documentsDir = dir + "/docs";
        return engine::makeHeadless(o);
    }();
    std::ofstream(dir + "/bitfont/f.json", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    std::shared_ptr<libBmf::Font> font;
    {
        QuietStderr quiet;
        font = libBmf::loadFont(*rt, "bitfont/f");
    }
    if (!font) return 0;
    const auto& picture = *font->sheet->picture;
    for (const auto& f : font->sheet->frames)
        if (f.x < 0 || f.y < 0 || f.x + f.width > picture.width() || f.y + f.height > picture.height())
            std::abort();
    for (const auto& [key, frame] : font->mapping)
        if (!font->sheet->frame(frame)) std::abort();
    if (!(font->info.size > 0)) std::abort();
    libBmf::TextOptions o;
    o.width = 300;
    auto t = libBmf::newText("The quick brown fox\njumps over 13 lazy dogs \xC2\xA9", font, o);
    t->setSize(22);
    return 0;
}
