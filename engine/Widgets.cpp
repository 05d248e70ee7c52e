#include "Widgets.h"

#include "Runtime.h"

#include <algorithm>

namespace engine {

void PressLook::show(DisplayObject& button, const RestPose& rest, bool pressed) const {
    if (shift != 0 || scaleDrop != 0) {
        float d = pressed ? shift : 0;
        float drop = pressed ? scaleDrop : 0;
        button.x = rest.x + d;
        button.y = rest.y + d;
        button.xScale = rest.xScale - drop;
        button.yScale = rest.yScale - drop;
    }
    if (recolour) recolour(pressed);
}

bool PressLook::follow(DisplayObject& button, const RestPose& rest, Phase phase, bool inside) const {
    switch (phase) {
    case Phase::Began:
        show(button, rest, true);
        return false;
    case Phase::Moved:
        show(button, rest, inside);
        return false;
    case Phase::Ended:
        show(button, rest, false);
        return inside;
    case Phase::Cancelled:
        show(button, rest, false);
        return false;
    }
    return false;
}

PushButton::PushButton(Runtime& rt, PushButtonOptions options) : rt_(&rt), options_(std::move(options)) {
    background_ = add(make<Rect>(options_.width, options_.height));
    label_ = add(make<Text>(rt, options_.label, options_.fontSize, options_.bold));
    look_.recolour = [this](bool pressed) { setPressed(pressed); };
    setPressed(false);
    touch = [this](TouchEvent& e) { return onTouch(e); };
}

bool PushButton::isInside(float px, float py) const {
    return background_->contentBounds().contains(px, py);
}

void PushButton::setPressed(bool pressed) {
    pressed_ = pressed;
    const Color& c = pressed ? options_.pressedColor : options_.color;
    if (options_.filled) {
        background_->fill = c;
        background_->strokeWidth = 0;
        label_->color = options_.labelColor;
    } else {
        background_->fill = Color{1, 1, 1, 0};
        background_->stroke = c;
        background_->strokeWidth = options_.strokeWidth;
        label_->color = c;
    }
}

bool PushButton::onTouch(TouchEvent& e) {
    // The engine keeps a touch that began here for this button; any other finger passes over it.
    if (e.phase != Phase::Began && !e.held) return false;
    if (!isEnabled) {
        if (!e.held) return false;
        // Disabled while held: the press lets go of its touch without acting.
        rt_->releaseTouches(*this);
        look_.show(*this, {}, false);
        return true;
    }
    RestPose rest{x, y, xScale, yScale};
    switch (e.phase) {
    case Phase::Began:
        // The newest finger on the button is the one that counts.
        rt_->releaseTouches(*this);
        look_.follow(*this, rest, e.phase, true);
        return true;
    case Phase::Moved:
        look_.follow(*this, rest, e.phase, isInside(e.x, e.y));
        return true;
    case Phase::Ended:
    case Phase::Cancelled:
        // Last: the handler may remove this button, or the whole scene.
        if (look_.follow(*this, rest, e.phase, isInside(e.x, e.y)) && options_.onRelease)
            options_.onRelease(*this);
        return true;
    }
    return false;
}

ScrollView::ScrollView(Runtime& rt, float w, float h) : ClipGroup(w, h), rt_(&rt) {
    // An undrawn box over the whole view, so that a drag between the lines still scrolls.
    auto hitArea = add(make<Rect>(w, h));
    hitArea->isVisible = false;
    hitArea->takesTouchesWhenHidden = true;
    content_ = add(make<Group>());
    scrollTo(0);
    touch = [this](TouchEvent& e) { return onTouch(e); };
    // Bound to the object rather than to its time on the display: put back, it scrolls again.
    wheelListener_ = rt.addWheelListener(std::nullopt, [this](const WheelEvent& e) { return onWheel(e); });
}

ScrollView::~ScrollView() {
    rt_->removeListener(wheelListener_);
}

float ScrollView::contentHeight() const {
    Bounds b = content_->localBounds();
    return std::max(0.f, b.yMax);
}

void ScrollView::scrollTo(float offset) {
    float lowest = std::min(0.f, height - contentHeight());
    offset_ = std::clamp(offset, lowest, 0.f);
    content_->x = -width / 2;
    content_->y = -height / 2 + offset_;
}

bool ScrollView::onTouch(TouchEvent& e) {
    // Only the touch that began on the view moves it; a finger that slid in passes.
    if (e.phase != Phase::Began && !e.held) return false;
    // Finger movement is in content units; the view may be scaled.
    float sy = contentTransform().sy;
    if (sy == 0) sy = 1;
    if (e.phase == Phase::Began) {
        // The newest finger is the one the content follows.
        rt_->releaseTouches(*this);
        dragStartY_ = e.y;
        dragStartOffset_ = offset_;
    } else {
        scrollTo(dragStartOffset_ + (e.y - dragStartY_) / sy);
    }
    return true;
}

bool ScrollView::onWheel(const WheelEvent& e) {
    if (!isShown() || !contentBounds().contains(e.x, e.y)) return false;
    float sy = contentTransform().sy;
    scrollBy(e.dy / (sy == 0 ? 1 : sy));
    return true;
}

} // namespace engine
