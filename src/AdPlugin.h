// What the ad manager asks of an ad network's plug-in, and the events a plug-in reports back.
// The three networks (AdMob, Chartboost, Vungle) speak through this one interface: real network
// SDKs on phones, the house-ad plug-in on the desktop, a scripted one in tests.
// Thread rule: every call and every event runs on the event thread. A plug-in never reports an
// event from inside a call to it: the manager answers a failed load with a new load at once, so an
// event delivered there would recurse.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

enum class AdNetwork { AdMob, Chartboost, Vungle };

enum class AdPhase {
    Started,   // the network has initialised
    Loaded,    // AdMob, Chartboost: an ad of `type` is ready
    Failed,    // AdMob, Chartboost: a load of `type` failed
    Closed,    // AdMob, Chartboost: the player closed the ad of `type`
    Clicked,   // AdMob, Chartboost
    Displayed, // AdMob, Chartboost: the ad of `type` is on screen
    Ended,     // Vungle: the ad of `placementId` has ended
    Available, // Vungle: availability of `placementId` changed, see `isAdPlayable`
    Other,
};

struct AdEvent {
    AdPhase phase = AdPhase::Other;
    std::string type; // the kind: "banner", "interstitial" or "rewardedVideo"
    bool isError = false;
    std::string placementId;   // Vungle
    bool isAdPlayable = false; // Vungle
};

class AdPlugin {
  public:
    using EventHandler = std::function<void(const AdEvent&)>;
    virtual ~AdPlugin() = default;
    // AdMob: {appId}; Chartboost: {appId, appSig, hasUserConsent};
    // Vungle: {provider: "vungle", appId: "app,interstitial placement,rewarded placement"}.
    virtual void init(const nlohmann::json& options, EventHandler onEvent) = 0;
    // `what` is the kind (AdMob, Chartboost) or the placement id (Vungle).
    // AdMob options: {adUnitId, hasUserConsent}.
    virtual void load(const std::string& what, const nlohmann::json& options) = 0;
    virtual bool isLoaded(const std::string& kind) const = 0;
    // AdMob banner options: {y: position}; Vungle: {placementId, isSoundEnabled}.
    virtual void show(const std::string& kind, const nlohmann::json& options) = 0;
    // Removes the banner.
    virtual void hide() = 0;
};

// Makes the plug-in of a network, or null when that plug-in cannot be loaded.
using AdPluginFactory = std::function<std::shared_ptr<AdPlugin>(AdNetwork)>;
