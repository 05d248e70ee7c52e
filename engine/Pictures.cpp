/*
 * Decodes pictures and manages how long their pixels and textures live. A picture read from a file
 * starts with its size alone; surface() decodes it on demand, and texture() uploads it and then
 * lets the pixels go. A release followed soon by another decode makes the picture keep its pixels,
 * which stops repeated decoding. Image sheets are cut into equal frames by arithmetic on the
 * picture's size.
 */
#include "Pictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace engine {

SDL_Surface* toArgb(SDL_Surface* raw) {
    // The same pointer comes back when no conversion is needed, so the caller must use the result
    // and never free the argument itself.
    if (raw->format->format == SDL_PIXELFORMAT_ARGB8888) return raw;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    return rgba;
}

namespace {

uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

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

Picture::Picture(SDL_Surface* surface)
    : surface_(surface), width_(surface ? surface->w : 0), height_(surface ? surface->h : 0) {}

Picture::Picture(std::string path, int width, int height)
    : path_(std::move(path)), width_(width), height_(height) {}

SDL_Surface* Picture::surface() const {
    // failed_ stops a broken file from being decoded and reported on every call.
    if (surface_ || path_.empty() || failed_) return surface_;
    surface_ = decode(path_);
    // Callers may already have placed the picture by its header size, so pixels of another size
    // count as a failure.
    if (surface_ && (surface_->w != width_ || surface_->h != height_)) {
        std::fprintf(stderr, "zandrix: picture %s is %dx%d, not the %dx%d its header says; not drawn\n",
                     path_.c_str(), surface_->w, surface_->h, width_, height_);
        SDL_FreeSurface(surface_);
        surface_ = nullptr;
    }
    failed_ = !surface_;
    // Decoded again 500 ms after a release, the picture keeps its pixels for good; after 5000 ms
    // it can release them again.
    if (releasedAt_ != 0 && nowMs() - releasedAt_ < kSoonAfterMs) keepPixels_ = true;
    return surface_;
}

void Picture::releasePixels() {
    // A picture made in memory has no file to decode from again, so its pixels must stay.
    if (path_.empty() || !surface_ || keepPixels_) return;
    SDL_FreeSurface(surface_);
    surface_ = nullptr;
    // At least 1, because 0 stands for never released.
    releasedAt_ = std::max<uint64_t>(nowMs(), 1);
}

Picture::~Picture() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (surface_) SDL_FreeSurface(surface_);
}

SDL_Texture* Picture::texture(SDL_Renderer* renderer) {
    // A texture belongs to the renderer that made it, so another renderer needs a new one.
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

std::shared_ptr<ImageSheet> ImageSheet::grid(std::shared_ptr<Picture> picture, int frameW, int frameH,
                                             int count) {
    std::vector<SheetFrame> frames;
    // At least 1, since it divides below. A picture 100 wide with frames of 32 has 3 across, so k
    // = 4 lands at column 1, row 1.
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

} // namespace engine
