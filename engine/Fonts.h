// System fonts (regular and bold, any size) and text drawn with them into surfaces.
// Thread rule: event thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace engine {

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
    std::map<std::string, std::optional<std::string>> fileBytes_; // outlives the fonts opened from it
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    std::map<std::string, std::pair<float, float>> measured_;
};

} // namespace engine
