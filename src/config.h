// The content area and the deployment settings. Deployment values come from a JSON config file
// and from environment variables (which win); none has a literal secret in code.
#pragma once

#include <string>

struct AdNetworkIds {
    std::string admobAppId, admobBanner, admobInterstitial, admobRewarded;
    std::string chartboostAppId, chartboostSignature;
    std::string vungleAppId, vungleInterstitial, vungleRewarded;
};

struct Config {
    // Content area, in units
    int contentWidth = 768;
    int contentHeight = 1280;

    // Online score service base address, e.g. "https://scores.example.org/"; empty: not deployed.
    std::string scoreServiceUrl;
    // Ad-configuration service base address; the game appends "/getdata".
    std::string adConfigUrl;
    // The game's number at the ad-configuration service.
    std::string adAppId = "4";
    // Access key sent with ad-configuration requests. Never logged.
    std::string adSecretKey;
    AdNetworkIds android, ios;
    // "android" or "ios": the desktop build uses that platform's ad records and shows the game's
    // own house ads through them. Empty: no ad network starts on the desktop.
    std::string adPlatform;
    // Publisher named in the privacy policy.
    std::string publisherName = "Zandrix Games";
    std::string publisherWebsite = "https://zandrix.example.org";

    // Reads a JSON object of these keys, then the ZANDRIX_* environment variables. A missing or
    // damaged file leaves the defaults and says so on stderr.
    static Config load(const std::string& path);
    // The default settings a build configured with -DZANDRIX_SCORE_URL installs in the resource
    // directory; empty when there are none.
    static std::string defaultSettingsPath(const std::string& resourceDir);
};
