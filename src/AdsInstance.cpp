#include "AdsManager.h"

#include "AdHouse.h"

#include <memory>
#include <utility>

namespace AdsManager {

using nlohmann::json;

namespace {

std::unique_ptr<Manager>& instance() {
    static std::unique_ptr<Manager> manager;
    return manager;
}
// The runtime the manager serves, known by its stage, whose life ends with the runtime.
struct Served {
    const engine::Group* stage = nullptr;
    engine::Owner life;
};
Served& instanceRuntime() {
    static Served served;
    return served;
}

} // namespace

Manager* current(engine::Runtime& rt) {
    const Served& served = instanceRuntime();
    if (isGone(served.life) || served.stage != &rt.stage()) return nullptr;
    return instance().get();
}

Manager& init(engine::Runtime& rt, Settings settings, const json& configuration) {
    instance() = std::make_unique<Manager>(rt, std::move(settings));
    instanceRuntime() = {&rt.stage(), engine::Owner(rt.stage())};
    // The plug-ins draw with this runtime, so the manager goes before it does.
    rt.addShutdownHook([&rt] {
        if (!current(rt)) return;
        instance().reset();
        instanceRuntime() = {};
    });
    instance()->init(configuration);
    return *instance();
}

void init(engine::Runtime& rt, const Config& config, const json& configuration) {
    Settings s;
    s.url = config.adConfigUrl;
    s.secretKey = config.adSecretKey;
    s.platform = platformShortName(rt.device().platformName, config.adPlatform);
    // The desktop shows the game's own ads, and only when told which phone it stands for.
    if (!config.adPlatform.empty()) s.plugins = [&rt](AdNetwork n) { return AdHouse::create(rt, n); };
    init(rt, std::move(s), configuration);
}

void getData(engine::Runtime& rt, std::function<void()> onDone) {
    if (Manager* m = current(rt))
        m->getData(std::move(onDone));
    else if (onDone)
        onDone();
}

void showBanner(engine::Runtime& rt) {
    if (Manager* m = current(rt)) m->showBanner();
}

void hideBanner(engine::Runtime& rt) {
    if (Manager* m = current(rt)) m->hideBanner();
}

void showInterstitial(engine::Runtime& rt) {
    if (Manager* m = current(rt)) m->showInterstitial();
}

bool isCovering(engine::Runtime& rt) {
    Manager* m = current(rt);
    return m && m->isCovering();
}

} // namespace AdsManager
