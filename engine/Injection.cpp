// Input made by tests, bots and replays, delivered in the next frame as if it came from the platform.
#include "Runtime.h"

#include "InputRecording.h"

namespace engine {

// Sets the fields a touch uses and leaves the rest at their InputRecord defaults. The record only
// joins a queue here, so nothing hears it before a step.
void Runtime::injectTouch(Phase phase, float x, float y, int id) {
    InputRecord r;
    r.type = RecordType::Touch;
    r.phase = phase;
    r.id = id;
    r.x = x;
    r.y = y;
    injected_.push_back(r);
}

void Runtime::injectKey(const std::string& key, KeyPhase phase) {
    InputRecord r;
    r.type = RecordType::Key;
    r.key = key;
    r.keyPhase = phase;
    injected_.push_back(r);
}

void Runtime::injectSystem(SystemEventType type) {
    InputRecord r;
    r.type = RecordType::System;
    // A system event travels by name in the key field, the form recordLine writes and replays read
    // back.
    r.key = systemName(type);
    injected_.push_back(r);
}

void Runtime::injectWheel(float x, float y, float dy) {
    InputRecord r;
    r.type = RecordType::Wheel;
    r.x = x;
    r.y = y;
    r.dy = dy;
    injected_.push_back(r);
}

void Runtime::injectText(const std::string& utf8) {
    InputRecord r;
    r.type = RecordType::Text;
    r.key = utf8;
    injected_.push_back(r);
}

// Steps between the two phases, so the press is delivered in an earlier frame than the release.
void Runtime::tapAt(float x, float y, int id) {
    injectTouch(Phase::Began, x, y, id);
    step();
    injectTouch(Phase::Ended, x, y, id);
    step();
}

} // namespace engine
