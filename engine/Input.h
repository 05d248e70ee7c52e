// Input events: touch phases with per-touch focus, taps, keys and life-cycle events.
// Thread rule: event thread only.
#pragma once

#include <memory>
#include <string>

namespace engine {

class DisplayObject;

enum class Phase { Began, Moved, Ended, Cancelled };
const char* phaseName(Phase p);

struct TouchEvent {
    Phase phase = Phase::Began;
    int id = 0;
    float x = 0, y = 0;           // content units
    float xStart = 0, yStart = 0; // where this touch began
    double time = 0;              // ms on the frame clock
    DisplayObject* target = nullptr;
    // The target holds this touch: it took it at its start, and hears its later phases alone (the
    // Cancelled of a hand-over included).
    bool held = false;
};

struct TapEvent {
    float x = 0, y = 0;
    DisplayObject* target = nullptr;
};

enum class KeyPhase { Down, Up };
const char* keyPhaseName(KeyPhase p);

struct KeyEvent {
    std::string keyName; // "back", "left", "right", "up", "down", "space", "p", "escape", ...
    KeyPhase phase = KeyPhase::Down;
};

enum class SystemEventType { ApplicationStart, ApplicationExit, ApplicationSuspend, ApplicationResume };

struct SystemEvent {
    SystemEventType type;
};

struct TextEvent {
    std::string text; // UTF-8, one or more characters
};

struct WheelEvent {
    float x = 0, y = 0; // content position of the pointer
    float dy = 0;       // content units to scroll; positive moves content down
};

} // namespace engine
