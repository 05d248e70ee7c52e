// The ad manager's rule tables: which kinds an ad-type code serves, which networks a priority
// tries and in what order, and how the remote configuration's loose values read.
#pragma once

#include "AdPlugin.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AdsManager {

// The ad kinds, in the order of the ad-type codes.
inline const std::array<std::string, 3> kinds = {"banner", "interstitial", "rewardedVideo"};

// The kinds served by an ad-type code.
std::vector<std::string> adTypeKinds(const nlohmann::json& adType);
// The choice name at a priority (1 to 7), or nothing: the kind is switched off.
std::optional<std::string> choiceAt(const nlohmann::json& priority);
// The networks tried for a choice, in order ("random" is drawn before this).
std::vector<AdNetwork> networksOf(const std::string& choice);
// What "random" stands for at this time in whole seconds: "admob", "chartboost" or "vungle", each
// equally likely, the same all through one second.
std::string randomChoice(int64_t seconds);
// A value as a URL query component.
std::string encodeQuery(const std::string& value);
// The platform short name: "android" or "ios" on phones, or the `adPlatform` setting on the
// desktop; any other platform's own name in lower case.
std::string platformShortName(const std::string& platformName, const std::string& adPlatform);

// A number, or a text that is wholly a number; anything else does not read as a number.
std::optional<double> readsAsNumber(const nlohmann::json& v);
// The member of an object as a number, when it reads as one.
std::optional<double> member(const nlohmann::json& object, const char* key);
bool readsAs(const nlohmann::json& object, const char* key, double value);
// An id as the plug-ins take it; texts and numbers are ids, everything else is absent.
std::optional<std::string> idText(const nlohmann::json& v);

} // namespace AdsManager
