/*
 * Runs the load-time steps and turns the deployment settings into the JSON that the ad manager
 * starts from. `load` has to come before the first scene change, because scenes are found by the
 * names registered there. `initAds` passes on both the settings and the JSON built from them.
 */
#include "require.h"

#include "AdsManager.h"
#include "image_object.h"
#include "scenes.h"

namespace require {

void load(engine::Runtime& rt) {
    // language, Function, Box, effect, tiles_view, grid_view and game keep no load-time state;
    // image_object cuts the tile sheet, which the others read.
    image_object::load(rt);
    registerScenes(rt);
}

nlohmann::json adConfiguration(const Config& config) {
    // Takes a pointer to a member of AdNetworkIds, so one lambda reads the same field from the
    // Android and the iOS settings.
    auto perPlatform = [&](auto field) {
        return nlohmann::json{{"android", config.android.*field}, {"ios", config.ios.*field}};
    };
    auto unitIds = [&](const AdNetworkIds& ids) {
        return nlohmann::json{{"banner", ids.admobBanner},
                              {"interstitial", ids.admobInterstitial},
                              {"rewardedVideo", ids.admobRewarded}};
    };
    return {
        {"AppId", config.adAppId},
        {"admob",
         {{"AppId", perPlatform(&AdNetworkIds::admobAppId)},
          {"UnitId", {{"android", unitIds(config.android)}, {"ios", unitIds(config.ios)}}}}},
        {"chartboost",
         {{"AppId", perPlatform(&AdNetworkIds::chartboostAppId)},
          {"Signature", perPlatform(&AdNetworkIds::chartboostSignature)}}},
        {"priorityNetwork", {{"banner", 1}, {"interstitial", 5}, {"rewardedVideo", 0}}},
    };
}

void initAds(engine::Runtime& rt, const Config& config) {
    AdsManager::init(rt, config, adConfiguration(config));
}

} // namespace require
