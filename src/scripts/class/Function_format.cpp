/*
 * Pads numbers and strings with leading zeros through one helper, so 42 at width 5 gives "00042".
 */
#include "Function.h"

namespace Function {

namespace {

std::string padded(std::string text, int width) {
    // Compared before subtracting, since the unsigned difference would wrap for longer text. Zeros
    // go before a minus sign too.
    if (width > static_cast<int>(text.size())) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

} // namespace

std::string formatNumber(const std::optional<std::variant<long long, std::string>>& value,
                         std::optional<int> width) {
    if (!value || !width) return "";
    if (const auto* number = std::get_if<long long>(&*value)) return padded(std::to_string(*number), *width);
    return padded(std::get<std::string>(*value), *width);
}

std::string formatNumber(long long value, int width) {
    return padded(std::to_string(value), width);
}

} // namespace Function
