// Pictures, image sheets, system fonts and the renderer that draws a display tree with SDL.
// Thread rule: event thread only. Pictures own their SDL surfaces and textures.
#pragma once

#include "Display.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;
typedef struct _TTF_Font TTF_Font;

namespace engine {

// A decoded picture; the texture is made on first draw for the renderer that draws it.
class Picture {
  public:
    explicit Picture(SDL_Surface* surface);  // takes ownership
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    int width() const;
    int height() const;
    SDL_Surface* surface() const { return surface_; }
    SDL_Texture* texture(SDL_Renderer* renderer);

  private:
    SDL_Surface* surface_;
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
    static std::shared_ptr<ImageSheet> grid(std::shared_ptr<Picture> picture, int frameW, int frameH, int count);
    std::shared_ptr<Picture> picture;
    std::vector<SheetFrame> frames;  // frame k is frames[k - 1]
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
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    std::map<std::string, std::pair<float, float>> measured_;
};

struct RenderStats {
    int drawCalls = 0;
};

class Renderer {
  public:
    Renderer(SDL_Renderer* sdl, Fonts& fonts) : sdl_(sdl), fonts_(fonts) {}
    ~Renderer();
    // Draws the tree with the given content-to-pixel transform.
    void draw(const DisplayObject& root, const Transform& view, int pixelW, int pixelH);
    RenderStats stats;

  private:
    struct TextCacheEntry {
        std::string key;
        std::shared_ptr<Picture> picture;
        bool used = true;
    };
    void drawObject(const DisplayObject& obj, const Transform& parent, float parentAlpha, const Color& parentTint);
    void fillRect(float x0, float y0, float x1, float y1, const Color& c);
    void fillCircle(float cx, float cy, float rx, float ry, const Color& c);
    void strokeRect(float x0, float y0, float x1, float y1, float wx, float wy, const Color& c);
    void strokeCircle(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c);
    void blit(Picture& pic, const SheetFrame* frame, float x0, float y0, float x1, float y1, const Color& c);
    SDL_Renderer* sdl_;
    Fonts& fonts_;
    std::map<const DisplayObject*, TextCacheEntry> textCache_;
    std::vector<Bounds> clipStack_;
    float textPixelScale_ = 1;
};

} // namespace engine
