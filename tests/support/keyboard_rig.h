// The game's keyboard as the loading screen builds it, with the upload dialog's name field on an
// empty stage, driven by touches on the key cells' positions as a player's finger would.
#pragma once

#include "global.h"
#include "libKeyboard.h"

#include <Headless.h>

#include <memory>
#include <string>
#include <vector>

namespace keyboard_rig {

struct Options {
    int fps = 60;
    bool render = false;
    int width = 540, height = 960;
};

class Rig {
  public:
    explicit Rig(Options options = {});
    ~Rig();

    libKeyboard::Keyboard& kb() const { return *Key_board; }
    // The centre of a key of the layout showing, in content units.
    engine::Bounds keyBounds(const std::string& label) const;
    // Touches the name field and waits for the keyboard to have slid in.
    void openField();
    // A press and release on the key, one frame apart; the keyboard's labels, as in its layouts.
    void tap(const std::string& label);
    void tapAll(const std::vector<std::string>& labels);
    void press(const std::string& label);
    void release(const std::string& label);
    // Steps until the next frame is at least ms after the first; for holds measured in time.
    void stepUntil(double startMs, double ms);

    std::unique_ptr<engine::Runtime> rt;
    std::shared_ptr<libKeyboard::TextBox> box;
    static constexpr float kBoxX = 384, kBoxY = 300;
};

} // namespace keyboard_rig
