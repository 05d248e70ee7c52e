/*
 * Loads pictures, draws text into surfaces, and composes a tree of display objects into a frame.
 * Each frame is first flattened into a list of items in painting order, with position, colour and
 * clip worked out and a signature of how each looks. On SDL's software renderer the signatures are
 * compared with the last frame's and only damaged rectangles are repainted, straight into pixels;
 * otherwise the list is drawn through SDL textures and geometry. Pictures, rendered text and group
 * layers are cached between frames, mostly keyed by object address and dropped when a frame no
 * longer uses them.
 */
#include "Graphics.h"

#include "Blend.h"
#include "Files.h"
#include "ScaledPictures.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <utility>

namespace engine {

namespace {

// Takes the decoded surface and gives it in the renderer's pixel format.
SDL_Surface* toArgb(SDL_Surface* raw) {
    // The argument is spent either way: it comes back as the result, or it is freed after the
    // conversion, even when that fails and the result is null.
    if (raw->format->format == SDL_PIXELFORMAT_ARGB8888) return raw;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    return rgba;
}

// Read from the steady clock, so a change of the wall clock cannot upset a measured interval. Only
// differences between two calls mean anything.
uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The caller owns the result, which is null after a message on failure. It may be in either of two
// pixel layouts, so code that reads the pixels directly has to allow for both, as blitUncached()
// does.
SDL_Surface* decode(const std::string& path) {
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw) {
        std::fprintf(stderr, "zandrix: cannot load picture %s: %s\n", path.c_str(), IMG_GetError());
        return nullptr;
    }
    // The software renderer reads ABGR as it is; converting would hold the picture twice.
    return raw->format->format == SDL_PIXELFORMAT_ABGR8888 ? raw : toArgb(raw);
}

} // namespace

// Takes ownership of the surface. There is no path to decode it from again, so releasePixels()
// leaves such a picture alone.
Picture::Picture(SDL_Surface* surface)
    : surface_(surface), width_(surface ? surface->w : 0), height_(surface ? surface->h : 0) {}

// Nothing is decoded yet. The size comes from the file's header and is what placement works with
// until surface() is first called.
Picture::Picture(std::string path, int width, int height)
    : path_(std::move(path)), width_(width), height_(height) {}

// Decodes on first need and keeps the result. A failure is remembered in failed_, so a broken file
// costs one attempt and one message instead of one for each frame.
SDL_Surface* Picture::surface() const {
    if (surface_ || path_.empty() || failed_) return surface_;
    surface_ = decode(path_);
    // Source rectangles are worked out from width_ and height_ before anything is decoded, so
    // pixels of another size would be read at the wrong places or beyond their end.
    if (surface_ && (surface_->w != width_ || surface_->h != height_)) {
        std::fprintf(stderr, "zandrix: picture %s is %dx%d, not the %dx%d its header says; not drawn\n",
                     path_.c_str(), surface_->w, surface_->h, width_, height_);
        SDL_FreeSurface(surface_);
        surface_ = nullptr;
    }
    failed_ = !surface_;
    // Pixels wanted again within kSoonAfterMs of their release are kept from now on. Otherwise a
    // picture used in two ways could be decoded and freed over and over.
    if (releasedAt_ != 0 && nowMs() - releasedAt_ < kSoonAfterMs) keepPixels_ = true;
    return surface_;
}

void Picture::releasePixels() {
    if (path_.empty() || !surface_ || keepPixels_) return;
    SDL_FreeSurface(surface_);
    surface_ = nullptr;
    // Zero stands for "not released yet", so a clock reading of zero is stored as one.
    releasedAt_ = std::max<uint64_t>(nowMs(), 1);
}

Picture::~Picture() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (surface_) SDL_FreeSurface(surface_);
}

// A texture belongs to the renderer that made it, so a call with another renderer replaces it. The
// picture owns the texture; callers must not destroy it or hold it across such a change.
SDL_Texture* Picture::texture(SDL_Renderer* renderer) {
    if (texture_ && owner_ == renderer) return texture_;
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_Surface* pixels = surface();
    texture_ = pixels ? SDL_CreateTextureFromSurface(renderer, pixels) : nullptr;
    if (texture_) {
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
        // The texture holds the pixels now.
        releasePixels();
    }
    owner_ = renderer;
    return texture_;
}

// Numbers the frames along each row, then down. With a picture 256 wide and frames of 64 x 48,
// four fit across, so frame 6 starts at x 128, y 48. Without a picture or a frame width one column
// is assumed, which also keeps the division valid. The count is not checked against the picture's
// height; placePicture() cuts frames that reach past it.
std::shared_ptr<ImageSheet> ImageSheet::grid(std::shared_ptr<Picture> picture, int frameW, int frameH,
                                             int count) {
    std::vector<SheetFrame> frames;
    int across = picture && frameW > 0 ? std::max(1, picture->width() / frameW) : 1;
    for (int k = 0; k < count; ++k) {
        SheetFrame f;
        f.x = (k % across) * frameW;
        f.y = (k / across) * frameH;
        f.width = f.sourceWidth = frameW;
        f.height = f.sourceHeight = frameH;
        frames.push_back(f);
    }
    return std::make_shared<ImageSheet>(std::move(picture), std::move(frames));
}

// An empty or absolute path comes back unchanged; a relative one is taken from the cache's
// directory.
std::string PictureCache::resolve(const std::string& path) const {
    if (path.empty() || path[0] == '/') return path;
    return (std::filesystem::path(dir_) / path).string();
}

namespace {

// Larger than any texture the game draws (the content area is 768 x 1280), and decoded it would
// take gigabytes.
constexpr int kMaxPictureSide = 8192;

// Width and height from a PNG or JPEG header, without decoding the picture.
std::optional<std::pair<long, long>> headerSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[24] = {};
    if (!in.read(reinterpret_cast<char*>(b), 2)) return std::nullopt;
    auto be16 = [](const unsigned char* p) { return static_cast<long>(p[0]) << 8 | p[1]; };
    if (b[0] == 0x89 && b[1] == 'P') {
        if (!in.read(reinterpret_cast<char*>(b + 2), 22)) return std::nullopt;
        // In a PNG the width starts at byte 16 and the height at byte 20, each four bytes with the
        // highest first. They are joined from two halves: bytes 00 00 03 00 give 0 << 16 | 768,
        // which is 768.
        return std::pair{be16(b + 16) << 16 | be16(b + 18), be16(b + 20) << 16 | be16(b + 22)};
    }
    if (b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    // A JPEG is a chain of segments, each with a two-byte marker and a two-byte length. The walk
    // goes from one to the next until it meets a frame header, and the bound ends it on a file
    // that only strings segments together.
    for (int segments = 0; segments < 1000; ++segments) {
        if (!in.read(reinterpret_cast<char*>(b), 4) || b[0] != 0xFF) return std::nullopt;
        unsigned char marker = b[1];
        long length = be16(b + 2);
        // Frame headers use the markers C0 to CF, except C4, C8 and CC, which lie in the same
        // range but carry other things. After the length come one byte of precision, then the
        // height, then the width, hence the swapped order of the pair below.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!in.read(reinterpret_cast<char*>(b), 5)) return std::nullopt;
            return std::pair{be16(b + 3), be16(b + 1)};
        }
        // The length counts its own two bytes, so a segment of length 16 has 14 left to skip. A
        // value below 2 would move the reading position backwards.
        if (length < 2) return std::nullopt;
        in.seekg(length - 2, std::ios::cur);
    }
    return std::nullopt;
}

bool tooLarge(long w, long h) {
    return w > kMaxPictureSide || h > kMaxPictureSide;
}

// Only looks at the first two bytes. It separates the pictures load() can put off decoding from
// those it decodes at once.
bool isPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char b[2] = {};
    return in.read(b, 2) && b[0] == '\x89' && b[1] == 'P';
}

} // namespace

// The cache is keyed by the path as given, before resolve(), so two spellings of one file make two
// pictures. A null is cached as well, so a picture that could not be loaded is reported once and
// not tried again.
std::shared_ptr<Picture> PictureCache::load(const std::string& path) {
    auto it = cache_.find(path);
    if (it != cache_.end()) return it->second;
    std::string full = resolve(path);
    auto size = headerSize(full);
    // A PNG with a usable header becomes a picture without being decoded. Damage further on in the
    // file therefore shows only when surface() decodes it, and the caller holds a non-null picture
    // until then.
    if (size && isPng(full) && size->first > 0 && size->second > 0 && !tooLarge(size->first, size->second))
        return cache_[path] = std::make_shared<Picture>(full, size->first, size->second);
    // A header that already says too large spares the decoding. When the header could not be read,
    // the file is decoded first and its real size checked just below.
    SDL_Surface* raw = size && tooLarge(size->first, size->second) ? nullptr : IMG_Load(full.c_str());
    if (raw && tooLarge(raw->w, raw->h)) {
        size = std::pair<long, long>{raw->w, raw->h};
        SDL_FreeSurface(raw);
        raw = nullptr;
    }
    std::shared_ptr<Picture> pic;
    if (size && tooLarge(size->first, size->second)) {
        std::fprintf(stderr, "zandrix: picture %s is %ldx%ld, larger than %d on a side; not loaded\n",
                     full.c_str(), size->first, size->second, kMaxPictureSide);
    } else if (!raw) {
        std::fprintf(stderr, "zandrix: cannot load picture %s: %s\n", full.c_str(), IMG_GetError());
    } else {
        SDL_Surface* rgba = toArgb(raw);
        if (rgba) pic = std::make_shared<Picture>(rgba);
    }
    cache_[path] = pic;
    return pic;
}

// The order of the list is the order of preference; an empty string means that none of the paths
// exists.
static std::string firstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (std::filesystem::exists(p)) return p;
    return {};
}

Fonts::Fonts() {
    if (!TTF_WasInit()) TTF_Init();
    regularPath_ = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"});
    boldPath_ = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                               "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"});
    if (regularPath_.empty())
        std::fprintf(stderr, "zandrix: no system font found (install fonts-dejavu-core)\n");
    if (boldPath_.empty()) boldPath_ = regularPath_;
}

Fonts::~Fonts() {
    // The map holds null for sizes that failed to open, so those are passed over.
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
}

TTF_Font* Fonts::get(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, 4, 400);
    // Sizes outside 4 to 400 share the font at the nearer limit, which also bounds how many fonts
    // the cache can hold.
    auto key = std::make_pair(pixelSize, bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    // Each size opens the face anew; from the file that is thousands of small reads and seeks, so
    // the file is read into memory once and every size is opened from there.
    const std::string& path = bold ? boldPath_ : regularPath_;
    // Map entries stay where they are when others are added, so the address handed to SDL below
    // remains valid. The entry must not be reassigned while a font opened from it is in use.
    auto& bytes = fileBytes_[path];
    if (!bytes && !path.empty()) bytes = Files::readFile(path);
    TTF_Font* f = nullptr;
    // The argument 1 hands the stream to SDL_ttf, which closes it together with the font. The
    // bytes behind it still belong to fileBytes_.
    if (bytes && !bytes->empty())
        f = TTF_OpenFontRW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1, pixelSize);
    fonts_[key] = f;
    return f;
}

std::pair<float, float> Fonts::measure(const std::string& text, float size, bool bold, float wrapWidth) {
    int px = static_cast<int>(std::lround(size));
    TTF_Font* f = get(px, bold);
    if (!f) return {0, 0};
    float scale = size / static_cast<float>(std::max(px, 1));
    if (wrapWidth > 0) {
        // Everything that changes the wrapped size is in the key. The control character keeps the
        // end of the text apart from the digits of the size that follow.
        std::string key =
            text + '\x1f' + std::to_string(size) + (bold ? "b" : "r") + std::to_string(wrapWidth);
        auto it = measured_.find(key);
        if (it != measured_.end()) return it->second;
        SDL_Surface* s = render(text, size, bold, wrapWidth, 0);
        // Used when nothing was drawn, as with empty text: no width, but the height of one line,
        // so an empty field keeps its height.
        std::pair<float, float> r{0, static_cast<float>(TTF_FontLineSkip(f)) * scale};
        if (s) {
            r = {s->w * scale, s->h * scale};
            SDL_FreeSurface(s);
        }
        if (measured_.size() > 512) measured_.clear();
        measured_[key] = r;
        return r;
    }
    int w = 0, h = 0;
    TTF_SizeUTF8(f, text.c_str(), &w, &h);
    return {w * scale, h * scale};
}

// The caller owns the surface, and null means no font, no text or a failed drawing. The text is
// drawn in white so that multiplying by a colour later gives exactly that colour, and one surface
// serves for any tint.
SDL_Surface* Fonts::render(const std::string& text, float size, bool bold, float wrapWidth, int align) {
    int px = static_cast<int>(std::lround(size));
    TTF_Font* f = get(px, bold);
    if (!f || text.empty()) return nullptr;
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = nullptr;
    if (wrapWidth > 0) {
        TTF_SetFontWrappedAlign(f, align == 1   ? TTF_WRAPPED_ALIGN_CENTER
                                   : align == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                                : TTF_WRAPPED_ALIGN_LEFT);
        float scale = size / static_cast<float>(std::max(px, 1));
        // The wrap width is turned into the whole-size font's pixels: at size 12.4 the scale is
        // about 1.033, so a width of 100 becomes 96.
        s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white, static_cast<Uint32>(wrapWidth / scale));
    } else {
        s = TTF_RenderUTF8_Blended(f, text.c_str(), white);
    }
    if (!s) return nullptr;
    SDL_Surface* out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    return out;
}

// ---- Software compositing -------------------------------------------------------------------

namespace {

// Pixel coordinates stay far inside int; anything beyond is off the canvas anyway.
inline float clampCoord(float v) {
    return std::clamp(v, -1e7f, 1e7f);
}

// The first pixel whose centre lies at or after v.
inline int pixelEdge(float v) {
    // Pixel 2 has its centre at 2.5, so an edge at 2.3 gives 2 and one at 2.6 gives 3. Two shapes
    // meeting at the same edge therefore neither overlap nor leave a gap.
    return static_cast<int>(std::ceil(clampCoord(v) - 0.5f));
}

// Pixels whose centres lie in [a, b); a sliver that covers no centre still gets one pixel, as SDL's
// rectangles do, so thin lines never vanish.
std::pair<int, int> coverPixels(float a, float b) {
    // From 3.6 to 4.2 both edges round to 4 and no centre is covered, so the pixel under the
    // midpoint 3.9 is taken, giving 3 to 4. With a equal to b the range stays empty.
    int i0 = pixelEdge(a), i1 = pixelEdge(b);
    if (i1 <= i0 && b > a) {
        i0 = static_cast<int>(std::floor(clampCoord((a + b) / 2)));
        i1 = i0 + 1;
    }
    return {i0, i1};
}

} // namespace

// ---- Renderer ---------------------------------------------------------------------------------

enum class ItemKind : uint8_t { Rect, Circle, Picture, Layer };

// One object of the frame as it is drawn: where, in which colours, under which clip.
struct Renderer::DrawItem {
    // Also the key under which findDamage() remembers the item from frame to frame.
    const DisplayObject* obj = nullptr;
    ItemKind kind = ItemKind::Rect;
    // Opposite corners after the transform, not sorted: a negative scale leaves x1 below x0, and
    // the drawing code takes the minimum and maximum itself.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Color fill, stroke;   // alpha applied; a picture's tint is its fill
    float wx = 0, wy = 0; // stroke widths in pixels
    std::shared_ptr<Picture> picture;
    bool hasFrame = false;
    SheetFrame frame;
    // An index into clips_, where entry 0 is the area being drawn.
    int clip = 0;
    PixelBox box;        // the pixels it may touch, within its clip
    bool opaque = false; // covers every pixel of its box with an opaque colour
    uint64_t sig = 0;    // changes whenever its pixels may
};

// A group drawn once into its own premultiplied pixels, covering box, kept where they are not clear.
struct Renderer::Layer {
    PixelBox box;
    // Made from the signatures of the items inside; the layer is painted again only when this or
    // the box changes.
    uint64_t sig = 0;
    // The last frame that used the layer; draw() drops the layers whose number is not the current
    // one.
    uint64_t frame = 0;
    Spans spans;
    std::vector<uint32_t> pixels;
};

Renderer::Renderer(SDL_Renderer* sdl, Fonts& fonts, SDL_Surface* target)
    : sdl_(sdl), fonts_(fonts), target_(target), scaled_(std::make_unique<ScaledPictures>()) {
    SDL_RendererInfo info{};
    // Decides between two ways of drawing: writing pixels directly, with damage tracking and
    // layers, or issuing SDL draw commands.
    software_ = sdl_ && SDL_GetRendererInfo(sdl_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

Renderer::~Renderer() {
    if (frameTexture_) SDL_DestroyTexture(frameTexture_);
}

static Color multiply(const Color& a, const Color& b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Out-of-range channels are held at the limits and the rest rounded: 0.5 becomes 128. Signatures
// use these bytes, so a colour change too small to alter a byte causes no repaint.
static SDL_Color toSdl(const Color& c) {
    auto cv = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return {cv(c.r), cv(c.g), cv(c.b), cv(c.a)};
}

static uint32_t toPremultiplied(const Color& c) {
    SDL_Color s = toSdl(c);
    return premultiply(s.a, s.r, s.g, s.b);
}

namespace {

// Folds one value into a running hash. The result depends on the order of the calls, so the same
// numbers in other roles give another signature.
inline uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// The raw bits, not a rounded value, so the slightest change of a coordinate alters the signature.
inline uint64_t bitsOf(float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline uint64_t colorBits(const SDL_Color& c) {
    return static_cast<uint64_t>(c.r) << 24 | static_cast<uint64_t>(c.g) << 16 |
           static_cast<uint64_t>(c.b) << 8 | c.a;
}

// Where a picture (or a frame of its sheet) drawn over the box lands: the source rectangle and
// the whole pixels it covers. False when nothing shows.
bool placePicture(const Picture& pic, const SheetFrame* frame, float left, float top, float w, float h,
                  SDL_Rect& src, int& x0, int& y0, int& pw, int& ph) {
    src = {0, 0, pic.width(), pic.height()};
    float dx = left, dy = top, dw = w, dh = h;
    // For a cell 100 wide whose trimmed part is 60 wide at offset 20, drawn 200 wide, kx is 2: the
    // part lands 40 from the left and is 120 wide. A cell size of zero gives a scale of zero, and
    // the picture is then dropped as having no size.
    if (frame) {
        // The frame's full cell fills the box; its trimmed rectangle sits inside at its offset.
        float kx = frame->sourceWidth > 0 ? w / frame->sourceWidth : 0;
        float ky = frame->sourceHeight > 0 ? h / frame->sourceHeight : 0;
        src = {frame->x, frame->y, frame->width, frame->height};
        dx = left + frame->sourceX * kx, dy = top + frame->sourceY * ky;
        dw = frame->width * kx, dh = frame->height * ky;
    }
    // A frame reaching past the picture is cut, and its box with it.
    SDL_Rect cut{std::max(src.x, 0), std::max(src.y, 0), 0, 0};
    cut.w = std::min(src.x + src.w, pic.width()) - cut.x;
    cut.h = std::min(src.y + src.h, pic.height()) - cut.y;
    if (cut.w <= 0 || cut.h <= 0) return false;
    // A frame of width 20 starting at x 90 in a picture 100 wide keeps 10 columns. If it was to be
    // drawn 40 wide, the scale of 2 is kept and the box shrinks to 20, so the visible half is not
    // stretched.
    if (cut.w != src.w || cut.h != src.h) {
        float kx = dw / src.w, ky = dh / src.h;
        dx += (cut.x - src.x) * kx, dy += (cut.y - src.y) * ky;
        dw = cut.w * kx, dh = cut.h * ky;
        src = cut;
    }
    // Whole pixels; the size is rounded apart from the position, so a moving picture keeps its shape.
    long lw = std::lround(std::min(clampCoord(dw), 1e6f)), lh = std::lround(std::min(clampCoord(dh), 1e6f));
    if (lw <= 0 || lh <= 0) return false;
    x0 = pixelEdge(dx), y0 = pixelEdge(dy), pw = static_cast<int>(lw), ph = static_cast<int>(lh);
    return true;
}

} // namespace

// The steps depend on each other: the canvas box and clip 0 must be set before collect(), which
// cuts items to them, and the complete list is needed before damage can be found.
void Renderer::draw(const DisplayObject& root, const Transform& view, int pixelW, int pixelH, Bounds area) {
    stats = {};
    // Caches stamp what they use with this number, which is how entries left over from earlier
    // frames are recognised.
    ++frame_;
    // Text is rendered at the larger of the two view scales, so it is shrunk rather than enlarged
    // where they differ.
    textPixelScale_ = std::max(view.sx, view.sy);
    for (auto& [k, e] : textCache_)
        e.used = false;
    canvasBox_ = {0, 0, std::max(pixelW, 0), std::max(pixelH, 0)};
    Bounds whole{0, 0, static_cast<float>(pixelW), static_cast<float>(pixelH)};
    wholeArea_ = area.empty();
    clips_.assign(1, wholeArea_ ? whole
                                : Bounds{std::max(area.xMin, 0.f), std::max(area.yMin, 0.f),
                                         std::min(area.xMax, whole.xMax), std::min(area.yMax, whole.yMax)});
    items_.clear();
    collect(root, view, 1.f, Color{}, 0);
    changed_.clear();
    if (software_ && beginCanvas(pixelW, pixelH)) {
        // A partial repaint relies on the canvas still holding the last frame. That is so only for
        // the target surface, since a locked streaming texture need not give back its old pixels.
        // Read after beginCanvas(), which may itself set wholeNext_.
        bool whole = !canvasIsTarget_ || !damageTracking_ || wholeNext_;
        damage_.clear();
        // Runs even when the whole frame is painted, because it also records what was drawn for
        // the next frame to compare with.
        findDamage();
        if (!whole) {
            mergeDamage(damage_, kMaxDamageRects);
            int64_t area = 0;
            for (const auto& d : damage_)
                area += static_cast<int64_t>(d.x1 - d.x0) * (d.y1 - d.y0);
            // Once the rectangles add up to this share of the frame, one pass over everything
            // replaces them.
            whole = area > kWholeFrameShare * static_cast<double>(pixelW) * pixelH;
        }
        if (whole) damage_.assign(1, canvasBox_);
        for (const auto& d : damage_) {
            paintRect(d);
            changed_.push_back({d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0});
            stats.damagedPixels += static_cast<int64_t>(d.x1 - d.x0) * (d.y1 - d.y0);
        }
        stats.wholeFrame = whole;
        stats.damagedRects = static_cast<int>(damage_.size());
        wholeNext_ = false;
        endCanvas();
        scaled_->trim(frame_, kScaledKeepFrames, kScaledBudgetBytes);
        // Layers are keyed by group address, so those of groups not drawn this frame must go, or
        // they would stay for good.
        std::erase_if(layers_, [&](const auto& kv) { return kv.second.frame != frame_; });
    } else {
        drawGpu();
        changed_.push_back({0, 0, pixelW, pixelH});
        stats.wholeFrame = true;
    }
    stats.scaledEntries = scaled_->size();
    stats.scaledBytes = scaled_->bytes();
    // Text that was hidden or removed loses its surface here and is rendered again if it comes
    // back.
    for (auto it = textCache_.begin(); it != textCache_.end();) {
        if (!it->second.used)
            it = textCache_.erase(it);
        else
            ++it;
    }
}

void Renderer::drawGpu() {
    // Without tracking, every object is drawn anew next time the canvas is used.
    seen_.clear();
    wholeNext_ = true;
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_RenderClear(sdl_);
    // Items next to each other often share a clip, so SDL is told only when the index changes.
    int clip = 0;
    setClip(clips_[0], wholeArea_);
    for (const auto& item : items_) {
        if (item.clip != clip) {
            clip = item.clip;
            setClip(clips_[clip], clip == 0 && wholeArea_);
        }
        paint(item);
    }
    // Lifts the clip at the end, so later drawing with the same SDL renderer is not cut.
    if (clip != 0 || !wholeArea_) setClip(clips_[0], true);
}

// Points canvas_ at writable pixels, either the target's own or a streaming texture's. After a
// true result endCanvas() must follow, since it unlocks them; after false nothing is left locked.
bool Renderer::beginCanvas(int pixelW, int pixelH) {
    if (pixelW <= 0 || pixelH <= 0) return false;
    // SDL may hold back drawing commands in a batch. They have to reach the surface before pixels
    // are written directly, or they would land on top later.
    SDL_RenderFlush(sdl_);
    bool wasTarget = canvasIsTarget_;
    // The target can be written directly only if it has the exact size and a 32-bit layout with
    // the colours in the ARGB places; RGB888 merely ignores the top byte.
    canvasIsTarget_ = target_ && target_->w == pixelW && target_->h == pixelH &&
                      (target_->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                       target_->format->format == SDL_PIXELFORMAT_RGB888);
    // The canvas now in use does not hold the last frame, so damage found against that frame would
    // not be enough.
    if (canvasIsTarget_ != wasTarget) wholeNext_ = true;
    if (canvasIsTarget_) {
        if (SDL_MUSTLOCK(target_) && SDL_LockSurface(target_) != 0) return false;
        canvas_ = static_cast<uint32_t*>(target_->pixels);
        // SDL gives the pitch in bytes; rows are stepped here in pixels of four bytes.
        canvasPitch_ = target_->pitch / 4;
    } else {
        int w = 0, h = 0;
        if (frameTexture_) SDL_QueryTexture(frameTexture_, nullptr, nullptr, &w, &h);
        if (!frameTexture_ || w != pixelW || h != pixelH) {
            if (frameTexture_) SDL_DestroyTexture(frameTexture_);
            frameTexture_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                              pixelW, pixelH);
            if (!frameTexture_) return false;
            // The canvas is a finished frame, so it replaces what lies beneath instead of being
            // blended with it.
            SDL_SetTextureBlendMode(frameTexture_, SDL_BLENDMODE_NONE);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(frameTexture_, nullptr, &pixels, &pitch) != 0) return false;
        canvas_ = static_cast<uint32_t*>(pixels);
        canvasPitch_ = pitch / 4;
    }
    clip_ = origin_ = canvasBox_;
    return true;
}

void Renderer::endCanvas() {
    // The drawing methods choose their route by whether canvas_ is set, so it must be cleared
    // before the pixels are unlocked and their address goes stale.
    canvas_ = nullptr;
    if (canvasIsTarget_) {
        if (SDL_MUSTLOCK(target_)) SDL_UnlockSurface(target_);
        return;
    }
    SDL_UnlockTexture(frameTexture_);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_RenderCopy(sdl_, frameTexture_, nullptr, nullptr);
    // Headless callers read the surface right after drawing.
    SDL_RenderFlush(sdl_);
}

bool Renderer::drawnUncached(int pw, int ph) const {
    // A picture blown up far past the screen is sampled where it shows instead of being kept whole.
    int64_t canvasArea = static_cast<int64_t>(canvasBox_.x1) * canvasBox_.y1;
    // On a 768 x 1280 canvas the limit is four times 983040, or 3932160 pixels, so a picture drawn
    // at 2000 x 2000 is sampled directly. The floor of 1 << 20 pixels keeps small canvases from
    // refusing the cache too early. addPicture() and blitPixels() must both ask this with the same
    // size, so that what one keeps the other finds.
    return static_cast<int64_t>(pw) * ph > std::max<int64_t>(4 * canvasArea, 1 << 20);
}

// Rounds outwards: a clip from 10.7 to 20.2 lets through pixels 10 to 20.
Renderer::PixelBox Renderer::clipPixels(int clip) const {
    // Pixels the box touches at all; the box already lies within the target.
    const Bounds& box = clips_[clip];
    PixelBox px{static_cast<int>(std::floor(box.xMin)), static_cast<int>(std::floor(box.yMin)),
                static_cast<int>(std::ceil(box.xMax)), static_cast<int>(std::ceil(box.yMax))};
    return {std::max(px.x0, canvasBox_.x0), std::max(px.y0, canvasBox_.y0), std::min(px.x1, canvasBox_.x1),
            std::min(px.y1, canvasBox_.y1)};
}

// Walks the tree depth first and appends items in the order they are painted, children after their
// parent and later siblings on top. Alpha and tint multiply on the way down, and each object
// carries its own share, so overlapping children of a faded group show through each other. An
// invisible or fully faded object ends the walk for its whole subtree.
void Renderer::collect(const DisplayObject& obj, const Transform& parent, float parentAlpha,
                       const Color& parentTint, int clip) {
    if (!obj.isVisible) return;
    float a = parentAlpha * obj.alpha;
    if (a <= 0.f) return;
    Color tint = multiply(parentTint, obj.tint);
    Transform t = parent.then(obj.localTransform());
    Bounds b = obj.localBounds();
    float x0 = t.applyX(b.xMin), x1 = t.applyX(b.xMax), y0 = t.applyY(b.yMin), y1 = t.applyY(b.yMax);

    auto shape = [&](ItemKind kind, const Color& fill, const Color& stroke, float strokeWidth) {
        DrawItem item;
        item.obj = &obj;
        item.kind = kind;
        item.x0 = x0, item.y0 = y0, item.x1 = x1, item.y1 = y1;
        item.fill = multiply(fill, tint);
        item.fill.a *= a;
        if (strokeWidth > 0 && stroke.a > 0) {
            item.stroke = multiply(stroke, tint);
            item.stroke.a *= a;
            item.wx = strokeWidth * std::fabs(t.sx), item.wy = strokeWidth * std::fabs(t.sy);
        } else {
            item.stroke = Color{0, 0, 0, 0};
        }
        bool filled = item.fill.a > 0, stroked = item.stroke.a > 0;
        if (!filled && !stroked) return;
        item.clip = clip;
        SDL_Color fc = toSdl(item.fill), sc = toSdl(item.stroke);
        uint64_t sig = mix(mix(static_cast<uint64_t>(kind), colorBits(fc)), colorBits(sc));
        PixelBox box;
        // The signature holds the covered pixels and not the exact edges. A left edge moving from
        // 2.6 to 3.4 starts at pixel 3 both times, so on its own it causes no repaint.
        if (kind == ItemKind::Rect && !stroked) {
            // A plain rectangle covers exactly these pixels, wherever its edges fall within them.
            auto [left, right] = coverPixels(std::min(x0, x1), std::max(x0, x1));
            auto [top, bottom] = coverPixels(std::min(y0, y1), std::max(y0, y1));
            box = {left, top, right, bottom};
            sig = mix(mix(mix(mix(sig, left), top), right), bottom);
            item.opaque = fc.a == 255;
        } else {
            // The box must not be smaller than what is painted, or old pixels would be left
            // behind. For a stroke 4 wide around an edge at 10, the margin is 3 and the box starts
            // at 6, while the stroke itself begins at 8.
            float ox = 0, oy = 0;
            if (stroked) ox = std::max(item.wx, 1.f) / 2 + 1, oy = std::max(item.wy, 1.f) / 2 + 1;
            for (float v : {x0, y0, x1, y1, item.wx, item.wy})
                sig = mix(sig, bitsOf(v));
            box = {static_cast<int>(std::floor(clampCoord(std::min(x0, x1) - ox))) - 1,
                   static_cast<int>(std::floor(clampCoord(std::min(y0, y1) - oy))) - 1,
                   static_cast<int>(std::ceil(clampCoord(std::max(x0, x1) + ox))) + 1,
                   static_cast<int>(std::ceil(clampCoord(std::max(y0, y1) + oy))) + 1};
        }
        PixelBox cp = clipPixels(clip);
        item.box = intersect(box, cp);
        // Items with nothing inside their clip are left out here, so later steps can rely on a box
        // that is not empty.
        if (isEmpty(item.box)) return;
        item.sig = mix(mix(mix(mix(sig, cp.x0), cp.y0), cp.x1), cp.y1);
        items_.push_back(std::move(item));
    };

    if (auto r = dynamic_cast<const Rect*>(&obj)) {
        shape(ItemKind::Rect, r->fill, r->stroke, r->strokeWidth);
    } else if (auto c = dynamic_cast<const Circle*>(&obj)) {
        shape(ItemKind::Circle, c->fill, c->stroke, c->strokeWidth);
    } else if (auto im = dynamic_cast<const Image*>(&obj)) {
        if (im->picture)
            addPicture(obj, im->picture, im->sheet ? im->sheet->frame(im->frame) : nullptr, x0, y0, x1, y1,
                       Color{tint.r, tint.g, tint.b, tint.a * a}, clip, 0);
    } else if (auto sp = dynamic_cast<const Sprite*>(&obj)) {
        if (sp->sheet && sp->sheet->picture)
            addPicture(obj, sp->sheet->picture, sp->sheet->frame(sp->sheetFrame()), x0, y0, x1, y1,
                       Color{tint.r, tint.g, tint.b, tint.a * a}, clip, 0);
    } else if (auto tx = dynamic_cast<const Text*>(&obj)) {
        float size = tx->fontSize * textPixelScale_;
        int align = static_cast<int>(tx->align);
        // The key holds what changes the rendered surface. Colour is left out because the surface
        // is white and tinted when drawn, so a colour change does not render the text again.
        std::string key = tx->text + '\x1f' + std::to_string(size) + (tx->bold ? "b" : "r") +
                          std::to_string(tx->wrapWidth) + std::to_string(align);
        auto& entry = textCache_[&obj];
        if (entry.key != key || !entry.picture) {
            entry.key = key;
            SDL_Surface* s = fonts_.render(tx->text, size, tx->bold, tx->wrapWidth * textPixelScale_, align);
            entry.picture = s ? std::make_shared<Picture>(s) : nullptr;
        }
        entry.used = true;
        if (entry.picture) {
            Color c = multiply(tx->color, tint);
            c.a *= a;
            // Undoes the scale the text was rendered at and applies the object's own. With a view
            // scale of 2 a surface 300 wide stays 300 when t.sx is 2; inside a group scaled by
            // 1.5, t.sx is 3 and it is stretched to 450.
            float w = entry.picture->width() / textPixelScale_ * t.sx;
            float h = entry.picture->height() / textPixelScale_ * t.sy;
            // The text's hash goes into the signature because a new surface may get the address
            // and size of the one it replaces, and the change would then go unnoticed.
            addPicture(obj, entry.picture, nullptr, x0, y0, x0 + w, y0 + h, c, clip,
                       std::hash<std::string>()(key));
        }
    }

    if (auto g = dynamic_cast<const Group*>(&obj)) {
        if (dynamic_cast<const ClipGroup*>(&obj)) {
            // A nested clip can only narrow the one around it. The reference must not be used
            // after push_back(), which may move the entries, so the new box is worked out first.
            const Bounds& cur = clips_[clip];
            Bounds box{std::max(cur.xMin, std::min(x0, x1)), std::max(cur.yMin, std::min(y0, y1)),
                       std::min(cur.xMax, std::max(x0, x1)), std::min(cur.yMax, std::max(y0, y1))};
            if (box.empty()) return;
            clips_.push_back(box);
            clip = static_cast<int>(clips_.size()) - 1;
        }
        size_t first = items_.size();
        bool layer = g->cacheAsLayer && software_;
        // While the depth is above zero, addPicture() does not ask for tinted copies to be kept,
        // as the layer holds the drawn result.
        layerDepth_ += layer;
        for (const auto& child : g->children())
            collect(*child, t, a, tint, clip);
        layerDepth_ -= layer;
        // A group that gave one item or none gains nothing from a layer, so its item stays in the
        // list. Inner groups come first: their layer counts as a single item in the outer one.
        if (layer && items_.size() - first > 1) makeLayer(*g, first, clip);
    }
}

// Replaces the group's items, from first to the end of the list, with one item that draws them
// from a kept copy. The copy covers the union of their boxes, and its signature takes in their
// number, order, identity and own signatures, so a change in any of them paints it again.
void Renderer::makeLayer(const Group& g, size_t first, int clip) {
    PixelBox box = items_[first].box;
    uint64_t sig = mix(static_cast<uint64_t>(ItemKind::Layer), items_.size() - first);
    for (size_t i = first; i < items_.size(); ++i) {
        const PixelBox& b = items_[i].box;
        box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1),
               std::max(box.y1, b.y1)};
        sig = mix(mix(sig, reinterpret_cast<uintptr_t>(items_[i].obj)), items_[i].sig);
    }
    Layer& layer = layers_[&g];
    layer.frame = frame_;
    if (layer.spans.rowStart.empty() || layer.sig != sig || std::memcmp(&layer.box, &box, sizeof box) != 0) {
        int w = box.x1 - box.x0, h = box.y1 - box.y0;
        layer.box = box;
        layer.sig = sig;
        layer.spans = Spans{};
        layer.spans.width = w;
        layer.pixels.clear();
        // Painted with the canvas routines a band of rows at a time, the band's pixels standing in
        // for the canvas, and kept where they are not clear.
        constexpr int kBandRows = 32;
        // Only 32 rows are unpacked at a time: a layer of 768 x 1280 needs 24576 pixels of working
        // space instead of 983040.
        std::vector<uint32_t> band(static_cast<size_t>(w) * std::min(h, kBandRows));
        // The painting methods write through canvas_, origin_ and clip_, so pointing these at the
        // band redirects them, and setting canvas_ also makes them take the pixel route. The old
        // values must be put back afterwards, or later drawing would go into the freed band.
        uint32_t* canvas = canvas_;
        int pitch = canvasPitch_;
        PixelBox origin = origin_, clipWas = clip_;
        canvas_ = band.data();
        canvasPitch_ = w;
        for (int y0 = box.y0; y0 < box.y1; y0 += kBandRows) {
            origin_ = {box.x0, y0, box.x1, std::min(y0 + kBandRows, box.y1)};
            std::fill(band.begin(), band.end(), 0);
            for (size_t i = first; i < items_.size(); ++i) {
                // Each item keeps its own clip inside the layer, cut further to the rows this band
                // stands for.
                clip_ = intersect(clipPixels(items_[i].clip), origin_);
                if (!isEmpty(intersect(items_[i].box, origin_))) paint(items_[i]);
            }
            for (int y = origin_.y0; y < origin_.y1; ++y)
                layer.spans.addRow(row(y) + box.x0, ~0u, layer.pixels);
        }
        layer.spans.finish();
        layer.pixels.shrink_to_fit();
        canvas_ = canvas;
        canvasPitch_ = pitch;
        origin_ = origin;
        clip_ = clipWas;
        ++stats.layersBuilt;
    }
    // The group stands in for its items from here on, so findDamage() sees one object whose change
    // damages the layer's whole box.
    items_.resize(first);
    DrawItem item;
    item.obj = &g;
    item.kind = ItemKind::Layer;
    item.clip = clip;
    item.box = box;
    item.sig = sig;
    items_.push_back(std::move(item));
}

void Renderer::blitLayer(const Layer& layer) {
    if (isEmpty(intersect(layer.box, clip_))) return;
    stats.drawCalls++;
    // Full alpha, because the fading of the items is already in the layer's pixels.
    blendSpans(layer.spans, layer.pixels.data(), layer.box, 255);
}

void Renderer::addPicture(const DisplayObject& obj, const std::shared_ptr<Picture>& pic,
                          const SheetFrame* frame, float x0, float y0, float x1, float y1, Color c, int clip,
                          uint64_t extra) {
    SDL_Color col = toSdl(c);
    // An alpha that rounds to zero draws nothing, so the item is left out and no scaled copy is
    // made for it.
    if (col.a == 0) return;
    DrawItem item;
    item.obj = &obj;
    item.kind = ItemKind::Picture;
    item.x0 = x0, item.y0 = y0, item.x1 = x1, item.y1 = y1;
    item.fill = c;
    item.picture = pic;
    item.hasFrame = frame != nullptr;
    if (frame) item.frame = *frame;
    item.clip = clip;
    float left = std::min(x0, x1), top = std::min(y0, y1), w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
    SDL_Rect src;
    int px = 0, py = 0, pw = 0, ph = 0;
    // blitPixels() repeats this with the same input, so the box recorded here matches the pixels
    // it writes.
    if (!placePicture(*pic, frame, left, top, w, h, src, px, py, pw, ph)) return;
    PixelBox cp = clipPixels(clip);
    if (software_) {
        item.box = intersect({px, py, px + pw, py + ph}, cp);
    } else {
        // The accelerated renderer filters across the edge pixel.
        item.box = intersect({px - 1, py - 1, px + pw + 1, py + ph + 1}, cp);
    }
    if (isEmpty(item.box)) return;
    // Alpha stays out of the tint and is applied while blending, so a picture that is only fading
    // goes on using the same tinted copy.
    uint32_t tint = static_cast<uint32_t>(col.r) << 16 | static_cast<uint32_t>(col.g) << 8 | col.b;
    // Keeps the scaled picture of an object on screen though it is not redrawn this frame, and
    // its shade unless a cached layer holds it drawn. A picture that cannot be had is not drawn.
    bool drawable = !software_ ? pic->texture(sdl_) != nullptr
                    : drawnUncached(pw, ph)
                        ? pic->surface() != nullptr
                        : scaled_->keep(pic, src, pw, ph, frame_, layerDepth_ > 0 ? nullptr : &tint);
    if (!drawable) return;
    uint64_t sig = mix(mix(static_cast<uint64_t>(ItemKind::Picture), reinterpret_cast<uintptr_t>(pic.get())),
                       static_cast<uint64_t>(pic->width()) << 32 | static_cast<uint32_t>(pic->height()));
    // Whole-pixel placement is what counts, so a move too small to change it leaves the signature
    // as it was.
    for (int v : {src.x, src.y, src.w, src.h, px, py, pw, ph, cp.x0, cp.y0, cp.x1, cp.y1})
        sig = mix(sig, static_cast<uint32_t>(v));
    item.sig = mix(mix(sig, colorBits(col)), extra);
    items_.push_back(std::move(item));
}

void Renderer::paint(const DrawItem& item) {
    switch (item.kind) {
    case ItemKind::Rect:
        // Fill comes before stroke, so the inner half of the stroke lies on top of the fill.
        if (item.fill.a > 0) fillRect(item.x0, item.y0, item.x1, item.y1, item.fill);
        if (item.stroke.a > 0) strokeRect(item.x0, item.y0, item.x1, item.y1, item.wx, item.wy, item.stroke);
        break;
    case ItemKind::Circle: {
        float cx = (item.x0 + item.x1) / 2, cy = (item.y0 + item.y1) / 2;
        float rx = std::fabs(item.x1 - item.x0) / 2, ry = std::fabs(item.y1 - item.y0) / 2;
        if (item.fill.a > 0) fillCircle(cx, cy, rx, ry, item.fill);
        if (item.stroke.a > 0) strokeCircle(cx, cy, rx, ry, item.wx, item.wy, item.stroke);
        break;
    }
    case ItemKind::Layer:
        if (auto it = layers_.find(static_cast<const Group*>(item.obj)); it != layers_.end())
            blitLayer(it->second);
        break;
    case ItemKind::Picture:
        blit(item.picture, item.hasFrame ? &item.frame : nullptr, item.x0, item.y0, item.x1, item.y1,
             item.fill);
        break;
    }
}

// Compares this frame's items with the record of the last one and collects the boxes to repaint. A
// changed item adds two boxes: the old one to uncover what lay beneath, the new one to show it.
void Renderer::findDamage() {
    // Pairs of objects whose drawing order swapped show up as an object met after one that
    // came after it last frame; its box covers where they overlap.
    uint32_t latest = 0;
    bool any = false;
    for (uint32_t i = 0; i < items_.size(); ++i) {
        const DrawItem& item = items_[i];
        auto [it, fresh] = seen_.try_emplace(item.obj);
        Seen& s = it->second;
        if (fresh) {
            addDamage(item.box);
        } else {
            if (s.sig != item.sig || std::memcmp(&s.box, &item.box, sizeof s.box) != 0) {
                addDamage(s.box);
                addDamage(item.box);
            } else if (any && s.order < latest) {
                addDamage(item.box);
            }
            if (!any || s.order > latest) latest = s.order;
            any = true;
        }
        s.box = item.box, s.sig = item.sig, s.order = i, s.frame = frame_;
    }
    // What was not met this frame has left the screen: its old box is repainted and the record
    // dropped, so the address can be used by another object.
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (it->second.frame != frame_) {
            addDamage(it->second.box);
            it = seen_.erase(it);
        } else {
            ++it;
        }
    }
}

void Renderer::addDamage(PixelBox box) {
    box = intersect(box, canvasBox_);
    if (!isEmpty(box)) damage_.push_back(box);
}

void Renderer::paintRect(PixelBox rect) {
    // An opaque rectangle over the whole of it hides whatever lies beneath: start there, no clear.
    size_t first = items_.size();
    // Searches from the top down, so the first match is the uppermost cover and the most items are
    // skipped.
    for (size_t i = items_.size(); i-- > 0;) {
        const PixelBox& b = items_[i].box;
        if (items_[i].opaque && b.x0 <= rect.x0 && b.y0 <= rect.y0 && b.x1 >= rect.x1 && b.y1 >= rect.y1) {
            first = i;
            break;
        }
    }
    if (first == items_.size()) {
        first = 0;
        for (int y = rect.y0; y < rect.y1; ++y)
            setPixels(row(y) + rect.x0, rect.x1 - rect.x0, kOpaqueBlack);
    }
    for (size_t i = first; i < items_.size(); ++i) {
        const DrawItem& item = items_[i];
        PixelBox vis = intersect(item.box, rect);
        if (isEmpty(vis)) continue;
        // Cutting to the rectangle is needed as well as the item's own clip: pixels outside
        // already hold the finished picture, and translucent items would be blended onto them a
        // second time.
        clip_ = intersect(clipPixels(item.clip), rect);
        paint(item);
    }
    clip_ = canvasBox_;
}

void Renderer::setClip(const Bounds& box, bool whole) {
    // Pixels the box touches at all; the box already lies within the target.
    PixelBox px{static_cast<int>(std::floor(box.xMin)), static_cast<int>(std::floor(box.yMin)),
                static_cast<int>(std::ceil(box.xMax)), static_cast<int>(std::ceil(box.yMax))};
    if (canvas_) {
        clip_ = {std::max(px.x0, canvasBox_.x0), std::max(px.y0, canvasBox_.y0),
                 std::min(px.x1, canvasBox_.x1), std::min(px.y1, canvasBox_.y1)};
        return;
    }
    if (whole) {
        SDL_RenderSetClipRect(sdl_, nullptr);
    } else {
        SDL_Rect r{px.x0, px.y0, px.x1 - px.x0, px.y1 - px.y0};
        SDL_RenderSetClipRect(sdl_, &r);
    }
}

// Covers x0 up to but not including x1, and cuts only sideways. The caller must pass a row that
// already lies within clip_.
void Renderer::fillSpan(int y, int x0, int x1, uint32_t color) {
    x0 = std::max(x0, clip_.x0);
    x1 = std::min(x1, clip_.x1);
    if (x0 < x1) fillPixels(row(y) + x0, x1 - x0, color);
}

void Renderer::fillRect(float x0, float y0, float x1, float y1, const Color& c) {
    stats.drawCalls++;
    if (canvas_) {
        // The same rounding as in collect(), so a plain rectangle fills exactly the pixels its box
        // and signature were made from.
        auto [left, right] = coverPixels(std::min(x0, x1), std::max(x0, x1));
        auto [top, bottom] = coverPixels(std::min(y0, y1), std::max(y0, y1));
        uint32_t color = toPremultiplied(c);
        for (int y = std::max(top, clip_.y0); y < std::min(bottom, clip_.y1); ++y)
            fillSpan(y, left, right, color);
        return;
    }
    SDL_Color s = toSdl(c);
    SDL_SetRenderDrawColor(sdl_, s.r, s.g, s.b, s.a);
    SDL_FRect r{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
    SDL_RenderFillRectF(sdl_, &r);
}

void Renderer::strokeRect(float x0, float y0, float x1, float y1, float wx, float wy, const Color& c) {
    // The stroke straddles the edge, half inside and half outside, as in the usual 2D engines.
    float hx = wx / 2, hy = wy / 2;
    fillRect(x0 - hx, y0 - hy, x1 + hx, y0 + hy, c);
    fillRect(x0 - hx, y1 - hy, x1 + hx, y1 + hy, c);
    // The sides run only between the top and bottom bars. If they overlapped at the corners, a
    // translucent stroke would be darker there.
    fillRect(x0 - hx, y0 + hy, x0 + hx, y1 - hy, c);
    fillRect(x1 - hx, y0 + hy, x1 + hx, y1 - hy, c);
}

// The number of straight pieces grows with the larger radius: 50 gives 40, while small circles get
// at least 16 and large ones at most 96.
static int segmentsFor(float rx, float ry) {
    return std::clamp(static_cast<int>(std::max(rx, ry) * 0.8f), 16, 96);
}

// Half the width of the ellipse at height dy from its centre, or a negative value outside it.
static float halfWidth(float rx, float ry, float dy) {
    // Follows from the equation of the ellipse: with rx 10, ry 5 and dy 3, q is 0.64 and the half
    // width 8. A zero or negative radius counts as outside, which strokeCircle() uses for a ring
    // without a hole.
    if (rx <= 0 || ry <= 0) return -1;
    float q = 1 - (dy / ry) * (dy / ry);
    return q < 0 ? -1 : rx * std::sqrt(q);
}

void Renderer::fillCircle(float cx, float cy, float rx, float ry, const Color& c) {
    stats.drawCalls++;
    if (canvas_) {
        uint32_t color = toPremultiplied(c);
        for (int y = std::max(pixelEdge(cy - ry), clip_.y0); y < std::min(pixelEdge(cy + ry), clip_.y1);
             ++y) {
            // Measured at the middle of the pixel row, in line with pixelEdge(), which decides by
            // pixel centres.
            float hw = halfWidth(rx, ry, y + 0.5f - cy);
            if (hw >= 0) fillSpan(y, pixelEdge(cx - hw), pixelEdge(cx + hw), color);
        }
        return;
    }
    int n = segmentsFor(rx, ry);
    SDL_Color col = toSdl(c);
    std::vector<SDL_Vertex> v;
    v.reserve(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        float a0 = 2 * static_cast<float>(M_PI) * i / n, a1 = 2 * static_cast<float>(M_PI) * (i + 1) / n;
        v.push_back({{cx, cy}, col, {0, 0}});
        v.push_back({{cx + rx * std::cos(a0), cy + ry * std::sin(a0)}, col, {0, 0}});
        v.push_back({{cx + rx * std::cos(a1), cy + ry * std::sin(a1)}, col, {0, 0}});
    }
    SDL_RenderGeometry(sdl_, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void Renderer::strokeCircle(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c) {
    stats.drawCalls++;
    if (canvas_) {
        uint32_t color = toPremultiplied(c);
        // A ring thinner than a pixel is drawn a pixel wide, so it never breaks up.
        wx = std::max(wx, 1.f), wy = std::max(wy, 1.f);
        // Two ellipses bound the ring. With radius 10 and stroke 4 they have radii 12 and 8: a row
        // through the centre gets a span on each side, while a row 9 away misses the inner one and
        // is filled right across.
        float ox = rx + wx / 2, oy = ry + wy / 2, ix = rx - wx / 2, iy = ry - wy / 2;
        for (int y = std::max(pixelEdge(cy - oy), clip_.y0); y < std::min(pixelEdge(cy + oy), clip_.y1);
             ++y) {
            float dy = y + 0.5f - cy;
            float outer = halfWidth(ox, oy, dy), inner = halfWidth(ix, iy, dy);
            if (outer < 0) continue;
            int a = pixelEdge(cx - outer), b = pixelEdge(cx + outer);
            if (inner >= 0) {
                // At least a pixel on each side.
                int ia = std::max(pixelEdge(cx - inner), a + 1), ib = std::min(pixelEdge(cx + inner), b - 1);
                // If the hole leaves no pixel between the two sides, the row is drawn as one span
                // below; two overlapping spans would blend some pixels twice.
                if (ia < ib) {
                    fillSpan(y, a, ia, color);
                    fillSpan(y, ib, b, color);
                    continue;
                }
            }
            fillSpan(y, a, b, color);
        }
        return;
    }
    int n = segmentsFor(rx, ry);
    SDL_Color col = toSdl(c);
    std::vector<SDL_Vertex> v;
    for (int i = 0; i < n; ++i) {
        float a0 = 2 * static_cast<float>(M_PI) * i / n, a1 = 2 * static_cast<float>(M_PI) * (i + 1) / n;
        SDL_FPoint o0{cx + (rx + wx / 2) * std::cos(a0), cy + (ry + wy / 2) * std::sin(a0)};
        SDL_FPoint o1{cx + (rx + wx / 2) * std::cos(a1), cy + (ry + wy / 2) * std::sin(a1)};
        SDL_FPoint i0{cx + (rx - wx / 2) * std::cos(a0), cy + (ry - wy / 2) * std::sin(a0)};
        SDL_FPoint i1{cx + (rx - wx / 2) * std::cos(a1), cy + (ry - wy / 2) * std::sin(a1)};
        // Each piece of the ring is a four-sided patch made of two triangles that share the edge
        // from o1 to i0.
        v.push_back({o0, col, {0, 0}});
        v.push_back({o1, col, {0, 0}});
        v.push_back({i0, col, {0, 0}});
        v.push_back({i0, col, {0, 0}});
        v.push_back({o1, col, {0, 0}});
        v.push_back({i1, col, {0, 0}});
    }
    SDL_RenderGeometry(sdl_, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void Renderer::blit(const std::shared_ptr<Picture>& pic, const SheetFrame* frame, float x0, float y0,
                    float x1, float y1, const Color& c) {
    float left = std::min(x0, x1), top = std::min(y0, y1);
    float w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
    if (canvas_)
        blitPixels(pic, frame, left, top, w, h, c);
    else
        blitTexture(*pic, frame, left, top, w, h, c);
}

void Renderer::blitTexture(Picture& pic, const SheetFrame* frame, float left, float top, float w, float h,
                           const Color& c) {
    SDL_Texture* tex = pic.texture(sdl_);
    if (!tex) return;
    SDL_Color col = toSdl(c);
    // The texture is shared by the objects that show this picture, and SDL keeps the last tint and
    // alpha on it, so both are set before each copy.
    SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(tex, col.a);
    if (frame) {
        // The frame's full cell fills the box; its trimmed rectangle sits inside at its offset.
        float kx = frame->sourceWidth > 0 ? w / frame->sourceWidth : 0;
        float ky = frame->sourceHeight > 0 ? h / frame->sourceHeight : 0;
        SDL_Rect src{frame->x, frame->y, frame->width, frame->height};
        SDL_FRect dst{left + frame->sourceX * kx, top + frame->sourceY * ky, frame->width * kx,
                      frame->height * ky};
        SDL_RenderCopyF(sdl_, tex, &src, &dst);
    } else {
        SDL_FRect dst{left, top, w, h};
        SDL_RenderCopyF(sdl_, tex, nullptr, &dst);
    }
    stats.drawCalls++;
}

void Renderer::blitPixels(const std::shared_ptr<Picture>& pic, const SheetFrame* frame, float left, float top,
                          float w, float h, const Color& c) {
    SDL_Color col = toSdl(c);
    if (col.a == 0) return;
    SDL_Rect src;
    int px = 0, py = 0, iw = 0, ih = 0;
    if (!placePicture(*pic, frame, left, top, w, h, src, px, py, iw, ih)) return;
    PixelBox at{px, py, px + iw, py + ih};
    PixelBox vis{std::max(at.x0, clip_.x0), std::max(at.y0, clip_.y0), std::min(at.x1, clip_.x1),
                 std::min(at.y1, clip_.y1)};
    if (vis.x0 >= vis.x1 || vis.y0 >= vis.y1) return;
    uint32_t tint = static_cast<uint32_t>(col.r) << 16 | static_cast<uint32_t>(col.g) << 8 | col.b;
    if (drawnUncached(iw, ih)) {
        if (SDL_Surface* s = pic->surface()) {
            stats.drawCalls++;
            blitUncached(s, src.x, src.y, src.w, src.h, at, vis, tint, col.a);
        }
        return;
    }
    // addPicture() has already asked for this scaled copy to be kept this frame; here the tinted
    // pixels are fetched. Without spans there is nothing to blend.
    auto shade = scaled_->get(pic, src, iw, ih, tint, frame_, stats.scaledBuilt);
    if (!shade.spans) return;
    stats.drawCalls++;
    blendSpans(*shade.spans, shade.pixels, at, col.a);
}

// Blends the stored runs of pixels of a picture or layer, skipping the clear stretches between
// them. The box must have the size the spans were made for, since rows and columns are counted
// from its corner.
void Renderer::blendSpans(const Spans& spans, const uint32_t* pixels, PixelBox at, uint32_t alpha) {
    PixelBox vis = intersect(at, clip_);
    for (int y = vis.y0; y < vis.y1; ++y) {
        int r = y - at.y0;
        uint32_t* dst = row(y);
        for (uint32_t k = spans.rowStart[r]; k < spans.rowStart[r + 1]; ++k) {
            const Spans::Span& span = spans.spans[k];
            int a = std::max(span.x0 + at.x0, vis.x0), b = std::min(span.x1 + at.x0, vis.x1);
            // With the box at 100, a span from 5 to 25 stored from index 40, and a clip starting
            // at 110, a is 110 and reading starts at 40 + (110 - 100 - 5), which is 45.
            if (a < b) blendPixels(dst + a, pixels + span.at + (a - at.x0 - span.x0), b - a, alpha);
        }
    }
}

// Samples only the visible part of a greatly enlarged picture, blending the four nearest source
// pixels for each one drawn. The cost follows what is on screen, not the full drawn size.
void Renderer::blitUncached(SDL_Surface* surface, int srcX, int srcY, int srcW, int srcH, PixelBox at,
                            PixelBox vis, uint32_t tint, uint32_t alpha) {
    SDL_Surface* s = asArgb(surface);
    if (!s) return;
    // Pixel centres mapped onto the source with its edge pixels held, as SDL's filter does.
    auto sample = [](int i, int n, int srcN, int& i0, int& i1, float& f) {
        // Enlarging 4 source pixels to 8, pixel 3 maps to 1.25, so it takes a quarter of source
        // pixel 2 and the rest from pixel 1. Pixel 0 would map to -0.25 and is held at 0, which
        // keeps reads inside the source rectangle.
        float u = std::clamp((i + 0.5f) * srcN / n - 0.5f, 0.f, static_cast<float>(srcN - 1));
        i0 = static_cast<int>(u);
        i1 = std::min(i0 + 1, srcN - 1);
        f = u - i0;
    };
    int w = at.x1 - at.x0, h = at.y1 - at.y0, n = vis.x1 - vis.x0;
    // The column positions are the same for each row, so they are worked out once before the rows
    // are drawn.
    std::vector<int> c0(n), c1(n);
    std::vector<float> fx(n);
    for (int x = 0; x < n; ++x)
        sample(vis.x0 + x - at.x0, w, srcW, c0[x], c1[x], fx[x]);
    std::vector<uint32_t> line(n);
    for (int y = vis.y0; y < vis.y1; ++y) {
        int r0 = 0, r1 = 0;
        float fy = 0;
        sample(y - at.y0, h, srcH, r0, r1, fy);
        const uint32_t* top = surfaceRow(s, srcY + r0) + srcX;
        const uint32_t* bottom = surfaceRow(s, srcY + r1) + srcX;
        for (int x = 0; x < n; ++x) {
            uint32_t p = 0;
            // The four bytes of a pixel are interpolated one by one, first along the upper and
            // lower source rows, then between the two.
            for (int shift = 0; shift < 32; shift += 8) {
                auto value = [&](const uint32_t* row, int i) {
                    return static_cast<float>(channel(row[i], shift));
                };
                float t = value(top, c0[x]) + (value(top, c1[x]) - value(top, c0[x])) * fx[x];
                float b = value(bottom, c0[x]) + (value(bottom, c1[x]) - value(bottom, c0[x])) * fx[x];
                p |= static_cast<uint32_t>(t + (b - t) * fy + 0.5f) << shift;
            }
            line[x] = tintPixel(p, tint);
        }
        blendPixels(row(y) + vis.x0, line.data(), n, alpha);
    }
    // asArgb() may hand back the surface it was given, which belongs to the picture; only a
    // separate copy is freed here.
    if (s != surface) SDL_FreeSurface(s);
}

} // namespace engine
