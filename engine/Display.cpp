/*
 * Keeps a tree of drawable objects, works out where they lie and steps sprite animations. Groups
 * hold their children in drawing order, and each child points back through a raw parent_ that has
 * to change together with the list. Placement is composed from an object up through its parents,
 * while a group's bounds are gathered down from its children. Removal ends the lifetimes of a
 * whole subtree, and inserting it again renews them.
 */
#include "Display.h"

#include "Graphics.h"
#include "Runtime.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Everything inside a removed group is dead too, so tweens, handlers and owned callbacks on it stop;
// putting the group back brings its whole subtree back with new lives.
void DisplayObject::setRemovedTree(bool removed) {
    // Putting back renews only an object that was removed or whose life has ended; one still alive
    // keeps its callbacks.
    if (removed) {
        life_.end();
    } else if (removed_ || life_.isEnded()) {
        life_.renew();
    }
    removed_ = removed;
    if (auto g = dynamic_cast<Group*>(this))
        for (const auto& c : g->children())
            c->setRemovedTree(removed);
}

void DisplayObject::removeFromParent() {
    auto self = weak_from_this().lock(); // the parent may hold the last reference
    if (parent_) parent_->detach(this);
    setRemovedTree(true);
}

void DisplayObject::moveToFront() {
    if (parent_) parent_->bringToFront(this);
}

// Shifts the box so that its anchor point lands on the position. For a box from 0 to 100, anchorX
// 0.5, xScale 2 and x 300, ox is 50 and the offset 300 - 2 * 50 = 200, so the box spans 200 to
// 400.
Transform DisplayObject::localTransform() const {
    Bounds box = anchorBox();
    float ox = box.xMin + anchorX * box.width();
    float oy = box.yMin + anchorY * box.height();
    return {xScale, yScale, x - xScale * ox, y - yScale * oy};
}

Transform DisplayObject::contentTransform() const {
    Transform t = localTransform();
    for (const Group* p = parent_; p; p = p->parent())
        t = p->localTransform().then(t);
    return t;
}

// A negative scale swaps the edges, so the smaller and larger are picked again.
static Bounds transformBounds(const Transform& t, const Bounds& b) {
    float x0 = t.applyX(b.xMin), x1 = t.applyX(b.xMax);
    float y0 = t.applyY(b.yMin), y1 = t.applyY(b.yMax);
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Bounds DisplayObject::contentBounds() const {
    return transformBounds(contentTransform(), localBounds());
}

float DisplayObject::effectiveAlpha() const {
    float a = alpha;
    for (const Group* p = parent_; p; p = p->parent())
        a *= p->alpha;
    return a;
}

bool DisplayObject::isShown() const {
    if (isRemoved()) return false;
    for (const DisplayObject* o = this; o; o = o->parent())
        if (!o->isVisible) return false;
    return effectiveAlpha() > 0;
}

void Group::insert(const ObjectPtr& child) {
    insertAt(children_.size(), child);
}

void Group::insertAt(size_t index, const ObjectPtr& child) {
    if (!child || child.get() == this) return;
    ObjectPtr keep = child; // the old parent may hold the only other reference
    // Moving a live child keeps its callbacks; a removed one comes back with a new life.
    if (child->parent_) child->parent_->detach(child.get());
    child->parent_ = this;
    if (child->removed_) child->setRemovedTree(false);
    // Clamped only now, as leaving this same group has just made the list one shorter.
    index = std::min(index, children_.size());
    children_.insert(children_.begin() + static_cast<long>(index), keep);
}

// Hands back the reference it took out, so the child outlives the erase; null when it is not a
// child here. Its life is left alone, which lets insertAt() move a live object.
ObjectPtr Group::detach(DisplayObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const ObjectPtr& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    ObjectPtr keep = *it;
    keep->parent_ = nullptr;
    children_.erase(it);
    return keep;
}

void Group::remove(DisplayObject* child) {
    if (ObjectPtr keep = detach(child)) keep->setRemovedTree(true);
}

void Group::removeWhere(const std::function<bool(const DisplayObject&)>& picks) {
    // Holds the picked children past the erase, so their lives are ended once the list is settled.
    std::vector<ObjectPtr> gone;
    std::erase_if(children_, [&](const ObjectPtr& c) {
        if (!picks(*c)) return false;
        gone.push_back(c);
        return true;
    });
    for (auto& c : gone) {
        c->parent_ = nullptr;
        c->setRemovedTree(true);
    }
}

void Group::clear() {
    for (auto& c : children_) {
        c->parent_ = nullptr;
        c->setRemovedTree(true);
    }
    children_.clear();
}

void Group::bringToFront(DisplayObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const ObjectPtr& c) { return c.get() == child; });
    if (it == children_.end()) return;
    ObjectPtr keep = *it;
    children_.erase(it);
    children_.push_back(keep);
}

// The first visible child's box is taken as it is, since uniting it with the zero box would pull
// the origin in. With no visible child the zero box is the result.
Bounds Group::localBounds() const {
    bool any = false;
    Bounds out;
    for (const auto& c : children_) {
        if (!c->isVisible) continue;
        Bounds b = c->localBounds();
        Bounds t = transformBounds(c->localTransform(), b);
        if (!any) {
            out = t;
            any = true;
        } else {
            out = {std::min(out.xMin, t.xMin), std::min(out.yMin, t.yMin), std::max(out.xMax, t.xMax),
                   std::max(out.yMax, t.yMax)};
        }
    }
    return out;
}

// The zero box makes the anchor offset zero, so the position is where the children's own origin
// lies.
Bounds Group::anchorBox() const {
    if (!anchorContent) return {};
    return localBounds();
}

Image::Image(std::shared_ptr<Picture> pic, float w, float h) : width(w), height(h), picture(std::move(pic)) {}

// A negative size takes the frame's source size, or 0 when the sheet or frame is missing.
Image::Image(std::shared_ptr<ImageSheet> sh, int f, float w, float h) : sheet(std::move(sh)), frame(f) {
    const SheetFrame* fr = sheet ? sheet->frame(f) : nullptr;
    width = w >= 0 ? w : (fr ? static_cast<float>(fr->sourceWidth) : 0.f);
    height = h >= 0 ? h : (fr ? static_cast<float>(fr->sourceHeight) : 0.f);
    if (sheet) picture = sheet->picture;
}

void Image::setFrame(int f) {
    frame = f;
}

Sprite::Sprite(Runtime& rt, std::shared_ptr<ImageSheet> sh, std::vector<SpriteSequence> sequences)
    : sheet(std::move(sh)), rt_(&rt), sequences_(std::move(sequences)) {
    if (!sequences_.empty()) current_ = sequences_.front();
    if (const SheetFrame* fr = sheet ? sheet->frame(sheetFrame()) : nullptr) {
        width = static_cast<float>(fr->sourceWidth);
        height = static_cast<float>(fr->sourceHeight);
    }
    // The runtime gets a raw pointer, which the destructor has to take back.
    rt_->addSprite(this);
}

Sprite::~Sprite() {
    rt_->removeSprite(this);
}

// Rewinds and stops even when no sequence has the name; the current one then stays.
void Sprite::setSequence(const std::string& name) {
    for (const auto& s : sequences_) {
        if (s.name == name) {
            current_ = s;
            break;
        }
    }
    index_ = 1;
    elapsed_ = 0;
    runsDone_ = 0;
    playing_ = false;
}

void Sprite::play() {
    if (current_.frames.empty()) return;
    // Makes the next advance() restart the clock, so time spent paused is not counted.
    if (!playing_) lastTick_ = -1;
    playing_ = true;
}

void Sprite::pause() {
    playing_ = false;
}

void Sprite::setFrame(int index) {
    int n = numFrames();
    if (n == 0) return;
    index_ = std::clamp(index, 1, n);
    double per = current_.time > 0 ? current_.time / n : rt_->frameMs();
    // The frame's start time, from which advance() finds the same index: with 4 frames in 400 ms,
    // index 3 gives 2 * 100 = 200 ms, and 1 + 200 / 100 is 3 again.
    elapsed_ = (index_ - 1) * per;
    runsDone_ = 0;
}

int Sprite::sheetFrame() const {
    if (current_.frames.empty()) return 1;
    return current_.frames[static_cast<size_t>(std::clamp(index_, 1, numFrames()) - 1)];
}

void Sprite::advance(double nowMs) {
    if (!playing_ || removed_) return;
    if (lastTick_ < 0) {
        // The first frame after play() starts the clock; a fresh run announces itself.
        lastTick_ = nowMs;
        if (elapsed_ == 0 && runsDone_ == 0) notify(SpritePhase::Began);
        return;
    }
    // At least 1 here: play() refuses an empty sequence and setSequence() stops playback.
    int n = numFrames();
    double runTime = current_.time > 0 ? current_.time : n * rt_->frameMs();
    double per = runTime / n;
    elapsed_ += nowMs - lastTick_;
    lastTick_ = nowMs;
    // A long tick may finish several runs. At 400 ms a run without a loop limit, 850 ms elapsed
    // leaves 50 after two Loop events.
    while (elapsed_ >= runTime) {
        elapsed_ -= runTime;
        runsDone_++;
        if (current_.loopCount > 0 && runsDone_ >= current_.loopCount) {
            index_ = n;
            playing_ = false;
            elapsed_ = 0;
            notify(SpritePhase::Ended);
            return;
        }
        notify(SpritePhase::Loop);
        if (!playing_ || removed_) return;
    }
    // The cap keeps rounding just before the run's end from giving n + 1.
    int idx = std::min(n, 1 + static_cast<int>(std::floor(elapsed_ / per)));
    if (idx != index_) {
        index_ = idx;
        notify(SpritePhase::Next);
    }
}

void Sprite::notify(SpritePhase phase) {
    // A copy: the handler may replace or clear onSprite while it runs.
    auto fn = onSprite;
    if (!fn) return;
    SpriteEvent e{phase, this};
    fn(e);
}

Text::Text(Runtime& rt, std::string t, float size, bool b, float w)
    : text(std::move(t)), fontSize(size), bold(b), wrapWidth(w), rt_(&rt) {}

Bounds Text::localBounds() const {
    auto [w, h] = rt_->fonts().measure(text, fontSize, bold, wrapWidth);
    if (wrapWidth > 0) w = wrapWidth;
    return {0, 0, w, h};
}

// Visits a parent before its children, in list order, so later ones lie on top; an invisible group
// skips its whole subtree.
static void walk(const DisplayObject& obj, const std::function<void(const DisplayObject&)>& fn) {
    if (!obj.isVisible) return;
    fn(obj);
    if (auto g = dynamic_cast<const Group*>(&obj)) {
        for (const auto& c : g->children())
            walk(*c, fn);
    }
}

void forEachDrawn(const DisplayObject& root, const std::function<void(const DisplayObject&)>& fn) {
    walk(root, fn);
}

} // namespace engine
