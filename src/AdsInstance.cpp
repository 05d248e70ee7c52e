#include "AdsManager.h"

#include "AdHouse.h"

#include <memory>
#include <utility>

namespace AdsManager {

using nlohmann::json;

namespace {

std::shared_ptr<Manager>& instance() {
    static std::shared_ptr<Manager> manager;
    return manager;
}
// The runtime the manager serves; expires with the runtime's stage.
std::weak_ptr<engine::DisplayObject>& instanceRuntime() {
    static std::weak_ptr<engine::DisplayObject> stage;
    return stage;
}

} // namespace

Manager* current(engine::Runtime& rt) {
    auto stage = instanceRuntime().lock();
    if (!stage || stage.get() != &rt.stage()) return nullptr;
    return instance().get();
}

Manager& init(engine::Runtime& rt, Settings settings, const json& configuration) {
    instance() = std::make_shared<Manager>(rt, std::move(settings));
    instanceRuntime() = rt.stage().shared_from_this();
    // The plug-ins draw with this runtime, so the manager goes before it does.
    rt.addShutdownHook([&rt] {
        if (!current(rt)) return;
        instance().reset();
        instanceRuntime().reset();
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
