/*
 * Puts the game's keyboard and one text box on a headless stage and turns key labels into touches
 * at the centre of the key's cell. Bounds are looked up anew for each press and release, so they
 * follow the keyboard's current state.
 */
#include "keyboard_rig.h"

#include "Box_upload.h"
#include "global.h"
#include "harness.h"
#include "load.h"
#include "startup.h"

namespace keyboard_rig {

Rig::Rig(Options o) {
    engine::HeadlessOptions h;
    h.fps = o.fps;
    h.render = o.render;
    h.width = o.width;
    h.height = o.height;
    h.resourceDir = harness::resourceDir();
    rt = engine::makeHeadless(h);
    startup::prepare(*rt, Config{});
    load::makeKeyboard(*rt);

    box = KeyboardFactory.newTextBox(*rt, Box::nameFieldOptions());
    box->setPosition(kBoxX, kBoxY);
    rt->sceneLayer().insert(box);
}

Rig::~Rig() {
    // The runtime is a member, destroyed after this body, so it still exists while the box and the
    // globals are let go.
    box.reset();
    globalState::reset();
}

engine::Bounds Rig::keyBounds(const std::string& label) const {
    auto key = kb().findKey(label);
    return key ? key->cell->contentBounds() : engine::Bounds{};
}

void Rig::openField() {
    rt->tapAt(kBoxX, kBoxY);
    rt->advance(250);
}

void Rig::press(const std::string& label) {
    auto b = keyBounds(label);
    rt->injectTouch(engine::Phase::Began, b.centreX(), b.centreY());
    rt->step();
}

void Rig::release(const std::string& label) {
    auto b = keyBounds(label);
    rt->injectTouch(engine::Phase::Ended, b.centreX(), b.centreY());
    rt->step();
}

void Rig::tap(const std::string& label) {
    auto b = keyBounds(label);
    rt->tapAt(b.centreX(), b.centreY());
}

void Rig::tapAll(const std::vector<std::string>& labels) {
    for (const auto& l : labels)
        tap(l);
}

void Rig::stepUntil(double startMs, double ms) {
    // With 10 ms frames from 0, a wait of 500 stops at 490, and the caller's next step reaches
    // 500. The small margin keeps rounding in the sum from costing an extra frame.
    while (rt->now() + rt->frameMs() < startMs + ms - 1e-6)
        rt->step();
}

} // namespace keyboard_rig
