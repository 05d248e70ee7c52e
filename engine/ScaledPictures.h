// Pictures scaled to the size they are drawn at by the software renderer, and the surface helpers
// it shares with the renderer.
#pragma once

#include "Damage.h"
#include "Pictures.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

// Transparent gaps up to this many pixels stay inside a span; blending across them is cheaper
// than starting a new span.
constexpr int kSpanGap = 16;

// The surface itself when it is ARGB8888 already, else a converted copy for the caller to free.
SDL_Surface* asArgb(SDL_Surface* s);

inline const uint32_t* surfaceRow(const SDL_Surface* s, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                             static_cast<size_t>(y) * s->pitch);
}

// Where a picture is not clear, row by row: the runs of pixels worth keeping and blending, whose
// pixels lie packed one run after the other, so the clear parts of big pictures take no memory.
struct Spans {
    struct Span {
        int x0 = 0, x1 = 0; // [x0, x1) within the row
        uint32_t at = 0;    // where its pixels start in the packed pixels
    };
    int width = 0;
    std::vector<uint32_t> rowStart; // row y's spans are spans[rowStart[y]] up to spans[rowStart[y + 1]]
    std::vector<Span> spans;
    uint32_t pixelCount = 0;

    // Adds the next row; a pixel counts where (pixel & shown) is not zero. Its kept pixels are
    // appended to packed.
    void addRow(const uint32_t* row, uint32_t shown, std::vector<uint32_t>& packed);
    void finish() { rowStart.push_back(static_cast<uint32_t>(spans.size())); }
    size_t bytes() const { return rowStart.size() * sizeof(uint32_t) + spans.size() * sizeof(Span); }
};

// Pictures scaled to their size on screen, each kept once in straight alpha and untinted, and
// from it the tinted, premultiplied shades that frames blend; a new tint (a level-up) costs a
// pass over the kept pixels, never a decode. Once a picture is kept whole at a size, its decoded
// pixels are let go.
class ScaledPictures {
  public:
    struct Shade {
        uint32_t tint = 0;
        uint64_t lastUsed = 0;
        std::vector<uint32_t> pixels; // premultiplied, packed as the entry's spans
    };
    struct Entry {
        std::weak_ptr<Picture> source;
        Spans spans;
        std::vector<uint32_t> base; // straight alpha, untinted, packed as the spans
        std::vector<Shade> shades;
        uint64_t lastUsed = 0;
        size_t bytes() const;
    };
    struct View {
        const Spans* spans = nullptr;
        const uint32_t* pixels = nullptr;
    };

    // Keeps (or makes) the picture's source rectangle at width x height for this frame, and its
    // shade of the tint when given and made already; shades nothing anew. False when the picture
    // cannot be had.
    bool keep(const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width, int height, uint64_t frame,
              const uint32_t* tint);
    // The shade of the picture's source rectangle at width x height with the tint (0xRRGGBB);
    // made when missing, or when the picture it was made from is gone and another took its
    // address, and then the entry's shades unused this frame are dropped. built counts the
    // shades made.
    View get(const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width, int height, uint32_t tint,
             uint64_t frame, int& built);

    // Drops shades and entries whose picture is gone or that went unused for keepFrames, then the
    // least recently used entries while over budget; entries used in this frame stay.
    void trim(uint64_t frame, int keepFrames, size_t budget);

    // Shades kept, and the bytes of everything kept.
    size_t size() const;
    size_t bytes() const { return bytes_; }

  private:
    struct Key {
        const Picture* picture;
        int x, y, w, h, width, height;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            size_t h = std::hash<const void*>()(k.picture);
            for (int v : {k.x, k.y, k.w, k.h, k.width, k.height})
                h = h * 1000003u ^ static_cast<size_t>(static_cast<unsigned>(v));
            return h;
        }
    };
    using Map = std::unordered_map<Key, Entry, KeyHash>;

    Entry* find(const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width, int height);
    Map::iterator erase(Map::iterator it) {
        bytes_ -= it->second.bytes();
        return entries_.erase(it);
    }
    static bool make(Entry& e, const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width,
                     int height);

    Map entries_;
    size_t bytes_ = 0;
};

} // namespace engine
