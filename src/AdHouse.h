// The house-ad plug-in: stands in for an ad network on the desktop and draws the game's own ads,
// so the ad flows can be seen and tested without a network SDK. A banner strip goes at the asked
// position; a full-screen ad is a placard whose close button appears after 3 s. It reports start,
// load, display and close after short delays, and can be told to fail its loads. Every ad it
// draws is labelled as an ad.
// Ownership: the plug-in owns its banner and placard, drawn in the runtime's overlay above every
// scene; its delayed events hold it weakly and do nothing once it is gone.
#pragma once

#include "AdPlugin.h"

#include <Runtime.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace AdHouse {

struct Timing {
    double startMs = 100;
    double loadMs = 400;
    double displayMs = 50;
    double closeButtonMs = 3000;
};

class HouseAds : public AdPlugin, public std::enable_shared_from_this<HouseAds> {
  public:
    HouseAds(engine::Runtime& rt, AdNetwork network, Timing timing = {});
    ~HouseAds() override;

    void init(const nlohmann::json& options, EventHandler onEvent) override;
    void load(const std::string& what, const nlohmann::json& options) override;
    bool isLoaded(const std::string& kind) const override;
    void show(const std::string& kind, const nlohmann::json& options) override;
    void hide() override;

    // Later loads fail (AdMob, Chartboost: a failed event; Vungle: not playable).
    void setFailLoads(bool fail) { failLoads_ = fail; }
    // What pressing the placard's close button does.
    void close();

    const std::shared_ptr<engine::Group>& banner() const { return banner_; }
    const std::shared_ptr<engine::Group>& placard() const { return placard_; }
    const std::shared_ptr<engine::Group>& closeButton() const { return closeButton_; }

    static constexpr float kBannerHeight = 110;

  private:
    void deliver(AdEvent e, double delayMs);
    void removePlacard();
    // While the placard is up it takes every key press: the back key closes it once its close
    // button shows, and nothing reaches the screen it covers.
    bool onKey(const engine::KeyEvent& e);

    engine::Runtime& rt_;

    std::weak_ptr<engine::DisplayObject> overlay_;
    AdNetwork network_;
    Timing timing_;
    EventHandler onEvent_;
    std::map<std::string, bool> loaded_;
    bool failLoads_ = false;
    std::shared_ptr<engine::Group> banner_, placard_, closeButton_;
    std::string placardKind_, placardPlacement_;
    engine::Lifetime life_; // last: it ends first, before anything its callbacks use
};

std::shared_ptr<HouseAds> create(engine::Runtime& rt, AdNetwork network);

} // namespace AdHouse
