// Buttons: a plain shape with a bitmap-font caption (or two, one shown at a time), enabled or not,
// passing every touch on it to its owner's callback. The owner gives the press look and acts.
#pragma once

#include "libBmf.h"

#include <Runtime.h>
#include <Widgets.h>

#include <functional>
#include <memory>
#include <string>

namespace libUI {

struct ButtonOptions {
    float width = 0, height = 0;
    std::string shape = "rect"; // "rect" or "circle"
    engine::Color fillColor{1, 1, 1, 1};
    float radius = 50;
    std::string text, text1, text2;
    std::shared_ptr<libBmf::Font> font;
    double fontSize = 50, base = 2, space = 10;
    engine::Color textColor{1, 1, 1, 1};
    // Gets every touch while the button is enabled; without it, touches pass through.
    std::function<bool(engine::TouchEvent&)> onEvent;
};

class Button : public engine::Group {
  public:
    engine::ObjectPtr background;
    std::shared_ptr<libBmf::BmfText> text1, text2; // text1 is the one caption of newButton
    bool isEnabled = true;

    // The owner's fields.
    std::string name;
    float dx = 0, dy = 0;
    float dxScale = 1, dyScale = 1;

    void setEnabled(bool flag) { isEnabled = flag; }
    void setTextAtIndex(int index);
    // Pressed: 4 right and down, 0.04 smaller. Owners with another look replace it.
    engine::PressLook look = engine::PressLook::moved(4, 0.04f);

    engine::RestPose rest() const { return {dx, dy, dxScale, dyScale}; }
    // Rest position and scale from dx, dy, dxScale, dyScale.
    void restLook() { look.show(*this, rest(), false); }
    // Whether a content point lies inside the button on the screen.
    bool isInside(float x, float y) const;
};

std::shared_ptr<Button> newButton(engine::Runtime& rt, ButtonOptions options);
std::shared_ptr<Button> newButtonTwoText(engine::Runtime& rt, ButtonOptions options);

// How the release's "click" on channel 2 treats a click still playing there.
enum class Click { CutOff, WhenIdle };

// The owners' side of a press: the button's own look while the finger is on it, its rest look
// otherwise; on a release inside, "click" on channel 2, then onRelease.
std::function<bool(engine::TouchEvent&)>
pressLook(engine::Runtime& rt, std::function<void(Button&)> onRelease, Click click = Click::CutOff);

} // namespace libUI
