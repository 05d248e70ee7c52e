// Pictures decoded from files or made in memory, frames of image sheets, and the cache that loads
// each file once. Thread rule: event thread only. Pictures own their SDL surfaces and textures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;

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

// Takes a decoded surface and gives it in the renderer's pixel format, ARGB8888 (null when it
// cannot be converted); the surface given is freed when it is replaced.
SDL_Surface* toArgb(SDL_Surface* raw);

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

} // namespace engine
