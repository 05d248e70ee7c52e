#include "ScaledPictures.h"

#include "Blend.h"

#include <algorithm>
#include <cstring>

namespace engine {

SDL_Surface* asArgb(SDL_Surface* s) {
    return s->format->format == SDL_PIXELFORMAT_ARGB8888
               ? s
               : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
}

const ScaledPictures::Entry* ScaledPictures::get(const std::shared_ptr<Picture>& pic, const SDL_Rect& src,
                                                 int width, int height, uint32_t tint, uint64_t frame,
                                                 int& built) {
    Key key{pic.get(), src.x, src.y, src.w, src.h, width, height, tint};
    auto [it, fresh] = entries_.try_emplace(key);
    Entry& e = it->second;
    if (fresh || e.source.expired()) {
        bytes_ -= e.bytes();
        if (!make(e, pic, src, width, height, tint)) {
            entries_.erase(it);
            return nullptr;
        }
        bytes_ += e.bytes();
        ++built;
    }
    e.lastUsed = frame;
    return &e;
}

void ScaledPictures::trim(uint64_t frame, int keepFrames, size_t budget) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.source.expired() || frame - it->second.lastUsed > static_cast<uint64_t>(keepFrames))
            it = erase(it);
        else
            ++it;
    }
    if (bytes_ <= budget) return;
    std::vector<Map::iterator> old;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.lastUsed != frame) old.push_back(it);
    std::sort(old.begin(), old.end(), [](auto a, auto b) { return a->second.lastUsed < b->second.lastUsed; });
    for (auto it : old) {
        if (bytes_ <= budget) break;
        erase(it);
    }
}

bool ScaledPictures::make(Entry& e, const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width,
                          int height, uint32_t tint) {
    SDL_Surface* s = pic->surface() ? asArgb(pic->surface()) : nullptr;
    if (!s) return false;
    e = Entry{};
    e.source = pic;
    e.width = width;
    e.height = height;
    e.pixels.assign(static_cast<size_t>(width) * height, 0);
    bool ok = false;
    if (src.w == width && src.h == height) {
        for (int y = 0; y < height; ++y)
            std::memcpy(&e.pixels[static_cast<size_t>(y) * width], surfaceRow(s, src.y + y) + src.x,
                        static_cast<size_t>(width) * sizeof(uint32_t));
        ok = true;
    } else if (SDL_Surface* out = SDL_CreateRGBSurfaceWithFormatFrom(e.pixels.data(), width, height, 32,
                                                                     width * 4, SDL_PIXELFORMAT_ARGB8888)) {
        // SDL's own bilinear filter, so pictures look as they did when SDL scaled them per frame.
        SDL_Rect from = src;
        ok = SDL_SoftStretchLinear(s, &from, out, nullptr) == 0 ||
             SDL_SoftStretch(s, &from, out, nullptr) == 0;
        SDL_FreeSurface(out);
    }
    if (s != pic->surface()) SDL_FreeSurface(s);
    if (!ok) return false;

    e.rowSpans.reserve(static_cast<size_t>(height) + 1);
    for (int y = 0; y < height; ++y) {
        e.rowSpans.push_back(static_cast<uint32_t>(e.spans.size()));
        uint32_t* row = &e.pixels[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x)
            row[x] = tintPixel(row[x], tint);
        for (int x = 0;;) {
            while (x < width && !row[x])
                ++x;
            if (x == width) break;
            int start = x, last = x;
            for (++x; x < width && x - last <= kSpanGap; ++x)
                if (row[x]) last = x;
            e.spans.emplace_back(start, last + 1);
            x = last + 1;
        }
    }
    e.rowSpans.push_back(static_cast<uint32_t>(e.spans.size()));
    return true;
}

} // namespace engine
