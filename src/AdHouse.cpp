/*
 * Acts out an ad network on the overlay. Requests come in through init, load and show, and the
 * answers go to init's handler from runtime timers tied to life_; only the closing of a placard is
 * reported within the call itself. What is loaded is remembered per kind of ad, or per placement
 * for Vungle, and a full-screen show uses it up. Banner and placard are separate groups, so one
 * can come or go without the other.
 */
#include "AdHouse.h"

#include "startup.h"

#include <algorithm>
#include <utility>

namespace AdHouse {

namespace {

using engine::Color;

const char* networkName(AdNetwork n) {
    switch (n) {
    case AdNetwork::AdMob:
        return "admob";
    case AdNetwork::Chartboost:
        return "chartboost";
    case AdNetwork::Vungle:
        return "vungle";
    }
    return "";
}

// With both anchors at 0, x and y are the box's top left corner.
std::shared_ptr<engine::Rect> box(float w, float h, Color fill, float x = 0, float y = 0) {
    auto r = engine::make<engine::Rect>(w, h);
    r->fill = fill;
    r->anchorX = r->anchorY = 0;
    r->setPosition(x, y);
    return r;
}

// The position is the middle of the text: the badge puts "Ad" at 32, 17 in a box of 64 by 34.
std::shared_ptr<engine::Text> label(engine::Runtime& rt, const std::string& text, float size, Color color,
                                    float x, float y, bool bold = true) {
    auto t = engine::make<engine::Text>(rt, text, size, bold);
    t->color = color;
    t->setPosition(x, y);
    return t;
}

// The "Ad" badge every house ad carries.
std::shared_ptr<engine::Group> adBadge(engine::Runtime& rt, float x, float y) {
    auto g = engine::make<engine::Group>();
    auto b = g->add(box(64, 34, Color::rgb255(255, 204, 0)));
    b->stroke = Color::rgb255(40, 20, 0);
    b->strokeWidth = 2;
    g->add(label(rt, "Ad", 24, Color::rgb255(40, 20, 0), 32, 17));
    g->setPosition(x, y);
    return g;
}

// The banner's top edge for a position: a number is the top edge in content units, "top" and
// "bottom" the screen's edges; none puts it at the top.
float bannerTop(const nlohmann::json& options) {
    // The lowest top edge that still leaves the whole banner on screen. Numbers are clamped to it,
    // so -20 becomes 0; unknown words and other types also give 0.
    const float lowest = engine::kContentHeight - HouseAds::kBannerHeight;
    if (!options.is_object() || !options.contains("y")) return 0;
    const auto& y = options["y"];
    if (y.is_number()) return std::clamp(y.get<float>(), 0.f, lowest);
    if (y == "bottom") return lowest;
    return 0;
}

} // namespace

HouseAds::HouseAds(engine::Runtime& rt, AdNetwork network, Timing timing)
    : rt_(rt), overlay_(rt.overlay().shared_from_this()), network_(network), timing_(timing) {}

HouseAds::~HouseAds() {
    // If the overlay went first, there is no display tree left to take the groups out of.
    if (overlay_.expired()) return;
    if (banner_) banner_->removeFromParent();
    if (placard_) placard_->removeFromParent();
}

// The handler is looked up when the timer fires, not when the event is queued, so an event in
// flight goes to whichever handler init stored last.
void HouseAds::deliver(AdEvent e, double delayMs) {
    rt_.timers().after(life_, delayMs, [this, e = std::move(e)] {
        auto fn = onEvent_; // the handler may let go of this plug-in
        if (fn) fn(e);
    });
}

void HouseAds::init(const nlohmann::json&, EventHandler onEvent) {
    onEvent_ = std::move(onEvent);
    AdEvent e;
    e.phase = AdPhase::Started;
    deliver(e, timing_.startMs);
}

// The outcome is fixed at the call: setFailLoads during the delay changes only later loads. Vungle
// has no failed event here; it reports Available with isAdPlayable false.
void HouseAds::load(const std::string& what, const nlohmann::json&) {
    AdEvent e;
    if (network_ == AdNetwork::Vungle) {
        e.phase = AdPhase::Available;
        e.placementId = what;
        e.isAdPlayable = !failLoads_;
    } else {
        e.phase = failLoads_ ? AdPhase::Failed : AdPhase::Loaded;
        e.type = what;
        e.isError = failLoads_;
    }
    // The ad counts as loaded when the event says so, not before.
    bool ok = !failLoads_;
    rt_.timers().after(life_, timing_.loadMs, [this, e = std::move(e), what, ok] {
        // Set before the handler runs, so a handler that asks isLoaded at once gets the new
        // answer.
        loaded_[what] = ok;
        auto fn = onEvent_; // the handler may let go of this plug-in
        if (fn) fn(e);
    });
}

bool HouseAds::isLoaded(const std::string& kind) const {
    // find adds no entry, so a kind that was never loaded is simply not loaded.
    auto it = loaded_.find(kind);
    return it != loaded_.end() && it->second;
}

void HouseAds::show(const std::string& kind, const nlohmann::json& options) {
    const float w = engine::kContentWidth;
    if (kind == "banner") {
        // A second banner replaces the first instead of lying on top of it.
        if (banner_) banner_->removeFromParent();
        banner_ = rt_.overlay().add(engine::make<engine::Group>());
        auto strip = banner_->add(box(w, kBannerHeight, Color::rgb255(38, 18, 70)));
        strip->stroke = Color::rgb255(255, 204, 0);
        strip->strokeWidth = 3;
        strip->touch = [](engine::TouchEvent&) { return true; };
        banner_->add(adBadge(rt_, 16, 14));
        banner_->add(label(rt_, "ZANDRIX", 34, Color::rgb255(255, 230, 120), w / 2, 36));
        banner_->add(label(rt_, "A new night skyline every level", 22, Color::rgb255(230, 220, 255), w / 2,
                           78, false));
        // The parts are placed relative to the group, so moving the group moves the whole banner.
        banner_->y = bannerTop(options);
        AdEvent e;
        e.phase = AdPhase::Displayed;
        e.type = kind;
        deliver(e, timing_.displayMs);
        return;
    }

    std::string placement = options.is_object() ? options.value("placementId", std::string()) : std::string();
    // One load pays for one show. The key has to match the one load used: for Vungle, load("p1")
    // sets "p1", and a show with placementId "p1" clears it.
    loaded_[network_ == AdNetwork::Vungle ? placement : kind] = false;
    // A placard still up is replaced without a closing event.
    removePlacard();
    placardKind_ = kind;
    placardPlacement_ = placement;
    const float h = engine::kContentHeight;
    placard_ = rt_.overlay().add(engine::make<engine::Group>());
    // Covers the whole screen and takes touches and taps, so the game below does not react while
    // the ad is up.
    auto dim = placard_->add(box(w, h, Color{0.02f, 0.01f, 0.05f, 0.8f}));
    dim->touch = [](engine::TouchEvent&) { return true; };
    dim->tap = [](engine::TapEvent&) { return true; };
    auto card = placard_->add(box(600, 760, Color::rgb255(38, 18, 70), (w - 600) / 2, (h - 760) / 2));
    card->stroke = Color::rgb255(255, 204, 0);
    card->strokeWidth = 4;
    const float top = (h - 760) / 2;
    placard_->add(adBadge(rt_, (w - 600) / 2 + 20, top + 20));
    placard_->add(label(rt_, "ADVERTISEMENT", 22, Color::rgb255(255, 204, 0), w / 2, top + 90));
    placard_->add(label(rt_, "ZANDRIX", 72, Color::rgb255(255, 230, 120), w / 2, top + 250));
    placard_->add(
        label(rt_, "Line up three jewels.", 30, Color::rgb255(230, 220, 255), w / 2, top + 380, false));
    placard_->add(
        label(rt_, "Clear seventy, and the", 30, Color::rgb255(230, 220, 255), w / 2, top + 425, false));
    placard_->add(
        label(rt_, "night changes colour.", 30, Color::rgb255(230, 220, 255), w / 2, top + 470, false));
    placard_->add(label(rt_, std::string("House ad through ") + networkName(network_), 20,
                        Color::rgb255(170, 160, 200), w / 2, top + 700, false));

    closeButton_ = placard_->add(engine::make<engine::Group>());
    auto disc = closeButton_->add(engine::make<engine::Circle>(30));
    disc->fill = Color::rgb255(255, 204, 0);
    disc->stroke = Color::rgb255(40, 20, 0);
    disc->strokeWidth = 2;
    closeButton_->add(label(rt_, "X", 30, Color::rgb255(40, 20, 0), 0, 0));
    // The placard belongs to this plug-in and goes with it, so its handlers may use it freely.
    disc->tap = [this](engine::TapEvent&) {
        close();
        return true;
    };
    // The centre is 40 units in from the card's top and right edges; with a radius of 30 the disc
    // stays 10 units inside them.
    closeButton_->setPosition((w + 600) / 2 - 40, top + 40);
    closeButton_->isVisible = false;
    rt_.addFirstKeyListener(placard_, [this](const engine::KeyEvent& e) { return onKey(e); });
    // The timer is tied to the button, so the raw pointer is not used after the button is gone.
    rt_.timers().after(closeButton_, timing_.closeButtonMs,
                       [b = closeButton_.get()] { b->isVisible = true; });

    AdEvent e;
    e.phase = AdPhase::Displayed;
    e.type = kind;
    // Vungle gets no Displayed event; its handler next hears Ended, when the placard closes.
    if (network_ != AdNetwork::Vungle) deliver(e, timing_.displayMs);
}

// Can be called with no placard up. placardKind_ and placardPlacement_ are kept, because close
// still needs them for its event.
void HouseAds::removePlacard() {
    if (placard_) placard_->removeFromParent();
    placard_.reset();
    closeButton_.reset();
}

// A back press before the button shows is swallowed without closing anything. Key releases are
// passed on, and so is everything once placard_ is empty.
bool HouseAds::onKey(const engine::KeyEvent& e) {
    if (!placard_ || e.phase != engine::KeyPhase::Down) return false;
    if (startup::isBackKey(e.keyName) && closeButton_->isVisible) close();
    return true;
}

// The placard is gone before the event is sent, so a handler finds placard() empty and may show
// the next ad. A second call returns early, so one placard reports its closing once.
void HouseAds::close() {
    if (!placard_) return;
    removePlacard();
    AdEvent e;
    if (network_ == AdNetwork::Vungle) {
        e.phase = AdPhase::Ended;
        e.placementId = placardPlacement_;
    } else {
        e.phase = AdPhase::Closed;
        e.type = placardKind_;
    }
    if (onEvent_) onEvent_(e);
}

// Takes down the banner only and sends no event; a placard stays until it is closed or replaced.
void HouseAds::hide() {
    if (banner_) banner_->removeFromParent();
    banner_.reset();
}

// Uses the default Timing; tests that need other delays can construct HouseAds directly.
std::shared_ptr<HouseAds> create(engine::Runtime& rt, AdNetwork network) {
    return std::make_shared<HouseAds>(rt, network);
}

} // namespace AdHouse
