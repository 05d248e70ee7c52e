/*
 * Builds the deployment settings in layers: the defaults of the struct, then the JSON file, then
 * the environment. Each layer replaces only the values it really supplies, so the order of the
 * steps in load decides which source wins. Problems with the file are reported on stderr and
 * loading goes on.
 */
#include "config.h"

#include <Files.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

void take(const nlohmann::json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    // A missing key or a value of another kind keeps the default: adAppId given as the number 7
    // stays "4". An empty string does replace it.
    if (it != j.end() && it->is_string()) out = it->get<std::string>();
}

void takeEnv(const char* name, std::string& out) {
    // A variable that is set but empty counts as unset, so it cannot blank a value from the file.
    if (const char* v = std::getenv(name); v && *v) out = v;
}

void takeNetworks(const nlohmann::json& j, AdNetworkIds& ids) {
    if (!j.is_object()) return;
    take(j, "admobAppId", ids.admobAppId);
    take(j, "admobBanner", ids.admobBanner);
    take(j, "admobInterstitial", ids.admobInterstitial);
    take(j, "admobRewarded", ids.admobRewarded);
    take(j, "chartboostAppId", ids.chartboostAppId);
    take(j, "chartboostSignature", ids.chartboostSignature);
    take(j, "vungleAppId", ids.vungleAppId);
    take(j, "vungleInterstitial", ids.vungleInterstitial);
    take(j, "vungleRewarded", ids.vungleRewarded);
}

} // namespace

Config Config::load(const std::string& path) {
    Config c;
    if (!path.empty()) {
        auto text = engine::Files::readFile(path);
        // With exceptions off, bad JSON gives a discarded value, which is no object and so takes
        // the second message below.
        auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
        if (!text) {
            std::fprintf(stderr, "zandrix: cannot read config %s; using defaults\n", path.c_str());
        } else if (!j.is_object()) {
            std::fprintf(stderr, "zandrix: config %s is not a JSON object; using defaults\n", path.c_str());
        } else {
            take(j, "scoreServiceUrl", c.scoreServiceUrl);
            take(j, "adConfigUrl", c.adConfigUrl);
            take(j, "adAppId", c.adAppId);
            take(j, "adSecretKey", c.adSecretKey);
            take(j, "publisherName", c.publisherName);
            take(j, "publisherWebsite", c.publisherWebsite);
            take(j, "adPlatform", c.adPlatform);
            if (!c.adPlatform.empty() && c.adPlatform != "android" && c.adPlatform != "ios") {
                std::fprintf(stderr,
                             "zandrix: adPlatform is \"android\" or \"ios\", not \"%s\"; ads stay off\n",
                             c.adPlatform.c_str());
                // Cleared, an unknown platform reads the same as none given.
                c.adPlatform.clear();
            }
            if (j.contains("android")) takeNetworks(j["android"], c.android);
            if (j.contains("ios")) takeNetworks(j["ios"], c.ios);
        }
    }
    takeEnv("ZANDRIX_SCORE_URL", c.scoreServiceUrl);
    takeEnv("ZANDRIX_AD_CONFIG_URL", c.adConfigUrl);
    takeEnv("ZANDRIX_AD_SECRET_KEY", c.adSecretKey);
    return c;
}

std::string Config::defaultSettingsPath(const std::string& resourceDir) {
    std::error_code ec;
    const auto path = std::filesystem::path(resourceDir) / "default_settings.json";
    // The error code overload makes a missing file or directory answer false instead of throwing;
    // load then skips the file for an empty path.
    return std::filesystem::is_regular_file(path, ec) ? path.string() : "";
}
