// Pictures scaled to the size they are drawn at by the software renderer, and the surface helpers
// it shares with the renderer.
#pragma once

#include "Graphics.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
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

// Pictures scaled to their size on screen, tinted and premultiplied, with the spans of each row
// that are not fully transparent, so a frame skips the empty parts of big layers.
class ScaledPictures {
  public:
    struct Entry {
        std::weak_ptr<Picture> source;
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        std::vector<uint32_t> rowSpans; // row y's spans are spans[rowSpans[y]] up to spans[rowSpans[y + 1]]
        std::vector<std::pair<int, int>> spans; // [x0, x1) within the row
        uint64_t lastUsed = 0;
        size_t bytes() const {
            return pixels.size() * sizeof(uint32_t) + rowSpans.size() * sizeof(uint32_t) +
                   spans.size() * sizeof(spans[0]);
        }
    };

    // The entry for the picture's source rectangle at width x height with the tint (0xRRGGBB); made
    // when missing, or when the picture it was made from is gone and another took its address.
    const Entry* get(const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width, int height,
                     uint32_t tint, uint64_t frame, int& built);

    // Drops entries whose picture is gone or that went unused for keepFrames, then the least
    // recently used ones while over budget; entries used in this frame stay.
    void trim(uint64_t frame, int keepFrames, size_t budget);

    size_t size() const { return entries_.size(); }
    size_t bytes() const { return bytes_; }

  private:
    struct Key {
        const Picture* picture;
        int x, y, w, h, width, height;
        uint32_t tint;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            size_t h = std::hash<const void*>()(k.picture);
            for (int v : {k.x, k.y, k.w, k.h, k.width, k.height, static_cast<int>(k.tint)})
                h = h * 1000003u ^ static_cast<size_t>(static_cast<unsigned>(v));
            return h;
        }
    };
    using Map = std::unordered_map<Key, Entry, KeyHash>;

    Map::iterator erase(Map::iterator it) {
        bytes_ -= it->second.bytes();
        return entries_.erase(it);
    }

    static bool make(Entry& e, const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width,
                     int height, uint32_t tint);

    Map entries_;
    size_t bytes_ = 0;
};

} // namespace engine
