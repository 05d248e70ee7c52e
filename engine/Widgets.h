// The platform's standard widgets: a push button and a vertical scroll view.
// Thread rule: event thread only. A widget keeps a pointer to its runtime and must not outlive it.
#pragma once

#include "Display.h"
#include "Input.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class Runtime;

// Where a button rests: its position and scale when no finger holds it.
struct RestPose {
    float x = 0, y = 0, xScale = 1, yScale = 1;
};

// How every button of the game answers a finger: pressed while a touch that began on it stays
// inside, at rest otherwise. Pressed means moved `shift` right and down from the rest position and
// scaled `scaleDrop` below the rest scale; a look with neither leaves the button where it is.
// `recolour` hears each change, for buttons that change colour instead.
struct PressLook {
    float shift = 0;
    float scaleDrop = 0;
    std::function<void(bool pressed)> recolour;

    static PressLook moved(float shift, float scaleDrop = 0) {
        PressLook look;
        look.shift = shift;
        look.scaleDrop = scaleDrop;
        return look;
    }
    void show(DisplayObject& button, const RestPose& rest, bool pressed) const;
    // The look after one phase of the touch that holds the button; true for a release inside,
    // the one phase on which the button acts.
    bool follow(DisplayObject& button, const RestPose& rest, Phase phase, bool inside) const;
};

struct PushButtonOptions {
    float width = 200, height = 60;
    std::string label;
    float fontSize = 24;
    bool bold = false;
    // Filled, or outlined with a transparent fill.
    bool filled = true;
    Color color = Color::rgb255(30, 110, 210);       // fill, or outline and label when outlined
    Color pressedColor = Color::rgb255(18, 70, 140); // the same while pressed
    Color labelColor{1, 1, 1, 1};                    // label of a filled button
    float strokeWidth = 2;
    std::function<void(class PushButton&)> onRelease; // a release inside the button
};

// A rectangle with a centred label; the position is its centre. It keeps the touch that presses it,
// shows the pressed colour while the finger stays on it, and acts on a release inside.
class PushButton : public Group {
  public:
    PushButton(Runtime& rt, PushButtonOptions options);

    std::string name;
    bool isEnabled = true; // a disabled button lets touches pass

    bool isPressed() const { return pressed_; }
    bool isInside(float x, float y) const;
    const std::shared_ptr<Rect>& background() const { return background_; }
    const std::shared_ptr<Text>& label() const { return label_; }

  private:
    bool onTouch(TouchEvent& e);
    void setPressed(bool pressed);
    Runtime* rt_;
    PushButtonOptions options_;
    PressLook look_;
    std::shared_ptr<Rect> background_;
    std::shared_ptr<Text> label_;
    bool pressed_ = false;
};

// A clipping box whose content group scrolls up and down under a dragging finger or the mouse wheel.
// Content is laid out from its top-left corner (0, 0) downwards. The offset stays within
// [-(contentHeight - viewHeight), 0]: no bounce at either end.
class ScrollView : public ClipGroup {
  public:
    ScrollView(Runtime& rt, float width, float height);
    ~ScrollView() override;
    ScrollView(const ScrollView&) = delete;
    ScrollView& operator=(const ScrollView&) = delete;

    const std::shared_ptr<Group>& content() const { return content_; }
    // The height of what is in the content group (its lowest bottom edge).
    float contentHeight() const;
    // 0 at the top, negative when scrolled down the content.
    float scrollOffset() const { return offset_; }
    void scrollTo(float offset);
    void scrollBy(float dy) { scrollTo(offset_ + dy); }

  private:
    bool onTouch(TouchEvent& e);
    bool onWheel(const WheelEvent& e);
    Runtime* rt_;
    std::shared_ptr<Group> content_;
    int wheelListener_ = 0;
    float offset_ = 0;
    float dragStartY_ = 0, dragStartOffset_ = 0;
};

} // namespace engine
