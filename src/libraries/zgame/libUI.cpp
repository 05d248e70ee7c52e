#include "libUI.h"

#include "Function.h"

namespace libUI {

namespace {

std::shared_ptr<libBmf::BmfText> caption(const std::string& text, const ButtonOptions& o) {
    libBmf::TextOptions t;
    t.size = o.fontSize;
    t.base = o.base;
    t.space = o.space;
    t.align = "center";
    auto label = libBmf::newText(text, o.font, t);
    label->setFillColor(o.textColor.r, o.textColor.g, o.textColor.b, o.textColor.a);
    label->setPosition(0, 0);
    // On a visible shape a caption wider than the shape would be cut off ("CANCEL" at 22 is
    // 222 units on a 160 button), so it shrinks to fit; on an invisible one it may run over.
    if (o.fillColor.a > 0) {
        float inner = o.shape == "circle" ? 2 * o.radius * 0.8f : o.width - 16;
        label->setFitWidth(inner);
    }
    return label;
}

engine::ObjectPtr background(const ButtonOptions& o, bool circleAllowed) {
    engine::ObjectPtr shape;
    if (circleAllowed && o.shape == "circle") {
        auto c = engine::make<engine::Circle>(o.radius);
        c->fill = o.fillColor;
        shape = c;
    } else {
        auto r = engine::make<engine::Rect>(o.width, o.height);
        r->fill = o.fillColor;
        shape = r;
    }
    // The whole shape is the button, also where its fill is fully transparent.
    shape->takesTouchesWhenHidden = true;
    return shape;
}

// The button's side of every touch: a release off the button turned into a cancel, and nothing
// beneath ever hearing of it.
void attachTouch(engine::Runtime& rt, Button& button, std::function<bool(engine::TouchEvent&)> onEvent) {
    if (!onEvent) return;
    Button* self = &button; // the handler lives in the button, so the button outlives every call
    button.touch = [&rt, self, onEvent = std::move(onEvent)](engine::TouchEvent& e) {
        // The engine keeps a touch that began here for this button alone.
        const bool held = e.phase != engine::Phase::Began && e.held;
        if (!self->isEnabled) {
            // Disabled: the button lets go of the finger, which nobody hears any more; one held
            // when it turned disabled ends as a cancel.
            rt.setFocus(nullptr, e.id);
            if (!held) return true;
            e.phase = engine::Phase::Cancelled;
            e.target = self;
            onEvent(e);
            return true;
        }
        if (held && e.phase == engine::Phase::Ended && !self->isInside(e.x, e.y))
            e.phase = engine::Phase::Cancelled;
        e.target = self;
        onEvent(e);
        return true;
    };
}

} // namespace

void Button::setTextAtIndex(int index) {
    if (index != 1 && index != 2) return;
    if (text1) text1->isVisible = index == 1;
    if (text2) text2->isVisible = index == 2;
}

bool Button::isInside(float px, float py) const {
    return contentBounds().contains(px, py);
}

std::shared_ptr<Button> newButton(engine::Runtime& rt, ButtonOptions options) {
    auto button = engine::make<Button>();
    button->background = button->add(background(options, true));
    button->text1 = button->add(caption(options.text, options));
    attachTouch(rt, *button, std::move(options.onEvent));
    return button;
}

std::shared_ptr<Button> newButtonTwoText(engine::Runtime& rt, ButtonOptions options) {
    auto button = engine::make<Button>();
    button->background = button->add(background(options, false));
    button->text1 = button->add(caption(options.text1, options));
    button->text2 = button->add(caption(options.text2, options));
    button->setTextAtIndex(1);
    attachTouch(rt, *button, std::move(options.onEvent));
    return button;
}

std::function<bool(engine::TouchEvent&)> pressLook(engine::Runtime& rt,
                                                   std::function<void(Button&)> onRelease, Click click) {
    return [&rt, onRelease = std::move(onRelease), click](engine::TouchEvent& e) {
        auto* button = dynamic_cast<Button*>(e.target);
        if (!button) return true;
        // A release reaching the owner is inside: the button's side made one outside a cancel.
        bool inside = e.phase == engine::Phase::Ended || button->isInside(e.x, e.y);
        if (button->look.follow(*button, button->rest(), e.phase, inside)) {
            Function::playClick(rt, click == Click::CutOff);
            if (onRelease) onRelease(*button);
        }
        return true;
    };
}

} // namespace libUI
