// The display tree: groups, shapes, pictures, sprites, clipping containers and system-font text.
// Thread rule: display objects belong to the event thread and are touched only from it.
// Ownership: a group owns its children through shared_ptr; everything else refers to an object
// weakly or binds its callbacks to the object's lifetime.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

class Group;
class Runtime;
struct TouchEvent;
struct TapEvent;
class Picture;
class ImageSheet;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    static Color rgb255(int r, int g, int b, float a = 1) { return {r / 255.f, g / 255.f, b / 255.f, a}; }
    bool operator==(const Color&) const = default;
};

struct Bounds {
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    float width() const { return xMax - xMin; }
    float height() const { return yMax - yMin; }
    float centreX() const { return (xMin + xMax) / 2; }
    float centreY() const { return (yMin + yMax) / 2; }
    bool contains(float x, float y) const { return x >= xMin && x <= xMax && y >= yMin && y <= yMax; }
    bool empty() const { return xMax <= xMin || yMax <= yMin; }
};

// Scale then translate; the engine has no rotation, so this is the whole transform.
struct Transform {
    float sx = 1, sy = 1, tx = 0, ty = 0;
    Transform then(const Transform& local) const {
        return {sx * local.sx, sy * local.sy, tx + sx * local.tx, ty + sy * local.ty};
    }
    float applyX(float x) const { return tx + sx * x; }
    float applyY(float y) const { return ty + sy * y; }
    float invertX(float x) const { return sx == 0 ? 0 : (x - tx) / sx; }
    float invertY(float y) const { return sy == 0 ? 0 : (y - ty) / sy; }
};

// A lifetime that callbacks are bound to through an Owner. It ends once and for good, by end() or
// when its holder goes; renew() starts another that no callback bound to the old one reaches.
// Any class can hold one; display objects hold theirs through removal and putting back.
class Lifetime {
  public:
    Lifetime() : life_(std::make_shared<char>()) {}
    // A copy is another holder with a life of its own.
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    void end() { life_.reset(); }
    void renew() { life_ = std::make_shared<char>(); }
    bool isEnded() const { return !life_; }

  private:
    friend class Owner;
    std::shared_ptr<char> life_;
};

class DisplayObject;

// The owner of a bound callback (listener, timer, tween, HTTP completion, audio notice): the
// callback is dropped, unheard, once the lifetime it was bound to has ended. A default owner is gone.
class Owner {
  public:
    Owner() = default;
    Owner(const Lifetime& life) : life_(life.life_) {}
    Owner(const DisplayObject& object);
    template <class T, class = std::enable_if_t<std::is_base_of_v<DisplayObject, T>>>
    Owner(const std::shared_ptr<T>& object) {
        if (object) *this = Owner(static_cast<const DisplayObject&>(*object));
    }
    template <class T, class = std::enable_if_t<std::is_base_of_v<DisplayObject, T>>>
    Owner(const std::weak_ptr<T>& object) : Owner(object.lock()) {}
    bool isGone() const { return life_.expired(); }

  private:
    std::weak_ptr<char> life_;
};
inline bool isGone(const Owner& owner) {
    return owner.isGone();
}

using TouchHandler = std::function<bool(TouchEvent&)>;
using TapHandler = std::function<bool(TapEvent&)>;

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
  public:
    virtual ~DisplayObject() = default;

    float x = 0, y = 0;
    float xScale = 1, yScale = 1;
    float alpha = 1;
    bool isVisible = true;
    // Takes touches even while invisible or fully transparent.
    bool takesTouchesWhenHidden = false;
    // Where the position lies within the object's own bounds; groups ignore it unless anchorContent.
    float anchorX = 0.5f, anchorY = 0.5f;
    Color tint;

    // Listeners; a handler returning true stops the event there.
    TouchHandler touch;
    TapHandler tap;

    Group* parent() const { return parent_; }
    // Detaches from the parent and ends the object's life; safe to call twice.
    void removeFromParent();
    bool isRemoved() const { return removed_; }
    // Ends the life of this object and everything inside it, or, for a removed tree, starts a new
    // one that no callback bound before reaches.
    void setRemovedTree(bool removed);
    const Lifetime& lifetime() const { return life_; }
    void setPosition(float nx, float ny) { x = nx, y = ny; }
    void setScale(float s) { xScale = yScale = s; }
    void setTint(const Color& c) { tint = c; }
    void moveToFront();

    // The object's own box in its local units, before anchor and position.
    virtual Bounds localBounds() const { return {}; }
    // Local transform: position, scale and anchor offset.
    Transform localTransform() const;
    Transform contentTransform() const;
    // Bounds in content coordinates (what a finger hits).
    Bounds contentBounds() const;
    float effectiveAlpha() const;
    // Alive, visible with every group above it, and not faded out: what a wheel may scroll.
    bool isShown() const;

  protected:
    friend class Group;
    virtual Bounds anchorBox() const { return localBounds(); }
    Group* parent_ = nullptr;
    bool removed_ = false;
    Lifetime life_;
};

using ObjectPtr = std::shared_ptr<DisplayObject>;

inline Owner::Owner(const DisplayObject& object) : Owner(object.lifetime()) {}

class Group : public DisplayObject {
  public:
    // When set, the group's content box is moved so that its anchor point lies on the position.
    bool anchorContent = false;
    // Drawn from one picture of its children, composed again only when one of them changes; for
    // layers that hold still relative to each other.
    bool cacheAsLayer = false;

    template <class T> std::shared_ptr<T> add(std::shared_ptr<T> child) {
        insert(child);
        return child;
    }
    void insert(const ObjectPtr& child);
    void insertAt(size_t index, const ObjectPtr& child);
    // Detaches the child and ends its life, as removeFromParent() does.
    void remove(DisplayObject* child);
    // Removes, in one pass, every child the test picks.
    void removeWhere(const std::function<bool(const DisplayObject&)>& picks);
    void clear();
    const std::vector<ObjectPtr>& children() const { return children_; }
    size_t numChildren() const { return children_.size(); }
    void bringToFront(DisplayObject* child);

    Bounds localBounds() const override;

  protected:
    Bounds anchorBox() const override;
    std::vector<ObjectPtr> children_;

  private:
    friend class DisplayObject;
    // Out of the list, still alive: for a child that moves to another place.
    ObjectPtr detach(DisplayObject* child);
};

using GroupPtr = std::shared_ptr<Group>;

class Rect : public DisplayObject {
  public:
    Rect(float w, float h) : width(w), height(h) {}
    float width, height;
    Color fill{1, 1, 1, 1};
    Color stroke{0, 0, 0, 0};
    float strokeWidth = 0;
    Bounds localBounds() const override { return {0, 0, width, height}; }
};

class Circle : public DisplayObject {
  public:
    explicit Circle(float r) : radius(r) {}
    float radius;
    Color fill{1, 1, 1, 1};
    Color stroke{0, 0, 0, 0};
    float strokeWidth = 0;
    Bounds localBounds() const override { return {0, 0, 2 * radius, 2 * radius}; }
};

// A picture from a file or from one frame of an image sheet, drawn at width x height units.
class Image : public DisplayObject {
  public:
    Image(std::shared_ptr<Picture> picture, float w, float h);
    Image(std::shared_ptr<ImageSheet> sheet, int frame, float w = -1, float h = -1);
    float width, height;
    std::shared_ptr<Picture> picture;
    std::shared_ptr<ImageSheet> sheet;
    int frame = 0; // 1-based when drawn from a sheet
    void setFrame(int f);
    Bounds localBounds() const override { return {0, 0, width, height}; }
};

// Horizontal placement of text lines.
enum class Align { Left, Center, Right };

struct SpriteSequence {
    std::string name;
    std::vector<int> frames; // sheet frames, 1-based
    double time = 0;         // ms for one run of all frames; 0 = one frame per tick
    int loopCount = 0;       // runs before the end event; 0 = forever
};

enum class SpritePhase { Began, Next, Loop, Ended };

struct SpriteEvent {
    SpritePhase phase = SpritePhase::Began;
    class Sprite* target = nullptr;
};

// A sheet picture that steps through named frame sequences on the frame clock.
class Sprite : public DisplayObject {
  public:
    Sprite(Runtime& rt, std::shared_ptr<ImageSheet> sheet, std::vector<SpriteSequence> sequences);
    ~Sprite() override;

    std::function<void(SpriteEvent&)> onSprite;

    void setSequence(const std::string& name);
    void play();
    void pause();
    // 1-based index within the current sequence.
    void setFrame(int index);
    int frameIndex() const { return index_; }
    int sheetFrame() const;
    const std::string& sequence() const { return current_.name; }
    bool isPlaying() const { return playing_; }
    int numFrames() const { return static_cast<int>(current_.frames.size()); }
    std::shared_ptr<ImageSheet> sheet;
    float width = 0, height = 0;
    Bounds localBounds() const override { return {0, 0, width, height}; }

    // Advances the sequence; called by the runtime once a frame.
    void advance(double nowMs);

  private:
    void notify(SpritePhase phase);
    Runtime* rt_;
    std::vector<SpriteSequence> sequences_;
    SpriteSequence current_;
    int index_ = 1;
    bool playing_ = false;
    double elapsed_ = 0; // ms into the current run set
    double lastTick_ = -1;
    int runsDone_ = 0;
};

// Children outside its box are cut away; the box is centred on the position like a shape.
class ClipGroup : public Group {
  public:
    ClipGroup(float w, float h) : width(w), height(h) {}
    float width, height;
    Bounds localBounds() const override { return {-width / 2, -height / 2, width / 2, height / 2}; }

  protected:
    Bounds anchorBox() const override { return localBounds(); }
};

// Text in a system font, wrapped when width > 0.
class Text : public DisplayObject {
  public:
    Text(Runtime& rt, std::string text, float fontSize, bool bold = false, float width = 0);
    std::string text;
    float fontSize;
    bool bold;
    float wrapWidth;
    Color color{0, 0, 0, 1};
    // Placement of each line within the wrap width.
    Align align = Align::Left;
    Bounds localBounds() const override;

  private:
    Runtime* rt_;
};

template <class T, class... A> std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

// Walks the tree in drawing order; used by the renderer and by tests.
void forEachDrawn(const DisplayObject& root, const std::function<void(const DisplayObject&)>& fn);

} // namespace engine
