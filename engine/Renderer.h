// The renderer that draws a display tree with SDL: on the GPU, or composed in software with damage
// tracking. Thread rule: event thread only.
#pragma once

#include "Damage.h"
#include "Display.h"
#include "Fonts.h"
#include "Pictures.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;

namespace engine {

struct RenderStats {
    int drawCalls = 0;
    // Damage tracking: whether the frame was drawn whole, and the rectangles and pixels redrawn.
    bool wholeFrame = false;
    int damagedRects = 0;
    int64_t damagedPixels = 0;
    // Software drawing: tinted copies of scaled pictures made anew this frame, and what the cache
    // holds after it (tinted copies; bytes of everything kept).
    int scaledBuilt = 0;
    int layersBuilt = 0;
    size_t scaledEntries = 0;
    size_t scaledBytes = 0;
};

class ScaledPictures;
struct Spans;

// A rectangle of device pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelRect&) const = default;
};

// Draws display trees. On a GPU renderer every picture is a scaled, colour-modulated texture copy.
// On a software renderer (headless, or a window without a GPU) SDL's scaled and modulated blits
// are far too slow, so the renderer composes the frame itself: each picture is scaled and tinted
// once per pixel size and tint, kept, and blended unscaled with only the alpha applied per frame.
// Drawing into a surface that keeps its pixels between frames, it also tracks damage: each frame's
// drawn objects are compared with the last frame's, and only the rectangles that changed (an
// object's old and new place) are redrawn, or the whole frame when most of it changed.
class Renderer {
  public:
    using PixelBox = engine::PixelBox;
    // target: the surface a software renderer draws into, when the caller has it; the frame is then
    // composed right in its pixels instead of in a texture that is copied over at the end.
    Renderer(SDL_Renderer* sdl, Fonts& fonts, SDL_Surface* target = nullptr);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    // Draws the tree with the given content-to-pixel transform.
    // Outside area (in pixels; the whole target when empty) only the clear colour shows.
    void draw(const DisplayObject& root, const Transform& view, int pixelW, int pixelH, Bounds area = {});
    bool software() const { return software_; }
    // On by default; off, every frame is drawn whole (the reference the damaged frames must match).
    void setDamageTracking(bool on) { damageTracking_ = on; }
    bool damageTracking() const { return damageTracking_; }
    // The next frame is drawn whole: the target's pixels were lost or replaced.
    void invalidate() { wholeNext_ = true; }
    // What the last draw changed, to be presented; empty when nothing did.
    const std::vector<PixelRect>& changed() const { return changed_; }
    RenderStats stats;

    // Beyond this share of the frame's pixels damaged, the frame is drawn whole.
    static constexpr double kWholeFrameShare = 0.6;
    // Damaged rectangles kept apart at most; beyond, the closest ones are merged.
    static constexpr int kMaxDamageRects = 12;

    // A scaled picture unused for this many frames is dropped.
    static constexpr int kScaledKeepFrames = 120;
    // Beyond this, the least recently used scaled pictures go first; those of the current frame stay.
    static constexpr size_t kScaledBudgetBytes = size_t{64} << 20;

  private:
    struct TextCacheEntry {
        std::string key;
        std::shared_ptr<Picture> picture;
        bool used = true;
    };
    struct DrawItem;
    struct Layer;
    struct Seen {
        PixelBox box;
        uint64_t sig = 0;
        uint32_t order = 0;
        uint64_t frame = 0;
    };
    // Flattens the tree into this frame's draw items, in drawing order.
    void collect(const DisplayObject& obj, const Transform& parent, float parentAlpha,
                 const Color& parentTint, int clip);
    void addPicture(const DisplayObject& obj, const std::shared_ptr<Picture>& pic, const SheetFrame* frame,
                    float x0, float y0, float x1, float y1, Color c, int clip, uint64_t extra);
    void paint(const DrawItem& item);
    // Replaces a cached group's items, from first on, by its layer, composed again if they changed.
    void makeLayer(const Group& g, size_t first, int clip);
    void blitLayer(const Layer& layer);
    // Kept pixels laid with their top left at the box's, within the clip.
    void blendSpans(const Spans& spans, const uint32_t* pixels, PixelBox at, uint32_t alpha);
    uint32_t* row(int y) { return canvas_ + static_cast<size_t>(y - origin_.y0) * canvasPitch_ - origin_.x0; }
    void setClip(const Bounds& box, bool whole);
    bool wholeArea_ = true; // this frame may draw over the whole target
    PixelBox clipPixels(int clip) const;
    bool drawnUncached(int pw, int ph) const;
    // Compares this frame's items with the last frame's and gathers the damaged rectangles.
    void findDamage();
    void addDamage(PixelBox box);
    void paintRect(PixelBox rect);
    void drawGpu();
    // Each shape on the canvas when a software frame is being composed, else with the GPU.
    void fillRect(float x0, float y0, float x1, float y1, const Color& c);
    void fillCircle(float cx, float cy, float rx, float ry, const Color& c);
    void strokeRect(float x0, float y0, float x1, float y1, float wx, float wy, const Color& c);
    void strokeCircle(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c);
    void fillRectPixels(float x0, float y0, float x1, float y1, const Color& c);
    void fillRectGpu(float x0, float y0, float x1, float y1, const Color& c);
    void fillCirclePixels(float cx, float cy, float rx, float ry, const Color& c);
    void fillCircleGpu(float cx, float cy, float rx, float ry, const Color& c);
    void strokeCirclePixels(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c);
    void strokeCircleGpu(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c);
    void blit(const std::shared_ptr<Picture>& pic, const SheetFrame* frame, float x0, float y0, float x1,
              float y1, const Color& c);
    void blitTexture(Picture& pic, const SheetFrame* frame, float left, float top, float w, float h,
                     const Color& c);
    void blitPixels(const std::shared_ptr<Picture>& pic, const SheetFrame* frame, float left, float top,
                    float w, float h, const Color& c);
    void blitUncached(SDL_Surface* s, int srcX, int srcY, int srcW, int srcH, PixelBox at, PixelBox vis,
                      uint32_t tint, uint32_t alpha);
    bool beginCanvas(int pixelW, int pixelH);
    void endCanvas();
    void fillSpan(int y, int x0, int x1, uint32_t color);

    SDL_Renderer* sdl_;
    Fonts& fonts_;
    std::map<const DisplayObject*, TextCacheEntry> textCache_;
    std::vector<Bounds> clips_; // clipping boxes of this frame's items; 0 is the whole target
    std::vector<DrawItem> items_;
    std::unordered_map<const DisplayObject*, Seen> seen_;
    std::unordered_map<const Group*, Layer> layers_;
    int layerDepth_ = 0; // cached groups being collected
    std::vector<PixelBox> damage_;
    std::vector<PixelRect> changed_;
    bool damageTracking_ = true;
    bool wholeNext_ = true;
    float textPixelScale_ = 1;

    bool software_ = false;
    SDL_Surface* target_;
    SDL_Texture* frameTexture_ = nullptr; // the canvas when there is no target surface
    uint32_t* canvas_ = nullptr;          // set while a software frame is being composed
    int canvasPitch_ = 0;                 // in pixels
    bool canvasIsTarget_ = false;
    PixelBox canvasBox_, clip_;
    PixelBox origin_; // the canvas pixels' place on the target: all of it, or a layer's box
    std::unique_ptr<ScaledPictures> scaled_;
    uint64_t frame_ = 0;
};

} // namespace engine
