// The text helpers and the text lookup on arbitrary bytes: no crash, and each result keeps the
// shape its callers rely on.
#include "Function.h"
#include "language.h"
#include "libString.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Takes a plain char, so bytes above 127 need no cast, and the result does not depend on the
// locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const char separator = static_cast<char>(data[0]);
    // Ranges from -4 to 35, so zero and negative widths are tried too; a byte of 3 gives -1.
    const int width = data[1] % 40 - 4;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string trimmed = libString::trim(text);
    check(trimmed.size() <= text.size());
    check(trimmed.empty() || (!isSpace(trimmed.front()) && !isSpace(trimmed.back())));
    // Trimming may only cut the ends, so the result must be one unbroken part of the input. An
    // empty result passes, since find returns 0 for it.
    check(text.find(trimmed) != std::string::npos);

    for (const auto& piece : libString::splitBySub(text, separator)) {
        check(!piece.empty());
        // The bar must not appear in a piece even when the separator is another character.
        check(piece.find(separator) == std::string::npos && piece.find('|') == std::string::npos);
    }

    bool special = libString::checkCharSpecial(text);
    check(!text.empty() || !special);

    auto encoded = libString::encodeUrl(text);
    check(encoded.has_value());
    for (size_t i = 0; i < encoded->size(); ++i) {
        unsigned char c = static_cast<unsigned char>((*encoded)[i]);
        check(std::isalnum(c) || c == '%' || c == '+');
        // Two plus signs may never stand side by side.
        if (c == '+') check(i + 1 == encoded->size() || (*encoded)[i + 1] != '+');
    }

    std::string formatted = Function::formatNumber(std::variant<long long, std::string>(text), width);
    // Negative widths are clamped to 0 first; cast directly, -4 would become a huge size_t.
    check(formatted.size() >= text.size() && formatted.size() >= static_cast<size_t>(std::max(width, 0)));
    // Packs up to eight bytes, first byte highest: 01 02 gives 258.
    long long number = 0;
    for (size_t i = 0; i < text.size() && i < sizeof number; ++i)
        number = (number << 8) | data[2 + i];
    Function::formatNumber(number, width);

    language::get(text, {text, number, static_cast<double>(number) / 7, std::nullopt});
    return 0;
}
