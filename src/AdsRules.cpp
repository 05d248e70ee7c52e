/*
 * Turns loosely typed configuration values into decisions: which kinds a network serves, which
 * networks to try and in what order, and how values go into the request. Numbers may arrive as
 * JSON numbers or as text, so the rules read them through `readsAsNumber`, where nullopt means no
 * usable number. The functions keep no state between calls.
 */
#include "AdsRules.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>

namespace AdsManager {

using nlohmann::json;

namespace {

// The index is the priority number from the configuration: 3 is "admob_only". `choiceAt` never
// returns entry 0.
const std::array<std::string, 8> kChoices = {
    "", "admob", "chartboost", "admob_only", "chartboost_only", "random", "vungle", "vungle_only"};
// "random" draws one of these choice indexes, each equally likely.
constexpr std::array<int, 9> kRandomChoices = {1, 2, 6, 1, 2, 6, 1, 2, 6};

} // namespace

// Accepts 7 and "7"; refuses "7x", " 7", booleans and null.
std::optional<double> readsAsNumber(const json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    // strtod, not from_chars: the web build's C++ library has no from_chars for doubles.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno only on an error, so an old ERANGE would otherwise refuse a good number.
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    if (errno == ERANGE || end != s.c_str() + s.size()) return std::nullopt;
    return d;
}

std::optional<double> member(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    return it == object.end() ? std::nullopt : readsAsNumber(*it);
}

// A missing or unreadable value equals nothing, not even 0.
bool readsAs(const json& object, const char* key, double value) {
    auto n = member(object, key);
    return n && *n == value;
}

// Fractions are refused: 12 becomes "12", 12.5 gives nullopt.
std::optional<std::string> idText(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    return std::nullopt;
}

// Only 0 means no kinds. A missing, fractional or unknown code means all of them.
std::vector<std::string> adTypeKinds(const json& adType) {
    auto code = readsAsNumber(adType);
    int c = code && *code == std::floor(*code) ? static_cast<int>(*code) : -1;
    switch (c) {
    case 0:
        return {};
    case 1:
        return {"banner"};
    case 2:
        return {"interstitial"};
    case 3:
        return {"rewardedVideo"};
    case 4:
        return {"banner", "interstitial"};
    case 5:
        return {"banner", "rewardedVideo"};
    case 6:
        return {"interstitial", "rewardedVideo"};
    default:
        return {kinds.begin(), kinds.end()};
    }
}

// 0 gives nullopt, which switches the kind off in `show`; so do 2.5 and 8.
std::optional<std::string> choiceAt(const json& priority) {
    auto p = readsAsNumber(priority);
    if (!p || *p != std::floor(*p) || *p < 1 || *p > 7) return std::nullopt;
    return kChoices[static_cast<size_t>(*p)];
}

// "random" yields an empty list, so it must be resolved by `randomChoice` first.
std::vector<AdNetwork> networksOf(const std::string& choice) {
    using enum AdNetwork;
    if (choice == "admob") return {AdMob, Vungle, Chartboost};
    if (choice == "chartboost") return {Chartboost, AdMob, Vungle};
    if (choice == "admob_only") return {AdMob};
    if (choice == "chartboost_only") return {Chartboost};
    if (choice == "vungle") return {Vungle, AdMob, Chartboost};
    if (choice == "vungle_only") return {Vungle};
    return {};
}

// The same second draws the same choice.
std::string randomChoice(int64_t seconds) {
    // A generator of our own: reseeding the runtime's would change the game's column draws.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(seconds));
    std::uniform_int_distribution<size_t> draw(0, kRandomChoices.size() - 1);
    return kChoices[static_cast<size_t>(kRandomChoices[draw(generator)])];
}

std::string encodeQuery(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would index outside `hex`. A space becomes %20.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A real phone's name wins over `adPlatform`. "Windows" with "ios" gives "ios", and with no
// setting "windows".
std::string platformShortName(const std::string& platformName, const std::string& adPlatform) {
    if (platformName == "Android") return "android";
    if (platformName == "iOS") return "ios";
    if (adPlatform == "android" || adPlatform == "ios") return adPlatform;
    std::string lower;
    for (unsigned char c : platformName)
        lower += static_cast<char>(std::tolower(c));
    return lower;
}

} // namespace AdsManager
