// Pictures, image sheets, system fonts and the renderer that draws a display tree with SDL.
// Thread rule: event thread only. Pictures own their SDL surfaces and textures.
#pragma once

#include "Damage.h"
#include "Display.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;
typedef struct _TTF_Font TTF_Font;

namespace engine {

// A decoded picture; the texture is made on first draw for the renderer that draws it.
class Picture {
  public:
    explicit Picture(SDL_Surface* surface); // takes ownership
    // A picture whose size is known from its file's header and whose pixels are decoded when first
    // asked for, so that start-up decodes only what the first screen draws.
    Picture(std::string path, int width, int height);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    int width() const { return width_; }
    int height() const { return height_; }
    // Null when the file could not be decoded after all (reported on stderr once). ARGB8888, or
    // ABGR8888 as a PNG decodes.
    SDL_Surface* surface() const;
    SDL_Texture* texture(SDL_Renderer* renderer);
    // Lets go of the decoded pixels of a picture read from a file, once what draws it keeps its
    // own copy; they are decoded again when asked for. A picture decoded again soon after is
    // drawn in ways that keep needing them (at changing sizes) and keeps them from then on; one
    // decoded again long after (a new window size) lets go of them again.
    void releasePixels();
    static constexpr uint64_t kSoonAfterMs = 2000;

  private:
    mutable SDL_Surface* surface_ = nullptr;
    std::string path_; // the file, for pictures read from one
    mutable bool failed_ = false;
    mutable bool keepPixels_ = false;
    uint64_t releasedAt_ = 0; // steady-clock milliseconds; 0 while never released
    int width_ = 0, height_ = 0;
    SDL_Texture* texture_ = nullptr;
    SDL_Renderer* owner_ = nullptr;
};

struct SheetFrame {
    int x = 0, y = 0, width = 0, height = 0;
    // Where the trimmed rectangle sits within the full cell, and the cell's size.
    int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
};

class ImageSheet {
  public:
    ImageSheet(std::shared_ptr<Picture> picture, std::vector<SheetFrame> frames)
        : picture(std::move(picture)), frames(std::move(frames)) {}
    // Equal frames read left to right, top to bottom.
    static std::shared_ptr<ImageSheet> grid(std::shared_ptr<Picture> picture, int frameW, int frameH,
                                            int count);
    std::shared_ptr<Picture> picture;
    std::vector<SheetFrame> frames; // frame k is frames[k - 1]
    const SheetFrame* frame(int k) const {
        return k >= 1 && k <= static_cast<int>(frames.size()) ? &frames[k - 1] : nullptr;
    }
};

// Loads pictures once per path; a failed load is reported on stderr and gives null.
class PictureCache {
  public:
    explicit PictureCache(std::string resourceDir) : dir_(std::move(resourceDir)) {}
    std::shared_ptr<Picture> load(const std::string& path);
    const std::string& resourceDir() const { return dir_; }
    std::string resolve(const std::string& path) const;
    // Lets go of every cached picture; those still shown elsewhere live on with their holders.
    void clear() { cache_.clear(); }

  private:
    std::string dir_;
    std::map<std::string, std::shared_ptr<Picture>> cache_;
};

// System fonts for consent text and cursors: regular and bold, any size.
class Fonts {
  public:
    Fonts();
    ~Fonts();
    TTF_Font* get(int pixelSize, bool bold);
    // Size of the text as drawn, in the units of the font size; wraps at wrapWidth when > 0.
    std::pair<float, float> measure(const std::string& text, float size, bool bold, float wrapWidth);
    SDL_Surface* render(const std::string& text, float size, bool bold, float wrapWidth, int align);

  private:
    std::string regularPath_, boldPath_;
    std::map<std::string, std::optional<std::string>> fileBytes_; // outlives the fonts opened from it
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    std::map<std::string, std::pair<float, float>> measured_;
};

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
    void fillRect(float x0, float y0, float x1, float y1, const Color& c);
    void fillCircle(float cx, float cy, float rx, float ry, const Color& c);
    void strokeRect(float x0, float y0, float x1, float y1, float wx, float wy, const Color& c);
    void strokeCircle(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c);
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
