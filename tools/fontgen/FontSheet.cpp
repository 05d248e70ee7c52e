/*
 * Merges separate glyph cells into one picture and a JSON text that says where each glyph lies.
 * trimCell drops the empty margin but remembers where the ink lay; buildSheet sorts the cells,
 * joins equal ones, has packRects place them and copies their ink; writeFontSheet stores the
 * result. Three orders meet in buildSheet: keys in text order, frames in the order of their first
 * key, and packing order by size. `frameOf` leads from key to frame and `order` from packing
 * position to frame. With unique keys, the order in which cells are handed in does not affect the
 * sheet.
 */
#include "FontSheet.h"

#include "Png.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

namespace fontgen {

GlyphCell trimCell(std::string key, const Image& cell) {
    // The box starts inside out, so the first inked pixel sets all four edges, and `right` stays
    // -1 when there is none.
    int left = cell.width, top = cell.height, right = -1, bottom = -1;
    for (int y = 0; y < cell.height; ++y)
        for (int x = 0; x < cell.width; ++x)
            if (cell.alpha(x, y) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // A cell without ink, such as a space, leaves with this one clear pixel and its full cell
    // size, so packing and copying need no case for an empty picture.
    GlyphCell glyph{std::move(key), cell.width, cell.height, Image::clear(1, 1), 0, 0};
    if (right < 0) return glyph;
    // Both edges are inclusive: ink in columns 3 to 7 is 5 wide.
    glyph.ink = Image(right - left + 1, bottom - top + 1);
    glyph.inkX = left;
    glyph.inkY = top;
    for (int y = 0; y < glyph.ink.height; ++y)
        std::copy_n(cell.pixel(left, top + y), std::size_t(glyph.ink.width) * 4, glyph.ink.pixel(0, y));
    return glyph;
}

// Skyline packing: each rectangle goes where its bottom edge ends highest, then leftmost.
// Every rectangle carries the gutter on its right and bottom, and the area grows by one gutter
// so that the last row and column may lose theirs.
std::optional<std::vector<Point>> packRects(const std::vector<Size>& sizes, int width, int height,
                                            int gutter) {
    // `y` is the first free row below everything placed in these columns. The segments run from
    // left to right and cover the whole area width without gap or overlap; the search and the
    // update both rely on that.
    struct Segment {
        int x, y, width;
    };
    // For a width of 64 and a gutter of 2 the area is 66 wide: two glyphs 31 wide take 33 each,
    // and the second ends exactly at 64.
    const int areaWidth = width + gutter, areaHeight = height + gutter;
    std::vector<Segment> skyline{{0, 0, areaWidth}};
    std::vector<Point> places;
    places.reserve(sizes.size());
    for (const Size& size : sizes) {
        const int w = size.width + gutter, h = size.height + gutter;
        std::size_t best = skyline.size();
        int bestY = 0, bestBottom = 0;
        for (std::size_t i = 0; i < skyline.size(); ++i) {
            // Later segments start further right, so none of them can fit either.
            if (skyline[i].x + w > areaWidth) break;
            int y = 0;
            // The rectangle rests on the lowest-reaching segment it spans; y grows downwards,
            // hence the maximum.
            for (std::size_t j = i; j < skyline.size() && skyline[j].x < skyline[i].x + w; ++j)
                y = std::max(y, skyline[j].y);
            // Too low here, but a segment further right may still have room above it.
            if (y + h > areaHeight) continue;
            // The strict comparison keeps the leftmost place when two end equally high.
            if (best == skyline.size() || y + h < bestBottom) {
                best = i;
                bestY = y;
                bestBottom = y + h;
            }
        }
        // One rectangle without a place fails the whole packing, so a caller never gets a partial
        // list.
        if (best == skyline.size()) return std::nullopt;
        const int x = skyline[best].x;
        places.push_back({x, bestY});

        // Raise the skyline under the new rectangle (it starts where segment `best` starts).
        std::vector<Segment> next;
        for (std::size_t i = 0; i < skyline.size(); ++i) {
            const Segment& s = skyline[i];
            const int end = s.x + s.width;
            if (i == best) next.push_back({x, bestY + h, w});
            // Segments clear of the rectangle stay, one that sticks out on the right keeps that
            // part, and covered ones vanish. Placing 33 x 12 on {0, 0, 66} leaves {0, 12, 33} and
            // {33, 0, 33}.
            if (end <= x || s.x >= x + w)
                next.push_back(s);
            else if (end > x + w)
                next.push_back({x + w, s.y, end - x - w});
        }
        skyline.clear();
        for (const Segment& s : next) {
            // Neighbours at the same height become one segment, which keeps the list short.
            if (!skyline.empty() && skyline.back().y == s.y && skyline.back().x + skyline.back().width == s.x)
                skyline.back().width += s.width;
            else
                skyline.push_back(s);
        }
    }
    return places;
}

namespace {

// Cell size and ink position count as well as the pixels, because a frame records them: the same
// dash drawn higher up needs a frame of its own.
bool sameCell(const GlyphCell& a, const GlyphCell& b) {
    return a.cellWidth == b.cellWidth && a.cellHeight == b.cellHeight && a.inkX == b.inkX &&
           a.inkY == b.inkY && a.ink.width == b.ink.width && a.ink.height == b.ink.height &&
           a.ink.rgba == b.ink.rgba;
}

// `frameOf[k]` is the frame (from 0) that key k of `keys` shows.
std::string describe(const std::vector<GlyphCell>& glyphs, const std::vector<Point>& places, Size sheet,
                     const std::optional<FontInfo>& info, const std::vector<std::string>& keys,
                     const std::vector<std::size_t>& frameOf) {
    std::ostringstream out;
    out << "{\n \"sheet\": {\n  \"frames\": [\n";
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphCell& g = glyphs[i];
        // The first four numbers locate the ink in the sheet, the source ones put it back in its
        // full cell. JSON allows no comma after the last entry.
        out << "   {\"x\":" << places[i].x << ",\"y\":" << places[i].y << ",\"width\":" << g.ink.width
            << ",\"height\":" << g.ink.height << ",\"sourceX\":" << g.inkX << ",\"sourceY\":" << g.inkY
            << ",\"sourceWidth\":" << g.cellWidth << ",\"sourceHeight\":" << g.cellHeight << "}"
            << (i + 1 < glyphs.size() ? ",\n" : "\n");
    }
    out << "  ],\n  \"sheetContentWidth\": " << sheet.width << ",\n  \"sheetContentHeight\": " << sheet.height
        << "\n },\n \"frameIndex\": {";
    for (std::size_t k = 0; k < keys.size(); ++k)
        out << (k ? "," : "") << "\n  \"" << keys[k] << "\": " << frameOf[k] + 1;
    out << "\n }";
    if (info)
        out << ",\n \"info\": {\"lineHeight\": " << info->lineHeight << ", \"base\": " << info->base
            << ", \"space\": " << info->space << ", \"size\": " << info->size << "}";
    out << "\n}\n";
    return out.str();
}

} // namespace

std::optional<FontSheet> buildSheet(std::vector<GlyphCell> glyphs, std::optional<Size> size,
                                    const std::optional<FontInfo>& info) {
    std::sort(glyphs.begin(), glyphs.end(),
              [](const GlyphCell& a, const GlyphCell& b) { return a.key < b.key; });
    // Letters drawn alike (Latin A, Greek Alpha, Cyrillic A) share one frame, the first key's.
    std::vector<std::string> keys;
    std::vector<std::size_t> frameOf;
    {
        std::vector<GlyphCell> unique;
        for (GlyphCell& g : glyphs) {
            // Copied before the glyph may be moved away below. If A and C look alike and B does
            // not, `frameOf` becomes 0, 1, 0, written as frames 1, 2, 1.
            keys.push_back(g.key);
            auto same = std::find_if(unique.begin(), unique.end(),
                                     [&](const GlyphCell& u) { return sameCell(u, g); });
            // Without a match this is the size of `unique`, which is the index the glyph gets when
            // it is appended next.
            frameOf.push_back(std::size_t(same - unique.begin()));
            if (same == unique.end()) unique.push_back(std::move(g));
        }
        glyphs = std::move(unique);
    }

    // Tall glyphs first, so that the skyline stays level; the key settles ties.
    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Image &ia = glyphs[a].ink, &ib = glyphs[b].ink;
        if (ia.height != ib.height) return ia.height > ib.height;
        if (ia.width != ib.width) return ia.width > ib.width;
        return glyphs[a].key < glyphs[b].key;
    });
    std::vector<Size> sizes;
    for (std::size_t i : order)
        sizes.push_back({glyphs[i].ink.width, glyphs[i].ink.height});

    std::vector<Size> candidates;
    if (size) {
        candidates.push_back(*size);
    } else {
        // From the smallest area up; a sheet half again as high as wide saves a quarter of the
        // next power of two for a face just too big for a square.
        for (int side = 64; side <= 8192; side *= 2) {
            // Side 64 gives areas of 2048, 4096 and 6144, and side 128 starts at 8192, so the
            // first sheet that fits is also the smallest.
            candidates.push_back({side, side / 2});
            candidates.push_back({side, side});
            candidates.push_back({side, side + side / 2});
        }
    }
    for (Size sheet : candidates) {
        std::optional<std::vector<Point>> packed = packRects(sizes, sheet.width, sheet.height, sheetGutter);
        if (!packed) continue;
        // Packing answers in size order; this puts the places back in frame order, which describe
        // and the copying below both index by.
        std::vector<Point> places(glyphs.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            places[order[k]] = (*packed)[k];

        FontSheet result{Image::clear(sheet.width, sheet.height),
                         describe(glyphs, places, sheet, info, keys, frameOf)};
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const Image& ink = glyphs[i].ink;
            for (int y = 0; y < ink.height; ++y)
                std::copy_n(ink.pixel(0, y), std::size_t(ink.width) * 4,
                            result.picture.pixel(places[i].x, places[i].y + y));
        }
        return result;
    }
    return std::nullopt;
}

bool writeFontSheet(const FontSheet& sheet, const std::string& prefix, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path json = prefix + ".json", png = prefix + ".png";
    std::error_code ec;
    if (json.has_parent_path()) fs::create_directories(json.parent_path(), ec);
    // The return value of create_directories is no help, being false for an existing directory
    // too; only `ec` tells a failure.
    if (ec) {
        error = json.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Written beside the target and renamed, so a failed run never leaves half a font behind.
    const fs::path jsonTemp = prefix + ".json.tmp", pngTemp = prefix + ".png.tmp";
    {
        // The stream lives only in this block, so the file is closed before it is renamed. The
        // flush brings out write errors that buffering would hide until then.
        std::ofstream out(jsonTemp, std::ios::binary);
        out << sheet.descriptor;
        if (!out.flush()) {
            error = jsonTemp.string() + ": cannot write";
            return false;
        }
    }
    std::string pngError;
    if (!writePng(pngTemp.string(), sheet.picture, pngError)) {
        error = pngTemp.string() + ": " + pngError;
        fs::remove(jsonTemp, ec);
        return false;
    }
    fs::rename(jsonTemp, json, ec);
    // Skipped once the first rename has failed, so `ec` keeps that reason.
    if (!ec) fs::rename(pngTemp, png, ec);
    if (ec) {
        error = prefix + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace fontgen
