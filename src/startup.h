// Start-up in its fixed order, and the listeners that route the back key and life-cycle events.
#pragma once

#include "config.h"

#include <Runtime.h>

#include <string>

namespace startup {

// Steps 1 to 6 of start-up: device setup, `global` with the libraries and fonts, the scale
// factors, the classes, the ad manager, and the key and system listeners.
void prepare(engine::Runtime& rt, const Config& config);
// Step 7: the consent scene with the loading scene after it, or straight to a named scene; false,
// with a message, when no scene has that name.
bool begin(engine::Runtime& rt, const std::string& firstScene = "");

// What the key listener does with one key event; true when consumed.
bool onKey(engine::Runtime& rt, const engine::KeyEvent& e);
bool onSystem(engine::Runtime& rt, const engine::SystemEvent& e);
bool isBackKey(const std::string& keyName);

const Config& config();

} // namespace startup
