// Placeholder until the text helpers land.
#include "Function.h"

namespace Function {
std::string formatNumber(const std::optional<std::variant<long long, std::string>>&, std::optional<int>) { return ""; }
} // namespace Function
