#include "AdsManager.h"

namespace AdsManager {
void init(engine::Runtime&, const Config&) {}
void getData(engine::Runtime&, std::function<void()> onDone) {
    if (onDone) onDone();
}
void showBanner(engine::Runtime&) {}
void hideBanner(engine::Runtime&) {}
void showInterstitial(engine::Runtime&) {}
} // namespace AdsManager
