/*
 * Cuts byte strings into letters and builds the checks and edits on that cut. sequenceLength
 * decides whether a well-formed sequence starts at a byte; forEachLetter walks a text with it and
 * hands a visitor the start, length and validity of each letter, which is how splitting, counting,
 * checking and cleaning work. decode has a loop of its own because it stops at the first bad byte.
 * No state is kept between calls.
 */
#include "libUtf8.h"

#include <algorithm>

namespace libUtf8 {

// Callers keep i below text.size(); at the end itself the terminating zero would count as a
// one-byte letter.
size_t sequenceLength(const std::string& text, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;
        // 0xED followed by 0xA0 or more would be a surrogate: ED A0 80 would give U+D800.
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Has to precede the reads below; a sequence cut off by the end of the text is malformed.
    if (i + length > text.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return length;
}

namespace {

template <typename Visit> void forEachLetter(const std::string& text, Visit visit) {
    for (size_t i = 0; i < text.size();) {
        size_t length = sequenceLength(text, i);
        visit(i, std::max<size_t>(length, 1), length != 0);
        // A bad byte advances the walk by one, so it still ends and misses nothing after it: E2 82
        // 41 gives two bad letters, then "A".
        i += std::max<size_t>(length, 1);
    }
}

std::string mapAscii(std::string text, char from, char to, int shift) {
    for (char& c : text)
        if (c >= from && c <= to) c = static_cast<char>(c + shift);
    return text;
}

} // namespace

std::vector<std::string> splitLetters(const std::string& text) {
    std::vector<std::string> letters;
    forEachLetter(text,
                  [&](size_t start, size_t length, bool) { letters.push_back(text.substr(start, length)); });
    return letters;
}

size_t countLetters(const std::string& text) {
    size_t count = 0;
    forEachLetter(text, [&](size_t, size_t, bool) { ++count; });
    return count;
}

size_t lastLetterLength(const std::string& text) {
    size_t last = 0;
    forEachLetter(text, [&](size_t, size_t length, bool) { last = length; });
    return last;
}

std::string dropLastLetter(const std::string& text) {
    return text.substr(0, text.size() - lastLetterLength(text));
}

bool isControl(const std::string& text, size_t start, size_t length) {
    auto b = static_cast<unsigned char>(text[start]);
    // A byte that starts no sequence also arrives with length 1 but is 0x80 or above, so it is no
    // control; isValid has to catch it.
    if (length == 1) return b < 0x20 || b == 0x7F;
    // C1 controls U+0080..U+009F
    return length == 2 && b == 0xC2 && static_cast<unsigned char>(text[start + 1]) < 0xA0;
}

bool hasControl(const std::string& text) {
    bool found = false;
    forEachLetter(
        text, [&](size_t start, size_t length, bool) { found = found || isControl(text, start, length); });
    return found;
}

bool isValid(const std::string& text) {
    bool valid = true;
    forEachLetter(text, [&](size_t, size_t, bool wellFormed) { valid = valid && wellFormed; });
    return valid;
}

std::string clean(const std::string& text) {
    std::string out;
    forEachLetter(text, [&](size_t start, size_t length, bool wellFormed) {
        if (wellFormed && !isControl(text, start, length)) out.append(text, start, length);
    });
    return out;
}

std::string upper(const std::string& text) {
    return mapAscii(text, 'a', 'z', 'A' - 'a');
}

std::string lower(const std::string& text) {
    return mapAscii(text, 'A', 'Z', 'a' - 'A');
}

std::string splitAddDot(const std::string& text, int n) {
    auto letters = splitLetters(text);
    if (static_cast<long long>(letters.size()) <= n) return text;
    // With n = 5, "abcdefgh" gets 3 dots after 2 letters, "ab..."; with n = 2 nothing is kept and
    // the result is "..".
    const int dots = std::clamp(n, 1, 3);
    const size_t keep = static_cast<size_t>(std::max(n - dots, 0));
    std::string out;
    for (size_t i = 0; i < keep; ++i)
        out += letters[i];
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out + std::string(static_cast<size_t>(dots), '.');
}

std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

bool decode(const std::string& text, std::u32string& out) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = sequenceLength(text, i);
        // Code points decoded before the bad byte stay in out.
        if (length == 0) return false;
        const auto lead = static_cast<unsigned char>(text[i]);
        // The shift leaves the payload bits of the lead byte: for length 3 the mask is 0x0F, so
        // 0xE2 gives 2, and E2 82 AC ends as U+20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += length;
    }
    return true;
}

} // namespace libUtf8
