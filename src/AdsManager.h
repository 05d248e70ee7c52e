// The ad manager. Networks and the remote configuration arrive in a later piece of work; until
// then every call is a seam that completes at once and shows nothing.
#pragma once

#include "config.h"

#include <Runtime.h>

#include <functional>

namespace AdsManager {
void init(engine::Runtime& rt, const Config& config);
// Asks for the remote ad configuration; onDone runs once the request has ended.
void getData(engine::Runtime& rt, std::function<void()> onDone);
void showBanner(engine::Runtime& rt);
void hideBanner(engine::Runtime& rt);
void showInterstitial(engine::Runtime& rt);
} // namespace AdsManager
