// Byte-wise text helpers for keys, server replies, player names and query strings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace libString {
std::string trim(const std::string& text);
// Pieces between separators; "|" always separates too, and empty pieces never appear.
std::vector<std::string> splitBySub(const std::optional<std::string>& text, char separator);
// Whether the first byte is punctuation or starts a UTF-8 punctuation range.
bool checkCharSpecial(const std::optional<std::string>& text);
std::optional<std::string> encodeUrl(const std::optional<std::string>& text);
} // namespace libString
