// The ad manager: the network records and the remote ad configuration, the start counter
// "ads.sys", the start of the three networks, and loading and showing ads under the remote rules.
// Ownership: the manager owns its plug-ins; its timers, its request and the plug-ins' events are
// bound to the manager's lifetime, so they do nothing once it is gone. One manager serves
// one runtime: `init` makes it, and calls made with another runtime do nothing.
#pragma once

#include "AdPlugin.h"
#include "AdsRules.h"
#include "config.h"

#include <Deadline.h>
#include <Runtime.h>
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AdsManager {

// The record that a show passes to its caller just before an ad goes on screen.
struct ShowNotice {
    std::string name; // "admob", "chartboost" or "vungle"
    std::string type; // the kind
};
using NoticeFunction = std::function<void(const ShowNotice&)>;

// Deployment values and the run's facts; none of them is logged.
struct Settings {
    std::string url;         // service base address; empty: no service, the request fails at once
    std::string secretKey;   // access key sent as `secret_key`
    std::string platform;    // short name: "android" and "ios" have network records
    AdPluginFactory plugins; // empty: every plug-in is absent
};

class Manager {
  public:
    Manager(engine::Runtime& rt, Settings settings);
    // Writes a start count still on its way to "ads.sys".
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The configuration of start-up: `url`, `AppId`, `priorityNetwork`, `admob`, `chartboost`,
    // `vungle`, each optional. Counts this start in "ads.sys"; starts nothing.
    void init(const nlohmann::json& configuration);
    // Merges `admob`, `chartboost` and `vungle` of the map into the network records.
    void setDataAds(const nlohmann::json& data);
    // Asks the service for the remote configuration (at most 10 s), starts the networks unless the
    // reply switches them off, then runs onDone.
    engine::DeadlineRequest getData(std::function<void()> onDone);

    void showBanner(const std::optional<nlohmann::json>& position = std::nullopt, NoticeFunction notice = {});
    void hideBanner();
    void showInterstitial(std::function<void()> onClosed = {}, std::function<void()> onDisplayed = {});

    void show(const std::string& kind, NoticeFunction notice = {});
    bool checkShow() const;
    bool showAdmob(const std::string& kind, const nlohmann::json& options = nullptr,
                   NoticeFunction notice = {});
    bool showChartboost(const std::string& kind, NoticeFunction notice = {});
    bool showVungle(const std::string& kind, NoticeFunction notice = {});
    void loadAdmob(const std::optional<std::vector<std::string>>& list = std::nullopt);
    void loadChartboost(const std::optional<std::vector<std::string>>& list = std::nullopt);
    void loadVungle(const std::optional<std::vector<std::string>>& list = std::nullopt);
    bool checkLoadedAdmob(const std::string& kind) const;
    bool checkLoadedChartboost(const std::string& kind) const;
    bool checkLoadedVungle(const std::string& kind) const;

    // State, for the game's tests.
    const nlohmann::json& record(AdNetwork n) const { return net(n).record; }
    const nlohmann::json& priorities() const { return priorities_; }
    const nlohmann::json& appSettings() const { return app_; }
    const nlohmann::json& startState() const { return startState_; }
    const std::string& url() const { return url_; }
    const std::string& appId() const { return appId_; }
    bool isInitialised(AdNetwork n) const { return net(n).initialised; }
    bool isLoading(AdNetwork n, const std::string& kind) const;
    bool hasPending(AdNetwork n, const std::string& kind) const { return net(n).pending.count(kind) > 0; }
    int showRequestCount() const { return showRequests_; }
    int interstitialCounter() const { return interstitialCounter_; }
    // A full-screen ad is on screen: displayed and not closed yet.
    bool isCovering() const { return covering_; }
    const std::shared_ptr<AdPlugin>& plugin(AdNetwork n) const { return net(n).plugin; }

  private:
    struct Network {
        AdNetwork id;
        std::string name;
        nlohmann::json record;
        std::shared_ptr<AdPlugin> plugin;
        bool initialised = false;
        std::map<std::string, bool> loading;
        std::map<std::string, std::function<void()>> pending;
    };
    Network& net(AdNetwork n) { return networks_[static_cast<size_t>(n)]; }
    const Network& net(AdNetwork n) const { return networks_[static_cast<size_t>(n)]; }

    std::optional<nlohmann::json> perPlatform(const nlohmann::json& member) const;
    std::optional<std::string> unitId(AdNetwork n, const std::string& kind) const;
    bool usable(const Network& n) const;
    void load(AdNetwork n, const std::optional<std::vector<std::string>>& list);
    bool showOn(AdNetwork n, const std::string& kind, const nlohmann::json& options,
                const NoticeFunction& notice);
    void setPending(AdNetwork n, const std::string& kind, nlohmann::json options, NoticeFunction notice);
    void runPending(AdNetwork n, const std::string& kind);
    void onReply(const engine::HttpResponse& reply);
    void startNetworks();
    AdPlugin::EventHandler handlerFor(AdNetwork n);
    void onEvent(AdNetwork n, const AdEvent& e);
    void onVungleEvent(const AdEvent& e);
    void saveStartOnceShown();
    void writeStart();
    void runClosed();
    void runDisplayed();
    std::string requestUrl() const;

    engine::Runtime& rt_;
    std::optional<nlohmann::json> unsavedStart_;  // the count, until the first frame is shown
    std::optional<engine::Lifetime> startWriter_; // alive while the start count waits for its write
    Settings settings_;
    std::string url_;
    std::string appId_ = "YOUR_APP_ID";
    nlohmann::json priorities_ = {{"banner", 0}, {"interstitial", 0}, {"rewardedVideo", 0}};
    nlohmann::json app_ = nlohmann::json::object();
    nlohmann::json startState_ = nlohmann::json::object();
    std::array<Network, 3> networks_;
    std::map<std::string, bool> vungleAvailable_;
    bool covering_ = false;
    std::function<void()> onClosed_, onDisplayed_;
    int showRequests_ = 0;
    int interstitialCounter_ = 0;
    engine::Lifetime life_; // last: it ends first, so nothing bound to it runs in a manager going away
};

// The manager of the run, once `init` has made it for this runtime; else null.
Manager* current(engine::Runtime& rt);
// Start-up: the deployment settings, the platform's plug-ins and the start-up configuration.
void init(engine::Runtime& rt, const Config& config, const nlohmann::json& configuration);
// Makes the run's manager with these settings and runs its init.
Manager& init(engine::Runtime& rt, Settings settings, const nlohmann::json& configuration);

// The game's calls; each does nothing without a manager, except that getData still completes.
void getData(engine::Runtime& rt, std::function<void()> onDone);
void showBanner(engine::Runtime& rt);
void hideBanner(engine::Runtime& rt);
void showInterstitial(engine::Runtime& rt);
// Whether a full-screen ad covers the game now. A phone puts the game aside while one is up; on the
// desktop the ad is drawn over the running game, so screens that run on by themselves hold still.
bool isCovering(engine::Runtime& rt);

} // namespace AdsManager
