#include "TableView.h"

#include "Runtime.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// A flick's speed halves about every 225 ms; below the stop speed the list stands still.
constexpr double kCoastTimeConstantMs = 325;
constexpr float kStopSpeed = 0.01f;
constexpr float kMaxSpeed = 6;
// A finger held still this long before lifting leaves the list where it is.
constexpr double kHoldMs = 80;
} // namespace

TableView::TableView(Runtime& rt, TableViewOptions options)
    : ClipGroup(options.width, options.height), rt_(&rt), options_(std::move(options)) {
    if (options_.rowHeight <= 0) options_.rowHeight = 1;
    options_.margin = std::max(0, options_.margin);
    // An undrawn box over the whole view, so that a drag between the rows' contents still scrolls.
    auto hitArea = add(make<Rect>(width, height));
    hitArea->isVisible = false;
    hitArea->takesTouchesWhenHidden = true;
    hitArea->setPosition(0, 0);
    content_ = add(make<Group>());
    scrollTo(0);
    touch = [this](TouchEvent& e) { return onTouchEvent(e); };
    // Bound to the object rather than to its time on the display: put back, it scrolls again.
    wheelListener_ = rt.addWheelListener(std::nullopt, [this](const WheelEvent& e) { return onWheel(e); });
    lastFrame_ = rt.now();
    frameListener_ = rt.addFrameListener([this] { onFrame(); });
}

TableView::~TableView() {
    rt_->removeListener(wheelListener_);
    rt_->removeListener(frameListener_);
}

void TableView::setRowCount(int count) {
    rowCount_ = std::max(0, count);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->first >= rowCount_) {
            it->second->removeFromParent();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    scrollTo(offset_);
}

float TableView::lowest() const {
    return std::min(0.f, height - static_cast<float>(rowCount_) * options_.rowHeight);
}

void TableView::scrollTo(float offset) {
    offset_ = std::clamp(offset, lowest(), 0.f);
    content_->x = -width / 2;
    content_->y = -height / 2 + offset_;
    updateRows();
}

void TableView::scrollToTop() {
    velocity_ = 0;
    scrollTo(0);
}

void TableView::updateRows() {
    const float h = options_.rowHeight;
    const int first = static_cast<int>(std::floor(-offset_ / h));
    const int last = static_cast<int>(std::ceil((-offset_ + height) / h)) - 1;
    const int m = options_.margin;
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (it->first < first - 2 * m || it->first > last + 2 * m) {
            it->second->removeFromParent();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    const int from = std::max(0, first - m), to = std::min(rowCount_ - 1, last + m);
    for (int i = from; i <= to; ++i) {
        if (rows_.count(i)) continue;
        auto row = content_->add(make<Group>());
        row->setPosition(0, static_cast<float>(i) * h);
        rows_[i] = row;
        if (options_.buildRow) options_.buildRow(*row, i);
    }
}

bool TableView::isTracking() const {
    return rt_->holdsTouch(*this);
}

void TableView::releaseTouch() {
    if (!isTracking()) return;
    velocity_ = 0;
    rt_->releaseTouches(*this);
}

bool TableView::onTouchEvent(TouchEvent& e) {
    if (options_.onTouch) {
        // The hook may hand the touch to another object, or remove the list altogether.
        auto self = shared_from_this();
        if (options_.onTouch(e)) {
            if (e.held) {
                // Given away (perhaps already handed on): no coasting for it either.
                velocity_ = 0;
                rt_->releaseTouches(*this);
            }
            return true;
        }
        if (isRemoved()) return true;
    }
    // Only the touch that began on the list scrolls it; a finger that slid in passes.
    if (e.phase != Phase::Began && !e.held) return false;
    // A finger moves in content units; the list may be drawn scaled.
    float sy = contentTransform().sy;
    if (sy == 0) sy = 1;
    switch (e.phase) {
    case Phase::Began:
        // The newest finger is the one the list follows.
        rt_->releaseTouches(*this);
        lastY_ = e.y;
        lastTime_ = e.time;
        velocity_ = 0;
        return true;
    case Phase::Moved: {
        float delta = (e.y - lastY_) / sy;
        // Several moves may arrive in one frame; the speed is taken once time has passed.
        if (e.time > lastTime_) {
            float speed = delta / static_cast<float>(e.time - lastTime_);
            velocity_ = std::clamp(0.7f * speed + 0.3f * velocity_, -kMaxSpeed, kMaxSpeed);
            lastY_ = e.y;
            lastTime_ = e.time;
            scrollBy(delta);
        }
        return true;
    }
    case Phase::Ended:
    case Phase::Cancelled: {
        if (e.phase == Phase::Ended) scrollBy((e.y - lastY_) / sy);
        bool coast = e.phase == Phase::Ended && e.time - lastTime_ <= kHoldMs;
        if (!coast) velocity_ = 0;
        lastFrame_ = rt_->now();
        return true;
    }
    }
    return false;
}

void TableView::onFrame() {
    double now = rt_->now();
    double dt = now - lastFrame_;
    lastFrame_ = now;
    if (velocity_ == 0 || isRemoved() || isTracking()) return;
    float before = offset_;
    scrollBy(velocity_ * static_cast<float>(dt));
    velocity_ *= static_cast<float>(std::exp(-dt / kCoastTimeConstantMs));
    // Stopped by an end of the list, or slowed to nothing.
    if ((dt > 0 && offset_ == before) || std::fabs(velocity_) < kStopSpeed) velocity_ = 0;
}

bool TableView::onWheel(const WheelEvent& e) {
    if (!isShown() || !contentBounds().contains(e.x, e.y)) return false;
    float sy = contentTransform().sy;
    velocity_ = 0;
    scrollBy(e.dy / (sy == 0 ? 1 : sy));
    return true;
}

} // namespace engine
