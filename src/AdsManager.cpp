/*
 * Keeps one record per ad network and drives the networks through their plug-ins. `init` lays the
 * start-up configuration over the default records and counts the start; `getData` then asks the
 * service, lays the reply over the same records and starts the networks. A Started event raises
 * `initialised`, without which `load` does nothing; later events lower the loading flags, run a
 * waiting show or load the next ad. `show` and `showBanner` go through `showOn`, which shows a
 * ready ad or asks for a load, and a show that found nothing ready waits in `pending` for the
 * event that reports the ad.
 */
#include "AdsManager.h"

#include "AdHouse.h"
#include "global.h"
#include "libFile.h"

#include <Bound.h>
#include <JsonReader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace AdsManager {

namespace {

using nlohmann::json;

constexpr double kRequestTimeoutMs = 10000;
constexpr double kInterstitialDecisionMs = 10;
// The configuration is a few records of ids and numbers; a reply beyond these is a failed request.
constexpr engine::JsonLimits kReplyLimits{256 << 10, 32};
const char* const kStartFile = "ads.sys";

// Lays `incoming` over `into`, going down into nested objects so that sibling keys survive:
// {"AppId": {"ios": "x"}} leaves the android entry as it was. Arrays and plain values replace what
// was there.
void merge(json& into, const json& incoming) {
    if (!into.is_object()) into = json::object();
    for (const auto& [key, value] : incoming.items()) {
        // Null, false and "" count as not given and cannot erase a value. The number 0 is not
        // equal to false here, so an `adStatus` of 0 does get through and switches a network off.
        if (value.is_null() || value == false) continue;
        if (value.is_object())
            merge(into[key], value);
        else if (value != "")
            into[key] = value;
    }
}

json platformMap(const json& each) {
    return {{"android", each}, {"ios", each}};
}

// The record a network has before any configuration. It must hold `adType` and `adStatus`, because
// a missing `adStatus` makes `usable` refuse the network.
json defaultRecord(AdNetwork n) {
    json r;
    const json kindIds = {{"banner", ""}, {"interstitial", ""}, {"rewardedVideo", ""}};
    switch (n) {
    case AdNetwork::AdMob:
        r["AppId"] = platformMap("");
        r["UnitId"] = platformMap(kindIds);
        break;
    case AdNetwork::Chartboost:
        r["AppId"] = platformMap("");
        r["Signature"] = platformMap("");
        break;
    case AdNetwork::Vungle:
        // With empty maps Vungle has no ids at all, so `startNetworks` passes it over until a
        // configuration brings an AppId and its placements.
        r["AppId"] = json::object();
        r["UnitId"] = platformMap(json::object());
        break;
    }
    // 7 is none of the codes 0 to 6 that `adTypeKinds` tells apart, so it stands for every kind.
    r["adType"] = 7;
    r["adStatus"] = 1;
    return r;
}

// Both tables are indexed by the enum's value and must keep the order of `AdNetwork`.
const char* const kNetworkNames[] = {"admob", "chartboost", "vungle"};
const char* const kRecordKeys[] = {"admob", "chartboost", "vungle"};

// The start count is a whole number from 0 up, as a best score is.
std::string checkStartCount(json& read) {
    // A missing count is fine and reads as 0 later. One that is present but malformed is set to 0,
    // and the returned reason tells `readSaved` about it.
    auto count = read.find("countStartAds");
    if (count == read.end() || savedScore(*count)) return {};
    std::string reason = "countStartAds " + count->dump() + " is not a count";
    *count = 0;
    return reason;
}

} // namespace
// ---- The manager ----

Manager::~Manager() {
    // Uses `rt_`, so the runtime must still be alive when the manager goes.
    writeStart();
}

// Written once the coming frame has been presented: the write's flushes to disk can take a good
// part of a second on a busy disk, and the first screen must not wait for them. A manager that goes
// before then (the runtime's shutdown takes it) writes it on its way out.
void Manager::saveStartOnceShown() {
    // A listener already waiting is enough: it reads `unsavedStart_` when it runs, so it writes
    // the newest count.
    if (startWriter_) return;
    const int64_t shown = rt_.frameNumber() + 1;
    startWriter_.emplace();
    rt_.addFrameListener(*startWriter_, [this, shown] {
        // Called during frame 5, `shown` is 6 and the write happens at the first call that sees
        // frame 7, when frame 6 is done.
        if (rt_.frameNumber() <= shown) return;
        startWriter_.reset();
        writeStart();
    });
}

// Does nothing when no count is waiting, so the listener, `init` and the destructor can each call
// it without writing twice. The count is dropped even after a failed write, which is reported and
// not tried again.
void Manager::writeStart() {
    if (!unsavedStart_) return;
    if (!libFile::saveTableToFile(rt_, *unsavedStart_, kStartFile))
        std::fprintf(stderr, "zandrix: cannot write %s\n", kStartFile);
    unsavedStart_.reset();
}

Manager::Manager(engine::Runtime& rt, Settings settings) : rt_(rt), settings_(std::move(settings)) {
    url_ = settings_.url;
    for (AdNetwork n : {AdNetwork::AdMob, AdNetwork::Chartboost, AdNetwork::Vungle}) {
        Network& network = net(n);
        network.id = n;
        network.name = kNetworkNames[static_cast<size_t>(n)];
        network.record = defaultRecord(n);
        // The factory may return null; such a network keeps its record but is never started,
        // loaded or shown.
        if (settings_.plugins) network.plugin = settings_.plugins(n);
    }
}

// Takes in the configuration first, then reads the start file, adds this start and leaves the
// write for later. A `configuration` that is not an object changes no setting, but the start is
// still counted.
void Manager::init(const json& configuration) {
    if (configuration.is_object()) {
        if (auto it = configuration.find("url"); it != configuration.end() && it->is_string()) url_ = *it;
        if (auto it = configuration.find("AppId"); it != configuration.end()) {
            // A whole number is accepted as an id too: 42 becomes "42".
            if (auto id = idText(*it)) appId_ = *id;
        }
        // Replaces the whole map instead of merging it. A kind left out then has no priority, and
        // `show` ignores requests for it.
        if (auto it = configuration.find("priorityNetwork"); it != configuration.end() && it->is_object())
            priorities_ = *it;
        setDataAds(configuration);
    }

    // An earlier count still on its way goes to the file first, so the file read here is whole.
    if (Manager* running = current(rt_); running && running != this) running->writeStart();
    writeStart();
    auto saved = libFile::readSaved(rt_, kStartFile, checkStartCount);
    startState_ = std::move(saved.value);
    long long count = savedScore(startState_.value("countStartAds", json(0))).value_or(0);
    // A file holding 4 gives 5, the number `checkShow` compares with `start_ads`. At the largest
    // value the count stays put, since adding 1 would overflow.
    startState_["countStartAds"] = count < std::numeric_limits<long long>::max() ? count + 1 : count;
    // A file that could not be read keeps what it holds; this run counts without it.
    if (!saved.leaveAlone) {
        unsavedStart_ = startState_;
        saveStartOnceShown();
    }

    // Vungle needs no entries here, because `isLoading` takes a missing one as false.
    for (AdNetwork n : {AdNetwork::AdMob, AdNetwork::Chartboost})
        for (const auto& kind : kinds)
            net(n).loading[kind] = false;
}

// Serves both the start-up configuration and the service's reply. Since each call merges over what
// is there, the later source wins for the values it gives.
void Manager::setDataAds(const json& data) {
    if (!data.is_object()) return;
    for (AdNetwork n : {AdNetwork::AdMob, AdNetwork::Chartboost, AdNetwork::Vungle}) {
        auto it = data.find(kRecordKeys[static_cast<size_t>(n)]);
        if (it != data.end() && it->is_object()) merge(net(n).record, *it);
    }
}

// The result contains the secret key, so it must not be logged. Each value is encoded, because a
// raw & or = in a device name would break up the query.
std::string Manager::requestUrl() const {
    const auto& d = rt_.device();
    std::string resolution = std::to_string(d.pixelWidth) + "x" + std::to_string(d.pixelHeight);
    return url_ + "/getdata?secret_key=" + encodeQuery(settings_.secretKey) +
           "&appid=" + encodeQuery(appId_) + "&platform=" + encodeQuery(settings_.platform) +
           "&deviceid=" + encodeQuery(d.deviceId) + "&devicename=" + encodeQuery(d.model) +
           "&resolution=" + encodeQuery(resolution);
}

engine::DeadlineRequest Manager::getData(std::function<void()> onDone) {
    // Both ways out share this step, so `onDone` runs after the reply has been dealt with, and
    // runs for a failed request as well.
    auto finish = [this, onDone = std::move(onDone)](const engine::HttpResponse& reply) {
        onReply(reply);
        if (onDone) onDone();
    };
    // On this path `onDone` runs before `getData` returns, so a caller must have its own state
    // ready before calling.
    if (url_.empty()) {
        // No service deployed: the same as a request that failed at once.
        engine::HttpResponse failed;
        failed.isError = true;
        failed.status = -1;
        finish(failed);
        return {};
    }
    // Bound to the manager's life: neither the answer nor the time-out reaches one that is gone.
    return engine::getWithin(rt_, life_, requestUrl(), kRequestTimeoutMs, std::move(finish));
}

// A failed, refused or malformed reply leaves the settings as they are and the networks still
// start from them; only a held `status` of 0 stops that.
void Manager::onReply(const engine::HttpResponse& reply) {
    if (!reply.isError && reply.status == 200) {
        auto read = engine::readJson(reply.body, kReplyLimits);
        if (!read.ok())
            std::fprintf(stderr, "zandrix: ad configuration reply refused: %s\n", read.error.c_str());
        const json& body = read.value;
        if (body.is_object()) {
            // The records must be merged before `startNetworks` below, which takes the ids from
            // them.
            if (auto it = body.find("data"); it != body.end()) setDataAds(*it);
            if (auto it = body.find("app"); it != body.end() && it->is_object()) {
                // The app settings are replaced whole, so a key absent from the newest reply is
                // gone. Priorities are copied one by one: `priority_banner` overwrites the
                // "banner" entry, and kinds the reply omits keep theirs.
                app_ = *it;
                for (const auto& kind : kinds) {
                    auto p = app_.find("priority_" + kind);
                    if (p != app_.end() && !p->is_null()) priorities_[kind] = *p;
                }
            }
        }
    }
    // A `status` of "0" as text holds the networks back just as the number does; a missing one
    // does not.
    if (!readsAs(app_, "status", 0)) startNetworks();
}

// Picks this platform's entry from a map such as {"android": a, "ios": b}. Any other platform name
// finds nothing in the default maps, which leaves the networks without ids.
std::optional<json> Manager::perPlatform(const json& m) const {
    if (!m.is_object() || settings_.platform.empty()) return std::nullopt;
    auto it = m.find(settings_.platform);
    if (it == m.end() || it->is_null()) return std::nullopt;
    return *it;
}

bool Manager::usable(const Network& n) const {
    return n.plugin && readsAs(n.record, "adStatus", 1);
}

// Gives each usable network its ids. `initialised` goes down before each start, so no load reaches
// a plug-in until its Started event has arrived, even when `getData` is called a second time.
void Manager::startNetworks() {
    auto text = [this](const json& record, const char* key) -> std::optional<std::string> {
        auto it = record.find(key);
        if (it == record.end()) return std::nullopt;
        auto v = perPlatform(*it);
        return v ? idText(*v) : std::nullopt;
    };
    Network& admob = net(AdNetwork::AdMob);
    if (usable(admob)) {
        if (auto appId = text(admob.record, "AppId")) {
            admob.initialised = false;
            admob.plugin->init({{"appId", *appId}}, handlerFor(AdNetwork::AdMob));
        }
    }
    Network& chartboost = net(AdNetwork::Chartboost);
    if (usable(chartboost)) {
        auto appId = text(chartboost.record, "AppId");
        auto sig = text(chartboost.record, "Signature");
        if (appId && sig) {
            chartboost.initialised = false;
            chartboost.plugin->init({{"appId", *appId}, {"appSig", *sig}, {"hasUserConsent", true}},
                                    handlerFor(AdNetwork::Chartboost));
        }
    }
    Network& vungle = net(AdNetwork::Vungle);
    if (usable(vungle)) {
        auto appId = text(vungle.record, "AppId");
        auto interstitial = unitId(AdNetwork::Vungle, "interstitial");
        auto rewarded = unitId(AdNetwork::Vungle, "rewardedVideo");
        // Vungle receives its placements at start and not with each load, so it starts only when
        // the app id and both placements are known.
        if (appId && interstitial && rewarded) {
            vungle.initialised = false;
            vungle.plugin->init(
                {{"provider", "vungle"}, {"appId", *appId + "," + *interstitial + "," + *rewarded}},
                handlerFor(AdNetwork::Vungle));
        }
    }
}

// Any gap on the way (no UnitId, no entry for the platform, no such kind) gives nullopt.
// Chartboost's default record has no UnitId, which is why `load` does not ask for one there.
std::optional<std::string> Manager::unitId(AdNetwork n, const std::string& kind) const {
    const json& record = net(n).record;
    auto it = record.find("UnitId");
    if (it == record.end()) return std::nullopt;
    auto ids = perPlatform(*it);
    if (!ids || !ids->is_object()) return std::nullopt;
    auto id = ids->find(kind);
    return id == ids->end() ? std::nullopt : idText(*id);
}

AdPlugin::EventHandler Manager::handlerFor(AdNetwork n) {
    // The network is captured because an `AdEvent` does not say which one sent it.
    return engine::bound(life_, [this, n](const AdEvent& e) { onEvent(n, e); });
}

// ---- Loading ----

bool Manager::isLoading(AdNetwork n, const std::string& kind) const {
    auto it = net(n).loading.find(kind);
    return it != net(n).loading.end() && it->second;
}

// Without a list it loads the kinds named by `adType`; a given list is taken as it is. Kinds
// already loading, or lacking an id they need, are skipped silently.
void Manager::load(AdNetwork n, const std::optional<std::vector<std::string>>& list) {
    Network& network = net(n);
    if (!usable(network) || !network.initialised) return;
    for (const auto& kind : list ? *list : adTypeKinds(network.record.value("adType", json()))) {
        auto priority = priorities_.is_object() ? priorities_.find(kind) : priorities_.end();
        // A priority of 0 switches a kind off, while a missing one does not stop the load. With
        // {"banner": 0, "interstitial": 1} and `adType` 4, only the interstitial is requested.
        if (priority != priorities_.end() && readsAsNumber(*priority) == 0.0) continue;
        if (isLoading(n, kind)) continue;
        std::optional<std::string> id;
        if (n != AdNetwork::Chartboost) {
            id = unitId(n, kind);
            if (!id) continue;
        }
        // Stays up until an event lowers it, so repeated requests for the same kind reach the
        // plug-in once.
        network.loading[kind] = true;
        switch (n) {
        case AdNetwork::AdMob:
            network.plugin->load(kind, {{"adUnitId", *id}, {"hasUserConsent", true}});
            break;
        case AdNetwork::Chartboost:
            network.plugin->load(kind, json::object());
            break;
        case AdNetwork::Vungle:
            network.plugin->load(*id, json::object());
            break;
        }
    }
}

void Manager::loadAdmob(const std::optional<std::vector<std::string>>& list) {
    load(AdNetwork::AdMob, list);
}
void Manager::loadChartboost(const std::optional<std::vector<std::string>>& list) {
    load(AdNetwork::Chartboost, list);
}
void Manager::loadVungle(const std::optional<std::vector<std::string>>& list) {
    load(AdNetwork::Vungle, list);
}

bool Manager::checkLoadedAdmob(const std::string& kind) const {
    const auto& p = net(AdNetwork::AdMob).plugin;
    return p && p->isLoaded(kind);
}
bool Manager::checkLoadedChartboost(const std::string& kind) const {
    const auto& p = net(AdNetwork::Chartboost).plugin;
    return p && p->isLoaded(kind);
}
// Answered from the last Available event and not by the plug-in; `showOn` clears the entry when it
// uses the ad.
bool Manager::checkLoadedVungle(const std::string& kind) const {
    auto it = vungleAvailable_.find(kind);
    return it != vungleAvailable_.end() && it->second;
}

// ---- Events ----

void Manager::onEvent(AdNetwork n, const AdEvent& e) {
    if (n == AdNetwork::Vungle) return onVungleEvent(e);
    Network& network = net(n);
    switch (e.phase) {
    case AdPhase::Started:
        network.initialised = true;
        load(n, std::nullopt);
        return;
    case AdPhase::Loaded:
        network.loading[e.type] = false;
        runPending(n, e.type);
        return;
    case AdPhase::Failed:
        // The flag must come down first, or the `load` on the next line would take the kind as
        // still loading and skip it.
        network.loading[e.type] = false;
        load(n, std::vector<std::string>{e.type});
        return;
    default:
        break;
    }
    // Reached by the remaining phases only. An error among them lowers the loading flag and
    // touches neither `covering_` nor the stored callbacks.
    if (e.isError) {
        network.loading[e.type] = false;
    } else if (e.phase == AdPhase::Closed) {
        if (e.type != "banner") covering_ = false;
        // The next ad is requested before the callback runs, so a show made from the callback
        // finds the load under way and does not start another.
        load(n, std::vector<std::string>{e.type});
        runClosed();
    } else if (e.phase == AdPhase::Displayed) {
        if (e.type != "banner") covering_ = true;
        runDisplayed();
    }
}

void Manager::onVungleEvent(const AdEvent& e) {
    // Vungle events carry a placement id, while the flags and pending shows are kept by kind, so
    // the id is looked up in the record. If two kinds share a placement, the first in `kinds` gets
    // the event.
    std::optional<std::string> kind;
    for (const auto& k : kinds)
        if (!kind && unitId(AdNetwork::Vungle, k) == e.placementId) kind = k;
    Network& vungle = net(AdNetwork::Vungle);
    switch (e.phase) {
    case AdPhase::Started:
        vungle.initialised = true;
        load(AdNetwork::Vungle, std::nullopt);
        break;
    case AdPhase::Ended:
        // Cleared even when the placement is unknown, so a changed record cannot leave the game
        // covered.
        covering_ = false;
        if (kind) load(AdNetwork::Vungle, std::vector<std::string>{*kind});
        runClosed();
        break;
    case AdPhase::Available:
        if (!kind) break;
        vungle.loading[*kind] = false;
        vungleAvailable_[*kind] = e.isAdPlayable;
        runPending(AdNetwork::Vungle, *kind);
        break;
    default:
        break;
    }
}

void Manager::runClosed() {
    // The slot is emptied before the call, so the callback runs once and may store a new one
    // without it being wiped.
    if (auto fn = std::exchange(onClosed_, nullptr)) fn();
}

void Manager::runDisplayed() {
    if (auto fn = std::exchange(onDisplayed_, nullptr)) fn();
}

// ---- Showing ----

bool Manager::showOn(AdNetwork n, const std::string& kind, const json& options,
                     const NoticeFunction& notice) {
    Network& network = net(n);
    if (!readsAs(network.record, "adStatus", 1)) return false;
    auto served = adTypeKinds(network.record.value("adType", json()));
    if (std::find(served.begin(), served.end(), kind) == served.end()) return false;
    bool loaded = n == AdNetwork::AdMob        ? checkLoadedAdmob(kind)
                  : n == AdNetwork::Chartboost ? checkLoadedChartboost(kind)
                                               : checkLoadedVungle(kind);
    // The plug-in is checked again because Vungle's readiness comes from the manager's own map.
    if (loaded && network.plugin) {
        if (notice) notice({network.name, kind});
        switch (n) {
        case AdNetwork::AdMob:
            network.plugin->show(kind, options);
            break;
        case AdNetwork::Chartboost:
            network.plugin->show(kind, json::object());
            break;
        case AdNetwork::Vungle:
            // One availability serves one show; the next must wait for another Available event.
            vungleAvailable_[kind] = false;
            // Vungle reports no display: its ad covers from the show until it has ended.
            if (kind != "banner") covering_ = true;
            network.plugin->show(kind,
                                 {{"placementId", unitId(n, kind).value_or("")}, {"isSoundEnabled", true}});
            break;
        }
        return true;
    }
    if (!isLoading(n, kind)) load(n, std::vector<std::string>{kind});
    return false;
}

// This and the two below skip the priorities and `checkShow`: only the record and a ready ad
// decide.
bool Manager::showAdmob(const std::string& kind, const json& options, NoticeFunction notice) {
    return showOn(AdNetwork::AdMob, kind, options, notice);
}
bool Manager::showChartboost(const std::string& kind, NoticeFunction notice) {
    return showOn(AdNetwork::Chartboost, kind, nullptr, notice);
}
bool Manager::showVungle(const std::string& kind, NoticeFunction notice) {
    return showOn(AdNetwork::Vungle, kind, nullptr, notice);
}

// One show waits per network and kind; a later one replaces the earlier.
void Manager::setPending(AdNetwork n, const std::string& kind, json options, NoticeFunction notice) {
    // Kept by the manager and run only by it.
    net(n).pending[kind] = [this, n, kind, options = std::move(options), notice = std::move(notice)] {
        showOn(n, kind, options, notice);
    };
}

void Manager::runPending(AdNetwork n, const std::string& kind) {
    auto& pending = net(n).pending;
    auto it = pending.find(kind);
    if (it == pending.end()) return;
    // Taken out of the map before it runs, because the notice it calls may queue a new show for
    // the same kind, which must not be erased.
    auto action = std::move(it->second);
    pending.erase(it);
    action();
}

// Both limits must be reached; a missing one counts as 0. With `start_ads` 3 nothing shows on the
// second start, and with `start_show` 2 the first request is refused and the second passes.
bool Manager::checkShow() const {
    double runs = member(startState_, "countStartAds").value_or(0);
    return member(app_, "start_ads").value_or(0) <= runs &&
           member(app_, "start_show").value_or(0) <= showRequests_;
}

void Manager::show(const std::string& kind, NoticeFunction notice) {
    auto choice = choiceAt(priorities_.is_object() ? priorities_.value(kind, json()) : json());
    if (!choice) return;
    // Counted before the check, so a request counts towards `start_show` even when it is refused.
    // A kind without a valid priority has already returned and is not counted.
    ++showRequests_;
    if (!checkShow()) return;
    if (*choice == "random") choice = randomChoice(static_cast<int64_t>(std::floor(rt_.wallClock())));
    auto order = networksOf(*choice);
    // Priority 1 gives "admob", so AdMob, Vungle and Chartboost are tried in turn. Each miss may
    // start a load, but only the first network, AdMob, keeps the show waiting.
    for (AdNetwork n : order)
        if (showOn(n, kind, nullptr, notice)) return;
    if (!order.empty()) setPending(order.front(), kind, nullptr, std::move(notice));
}

// Banners come from AdMob alone and pass by the priorities and `checkShow`. A `pos_banner` from
// the service overrides the caller's position; with neither, the options are null.
void Manager::showBanner(const std::optional<json>& position, NoticeFunction notice) {
    std::optional<json> pos = position;
    if (auto it = app_.find("pos_banner"); it != app_.end() && !it->is_null()) pos = *it;
    json options = pos ? json{{"y", *pos}} : json(nullptr);
    if (!showOn(AdNetwork::AdMob, "banner", options, notice))
        setPending(AdNetwork::AdMob, "banner", options, std::move(notice));
}

void Manager::hideBanner() {
    Network& admob = net(AdNetwork::AdMob);
    if (!admob.plugin) return;
    admob.plugin->hide();
    // Without this, a banner still loading would appear after the game had hidden it.
    admob.pending.erase("banner");
}

// Decides on a short timer, using the settings held when it fires. The callbacks are stored only
// when the counter is 0; a skipped call drops them, so a caller must not rely on `onClosed` to
// carry on.
void Manager::showInterstitial(std::function<void()> onClosed, std::function<void()> onDisplayed) {
    rt_.timers().after(
        life_, kInterstitialDecisionMs,
        [this, onClosed = std::move(onClosed), onDisplayed = std::move(onDisplayed)]() mutable {
            double spacing = member(app_, "dis_show_interstitial").value_or(0);
            if (interstitialCounter_ == 0) {
                onClosed_ = std::move(onClosed);
                onDisplayed_ = std::move(onDisplayed);
                show("interstitial");
            }
            // With a spacing of 2 the counter goes 0, 1, 2 and back to 0, so one call in three
            // asks for an ad. With 0 every call does.
            if (++interstitialCounter_ > spacing) interstitialCounter_ = 0;
        });
}

} // namespace AdsManager
