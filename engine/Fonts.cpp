/*
 * Finds a regular and a bold system font, opens them at whole pixel sizes as they are asked for,
 * and measures or draws UTF-8 text with them. Measuring and drawing share one lookup, which
 * remembers failed opens as well as good ones. Wrapped text is measured by really drawing it, so
 * those results have a cache of their own. The file bytes are held for as long as the fonts,
 * because SDL reads from them in place.
 */
#include "Fonts.h"

#include "Files.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace engine {

static std::string firstExisting(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (std::filesystem::exists(p)) return p;
    return {};
}

Fonts::Fonts() {
    if (!TTF_WasInit()) TTF_Init();
    regularPath_ = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"});
    boldPath_ = firstExisting({"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                               "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"});
    if (regularPath_.empty())
        std::fprintf(stderr, "zandrix: no system font found (install fonts-dejavu-core)\n");
    if (boldPath_.empty()) boldPath_ = regularPath_;
}

// The body runs before the members are destroyed, so each font is closed while the bytes it reads
// from still exist.
Fonts::~Fonts() {
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
}

TTF_Font* Fonts::get(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, 4, 400);
    auto key = std::make_pair(pixelSize, bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    // Each size opens the face anew; from the file that is thousands of small reads and seeks, so
    // the file is read into memory once and every size is opened from there.
    const std::string& path = bold ? boldPath_ : regularPath_;
    auto& bytes = fileBytes_[path];
    if (!bytes && !path.empty()) bytes = Files::readFile(path);
    TTF_Font* f = nullptr;
    if (bytes && !bytes->empty())
        f = TTF_OpenFontRW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1, pixelSize);
    // A null is stored too, so a size that failed to open is not tried again on the next call.
    fonts_[key] = f;
    return f;
}

std::pair<float, float> Fonts::measure(const std::string& text, float size, bool bold, float wrapWidth) {
    int px = static_cast<int>(std::lround(size));
    TTF_Font* f = get(px, bold);
    if (!f) return {0, 0};
    // The font is opened at a whole size and the result scaled back: size 12.4 uses the 12 pixel
    // font and a scale of about 1.033.
    float scale = size / static_cast<float>(std::max(px, 1));
    if (wrapWidth > 0) {
        std::string key =
            text + '\x1f' + std::to_string(size) + (bold ? "b" : "r") + std::to_string(wrapWidth);
        auto it = measured_.find(key);
        if (it != measured_.end()) return it->second;
        SDL_Surface* s = render(text, size, bold, wrapWidth, 0);
        std::pair<float, float> r{0, static_cast<float>(TTF_FontLineSkip(f)) * scale};
        if (s) {
            r = {s->w * scale, s->h * scale};
            SDL_FreeSurface(s);
        }
        // Past 512 entries the whole cache is dropped, which bounds its memory without tracking
        // which entries are in use.
        if (measured_.size() > 512) measured_.clear();
        measured_[key] = r;
        return r;
    }
    int w = 0, h = 0;
    TTF_SizeUTF8(f, text.c_str(), &w, &h);
    return {w * scale, h * scale};
}

SDL_Surface* Fonts::render(const std::string& text, float size, bool bold, float wrapWidth, int align) {
    int px = static_cast<int>(std::lround(size));
    TTF_Font* f = get(px, bold);
    if (!f || text.empty()) return nullptr;
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = nullptr;
    if (wrapWidth > 0) {
        TTF_SetFontWrappedAlign(f, align == 1   ? TTF_WRAPPED_ALIGN_CENTER
                                   : align == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                                : TTF_WRAPPED_ALIGN_LEFT);
        float scale = size / static_cast<float>(std::max(px, 1));
        s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white, static_cast<Uint32>(wrapWidth / scale));
    } else {
        s = TTF_RenderUTF8_Blended(f, text.c_str(), white);
    }
    if (!s) return nullptr;
    SDL_Surface* out = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    return out;
}

} // namespace engine
