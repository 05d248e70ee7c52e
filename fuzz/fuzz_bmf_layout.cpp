// Bitmap-font layout of arbitrary bytes with random paragraph width, size, alignment and metrics;
// then the assignments callers make afterwards. The layout's own bookkeeping must hold.
#include "bmf_synthetic_font.h"
#include "libBmf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Glyphs of uneven widths, so wrapping meets every kind of line.
std::shared_ptr<libBmf::Font> unevenFont() {
    auto font = bmftest::syntheticFont();
    for (size_t i = 0; i < font->sheet->frames.size(); ++i)
        font->sheet->frames[i].sourceWidth = 40 + static_cast<int>(i * 37 % 150);
    return font;
}

void checkLayout(const libBmf::BmfText& t, const std::string& text) {
    check(t.text() == text);
    check(!t.lines.empty());
    check(t.lines[0].index_letter_last.has_value());
    check(t.letter.size() <= text.size());
    std::unordered_map<const engine::Group*, int> lineIndex;
    for (size_t n = 0; n < t.lines.size(); ++n)
        lineIndex[t.lines[n].group.get()] = static_cast<int>(n);
    int previousLine = 0;
    for (const auto& l : t.letter) {
        auto it = lineIndex.find(l.object->parent());
        check(it != lineIndex.end() && it->second >= previousLine);
        previousLine = it->second;
    }
    int previousIndex = 0;
    for (const auto& line : t.lines) {
        if (!line.index_letter_last) continue;
        check(*line.index_letter_last >= previousIndex);
        check(*line.index_letter_last <= static_cast<int>(t.letter.size()));
        previousIndex = *line.index_letter_last;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto fonts = std::vector{bmftest::syntheticFont(), unevenFont()};
    if (size < 6) return 0;
    libBmf::TextOptions o;
    if (data[0]) o.width = data[0] * 8.0 - 300; // negative widths too
    o.size = data[1] % 8 == 0 ? 0 : data[1];
    static const char* aligns[] = {"left", "center", "right", "other"};
    o.align = aligns[data[2] % 4];
    o.base = static_cast<int>(data[3] % 32) - 8;
    o.space = data[4] % 64;
    if (data[5] & 1) o.lineHeight = data[5];
    const auto& font = fonts[data[5] >> 7];
    const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);

    auto t = libBmf::newText(text, font, o);
    checkLayout(*t, text);
    t->contentBounds();

    // What the leaderboard and the keyboard do after making a text.
    t->setParagraphWidth(data[0] * 3.0);
    checkLayout(*t, text);
    t->setSize(data[4]);
    t->setAlign(aligns[data[3] % 4]);
    t->setFillColor(data[1] / 255.0, data[2] / 255.0);
    t->setText(std::nullopt);
    checkLayout(*t, text);
    std::string half = text.substr(0, text.size() / 2);
    t->setText(half);
    checkLayout(*t, half);
    return 0;
}
