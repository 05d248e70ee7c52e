/*
 * Finds pictures by path and loads each at most once, keeping the result under the path as the
 * caller gave it. The size is read from the file's header first, so an oversized picture is
 * refused before its pixels are decoded. A PNG with a usable size becomes a Picture that decodes
 * itself later, while other formats are decoded at once. Failures are stored as null too.
 */
#include "Pictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace engine {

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
        // The first chunk of a PNG is its header, with the width at bytes 16 to 19 and the height
        // at 20 to 23, high byte first. Bytes 0, 0, 3, 0 give 768.
        return std::pair{be16(b + 16) << 16 | be16(b + 18), be16(b + 20) << 16 | be16(b + 22)};
    }
    if (b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    for (int segments = 0; segments < 1000; ++segments) {
        if (!in.read(reinterpret_cast<char*>(b), 4) || b[0] != 0xFF) return std::nullopt;
        unsigned char marker = b[1];
        long length = be16(b + 2);
        // These markers open a frame header, which holds the size. C4, C8 and CC lie in the same
        // range but mark other segments.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!in.read(reinterpret_cast<char*>(b), 5)) return std::nullopt;
            // A JPEG frame header stores one byte of precision, then the height, then the width,
            // hence the swapped offsets.
            return std::pair{be16(b + 3), be16(b + 1)};
        }
        // The length counts its own two bytes, already read, so 16 means skipping 14. A value
        // below 2 would seek backwards.
        if (length < 2) return std::nullopt;
        in.seekg(length - 2, std::ios::cur);
    }
    return std::nullopt;
}

bool tooLarge(long w, long h) {
    return w > kMaxPictureSide || h > kMaxPictureSide;
}

bool isPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char b[2] = {};
    return in.read(b, 2) && b[0] == '\x89' && b[1] == 'P';
}

} // namespace

std::shared_ptr<Picture> PictureCache::load(const std::string& path) {
    auto it = cache_.find(path);
    if (it != cache_.end()) return it->second;
    std::string full = resolve(path);
    auto size = headerSize(full);
    // Here a non-null result does not prove that the pixels decode; surface() may still give null
    // later.
    if (size && isPng(full) && size->first > 0 && size->second > 0 && !tooLarge(size->first, size->second))
        return cache_[path] = std::make_shared<Picture>(full, size->first, size->second);
    SDL_Surface* raw = size && tooLarge(size->first, size->second) ? nullptr : IMG_Load(full.c_str());
    // Catches a large picture whose header headerSize could not read, which is known only after
    // decoding.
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
    // Null is stored as well, so a missing file is neither tried nor reported again until clear().
    cache_[path] = pic;
    return pic;
}

} // namespace engine
