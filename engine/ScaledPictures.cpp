/*
 * Keeps pictures cut out, scaled and tinted, so that asking again for the same size and tint costs
 * only a lookup. An entry, keyed by picture, source rectangle and target size, holds the untinted
 * pixels packed together, with spans telling where they lie; each tint adds a shade, a second set
 * of pixels sharing those spans. Both get and keep go through find, which builds missing entries
 * with make, and stamp what they touch with the frame number that trim later judges by. Whatever
 * changes an entry must also correct bytes_, the total trim holds against its budget.
 */
#include "ScaledPictures.h"

#include "Blend.h"

#include <algorithm>
#include <cstring>

namespace engine {

// The result needs freeing only when it differs from s; a failed conversion gives null.
SDL_Surface* asArgb(SDL_Surface* s) {
    return s->format->format == SDL_PIXELFORMAT_ARGB8888
               ? s
               : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
}

// A pixel counts as shown when it has any bit of the mask. Rows must come top to bottom into the
// same packed vector, since pixelCount serves as each span's offset into it. A row with nothing
// shown still gets its rowStart entry, but no span.
void Spans::addRow(const uint32_t* row, uint32_t shown, std::vector<uint32_t>& packed) {
    rowStart.push_back(static_cast<uint32_t>(spans.size()));
    for (int x = 0;;) {
        while (x + 4 <= width && !((row[x] | row[x + 1] | row[x + 2] | row[x + 3]) & shown))
            x += 4;
        while (x < width && !(row[x] & shown))
            ++x;
        if (x == width) break;
        int start = x, last = x;
        // Bridges short gaps to keep spans few. Were kSpanGap 4, shown pixels at 2 and 6 would
        // share the span 2 to 7 (end excluded), while 2 and 7 would start two. Hidden pixels after
        // the last shown one are not stored.
        for (++x; x < width && x - last <= kSpanGap; ++x)
            if (row[x] & shown) last = x;
        spans.push_back({start, last + 1, pixelCount});
        packed.insert(packed.end(), row + start, row + last + 1);
        pixelCount += static_cast<uint32_t>(last + 1 - start);
        x = last + 1;
    }
}

size_t ScaledPictures::Entry::bytes() const {
    size_t n = spans.bytes() + base.size() * sizeof(uint32_t);
    for (const Shade& s : shades)
        n += s.pixels.size() * sizeof(uint32_t);
    return n;
}

// Counts shades, so an entry not yet tinted adds nothing.
size_t ScaledPictures::size() const {
    size_t n = 0;
    for (const auto& [key, e] : entries_)
        n += e.shades.size();
    return n;
}

ScaledPictures::Entry* ScaledPictures::find(const std::shared_ptr<Picture>& pic, const SDL_Rect& src,
                                            int width, int height) {
    Key key{pic.get(), src.x, src.y, src.w, src.h, width, height};
    auto [it, fresh] = entries_.try_emplace(key);
    Entry& e = it->second;
    // The key holds only the picture's address, which a new picture may have taken over; an
    // expired source exposes that, and the entry is rebuilt.
    if (fresh || e.source.expired()) {
        bytes_ -= e.bytes();
        if (!make(e, pic, src, width, height)) {
            entries_.erase(it);
            return nullptr;
        }
        bytes_ += e.bytes();
    }
    return &e;
}

// Marks a picture as still in use without fetching its pixels. It may build the entry but never a
// shade. Call it before any get of the same frame that could drop the shade, because get discards
// those not yet stamped.
bool ScaledPictures::keep(const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width, int height,
                          uint64_t frame, const uint32_t* tint) {
    Entry* e = find(pic, src, width, height);
    if (!e) return false;
    e->lastUsed = frame;
    if (tint)
        for (Shade& s : e->shades)
            if (s.tint == *tint) s.lastUsed = frame;
    return true;
}

// Raises built only when a shade had to be tinted, not on a hit.
ScaledPictures::View ScaledPictures::get(const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width,
                                         int height, uint32_t tint, uint64_t frame, int& built) {
    Entry* e = find(pic, src, width, height);
    if (!e) return {};
    e->lastUsed = frame;
    for (Shade& s : e->shades)
        if (s.tint == tint) {
            s.lastUsed = frame;
            return {&e->spans, s.pixels.data()};
        }
    // A shade no object used this frame belonged to a tint now replaced (a level-up): let go of it
    // now rather than hold both for a while.
    bytes_ -= e->bytes();
    std::erase_if(e->shades, [frame](const Shade& s) { return s.lastUsed != frame; });
    bytes_ += e->bytes();
    Shade s{tint, frame, std::vector<uint32_t>(e->base.size())};
    tintPixels(s.pixels.data(), e->base.data(), e->base.size(), tint);
    bytes_ += s.pixels.size() * sizeof(uint32_t);
    ++built;
    e->shades.push_back(std::move(s));
    return {&e->spans, e->shades.back().pixels.data()};
}

void ScaledPictures::trim(uint64_t frame, int keepFrames, size_t budget) {
    // The difference is unsigned, so frame must not lie behind a stamp. With keepFrames 60 at
    // frame 100, a stamp of 40 stays and 39 goes.
    auto stale = [&](uint64_t lastUsed) { return frame - lastUsed > static_cast<uint64_t>(keepFrames); };
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        if (e.source.expired() || stale(e.lastUsed)) {
            it = erase(it);
            continue;
        }
        bytes_ -= e.bytes();
        std::erase_if(e.shades, [&](const Shade& s) { return stale(s.lastUsed); });
        bytes_ += e.bytes();
        ++it;
    }
    if (bytes_ <= budget) return;
    std::vector<Map::iterator> old;
    // Entries used this frame are spared, so the total can stay above the budget.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.lastUsed != frame) old.push_back(it);
    std::sort(old.begin(), old.end(), [](auto a, auto b) { return a->second.lastUsed < b->second.lastUsed; });
    for (auto it : old) {
        if (bytes_ <= budget) break;
        erase(it);
    }
}

bool ScaledPictures::make(Entry& e, const std::shared_ptr<Picture>& pic, const SDL_Rect& src, int width,
                          int height) {
    SDL_Surface* s = pic->surface();
    if (!s) return false;
    // Decoded PNGs come in ABGR order. Scaling treats the four channels alike, so their red and
    // blue are swapped row by row as they are kept, rather than converting the whole picture.
    bool swap = s->format->format == SDL_PIXELFORMAT_ABGR8888;
    SDL_Surface* argb = swap ? s : asArgb(s);
    if (!argb) return false;
    // Also drops shades made from an earlier source; the caller stamps lastUsed afterwards.
    e = Entry{};
    e.source = pic;
    e.spans.width = width;
    std::vector<uint32_t> scaled;
    bool ok = false;
    // At its own size the picture is read straight from the surface, and scaled stays empty to
    // signal that below.
    if (src.w == width && src.h == height) {
        ok = true;
    } else {
        scaled.assign(static_cast<size_t>(width) * height, 0);
        if (SDL_Surface* out = SDL_CreateRGBSurfaceWithFormatFrom(scaled.data(), width, height, 32, width * 4,
                                                                  argb->format->format)) {
            // SDL's own bilinear filter, so pictures look as they did when SDL scaled them per frame.
            SDL_Rect from = src;
            ok = SDL_SoftStretchLinear(argb, &from, out, nullptr) == 0 ||
                 SDL_SoftStretch(argb, &from, out, nullptr) == 0;
            SDL_FreeSurface(out);
        }
    }
    if (ok) {
        std::vector<uint32_t> line(static_cast<size_t>(width));
        e.spans.rowStart.reserve(static_cast<size_t>(height) + 1);
        for (int y = 0; y < height; ++y) {
            const uint32_t* row = scaled.empty() ? surfaceRow(argb, src.y + y) + src.x
                                                 : scaled.data() + static_cast<size_t>(y) * width;
            if (swap) {
                for (int x = 0; x < width; ++x) {
                    uint32_t p = row[x];
                    // Alpha and green stay put: 0xFF112233 becomes 0xFF332211.
                    line[static_cast<size_t>(x)] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
                }
                row = line.data();
            }
            e.spans.addRow(row, kOpaqueBlack, e.base);
        }
        e.spans.finish();
        e.base.shrink_to_fit();
    }
    if (argb != s) SDL_FreeSurface(argb);
    // Kept whole at its size, the picture needs its decoded pixels no more.
    if (ok && src.x == 0 && src.y == 0 && src.w == pic->width() && src.h == pic->height())
        pic->releasePixels();
    return ok;
}

} // namespace engine
