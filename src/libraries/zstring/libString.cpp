/*
 * Works on bytes, not letters, with the ASCII ranges spelled out so that the locale plays no part.
 * trim, splitBySub and encodeUrl build new strings and leave their input alone, while
 * checkCharSpecial looks up a single byte in a JSON list through libTable. An absent text gives no
 * pieces, false or nullopt respectively.
 */
#include "libString.h"

#include "libTable.h"

#include <cstdio>

namespace libString {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Printable ASCII that is neither letter, digit nor space, plus the lead bytes of the UTF-8
// Latin-1 punctuation block (194) and of U+2000..U+2FFF (226).
const nlohmann::json& specialCodes() {
    // Built once, on first use; being static, it can be returned by reference.
    static const nlohmann::json codes = [] {
        nlohmann::json list = nlohmann::json::array();
        for (int c = 33; c <= 126; ++c)
            if (!isAlnum(static_cast<unsigned char>(c))) list.push_back(c);
        list.push_back(194);
        list.push_back(226);
        return list;
    }();
    return codes;
}

} // namespace

std::string trim(const std::string& text) {
    size_t first = 0;
    while (first < text.size() && isSpace(text[first]))
        ++first;
    // A text of nothing but blanks ends here, so the backward loop below needs no lower bound: the
    // byte at first stops it at the latest.
    if (first == text.size()) return "";
    size_t last = text.size();
    while (isSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::vector<std::string> splitBySub(const std::optional<std::string>& text, char separator) {
    std::vector<std::string> pieces;
    if (!text) return pieces;
    std::string piece;
    for (char c : *text) {
        if (c == separator || c == '|') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            // A moved-from string has an unspecified value, so it is emptied before the next piece
            // starts.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

bool checkCharSpecial(const std::optional<std::string>& text) {
    if (!text || text->empty()) return false;
    // Unsigned, because a plain char may be negative: byte 0xE2 has to compare as 226, not -30.
    return libTable::checkExistElement(&specialCodes(), static_cast<unsigned char>((*text)[0]));
}

std::optional<std::string> encodeUrl(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Line feeds become CR LF, and "~" and "#" go, before anything is escaped.
    std::string plain;
    plain.reserve(text->size());
    for (char c : *text) {
        if (c == '\n') {
            plain += "\r\n";
        } else if (c != '~' && c != '#') {
            plain += c;
        }
    }
    std::string out;
    // Escaping at worst triples a byte, as "%0D" does.
    out.reserve(plain.size() * 3);
    bool lastPlus = false;
    for (char ch : plain) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            // Runs of spaces merge into one "+"; a "+" of the input is already escaped.
            if (!lastPlus) out += '+';
            lastPlus = true;
            continue;
        }
        lastPlus = false;
        if (isAlnum(c)) {
            out += ch;
        } else {
            // Percent sign, two hex digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace libString
