#include "Graphics.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace engine {

Picture::Picture(SDL_Surface* surface) : surface_(surface) {}

Picture::~Picture() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (surface_) SDL_FreeSurface(surface_);
}

int Picture::width() const { return surface_ ? surface_->w : 0; }
int Picture::height() const { return surface_ ? surface_->h : 0; }

SDL_Texture* Picture::texture(SDL_Renderer* renderer) {
    if (texture_ && owner_ == renderer) return texture_;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = surface_ ? SDL_CreateTextureFromSurface(renderer, surface_) : nullptr;
    if (texture_) {
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeLinear);
    }
    owner_ = renderer;
    return texture_;
}

std::shared_ptr<ImageSheet> ImageSheet::grid(std::shared_ptr<Picture> picture, int frameW, int frameH, int count) {
    std::vector<SheetFrame> frames;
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

std::string PictureCache::resolve(const std::string& path) const {
    if (path.empty() || path[0] == '/') return path;
    return (std::filesystem::path(dir_) / path).string();
}

std::shared_ptr<Picture> PictureCache::load(const std::string& path) {
    auto it = cache_.find(path);
    if (it != cache_.end()) return it->second;
    std::string full = resolve(path);
    SDL_Surface* raw = IMG_Load(full.c_str());
    std::shared_ptr<Picture> pic;
    if (!raw) {
        std::fprintf(stderr, "zandrix: cannot load picture %s: %s\n", full.c_str(), IMG_GetError());
    } else {
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(raw);
        if (rgba) pic = std::make_shared<Picture>(rgba);
    }
    cache_[path] = pic;
    return pic;
}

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
    if (regularPath_.empty()) std::fprintf(stderr, "zandrix: no system font found (install fonts-dejavu-core)\n");
    if (boldPath_.empty()) boldPath_ = regularPath_;
}

Fonts::~Fonts() {
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
}

TTF_Font* Fonts::get(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, 4, 400);
    auto key = std::make_pair(pixelSize, bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    const std::string& path = bold ? boldPath_ : regularPath_;
    TTF_Font* f = path.empty() ? nullptr : TTF_OpenFont(path.c_str(), pixelSize);
    fonts_[key] = f;
    return f;
}

std::pair<float, float> Fonts::measure(const std::string& text, float size, bool bold, float wrapWidth) {
    int px = static_cast<int>(std::lround(size));
    TTF_Font* f = get(px, bold);
    if (!f) return {0, 0};
    float scale = size / static_cast<float>(std::max(px, 1));
    if (wrapWidth > 0) {
        std::string key = text + '\x1f' + std::to_string(size) + (bold ? "b" : "r") + std::to_string(wrapWidth);
        auto it = measured_.find(key);
        if (it != measured_.end()) return it->second;
        SDL_Surface* s = render(text, size, bold, wrapWidth, 0);
        std::pair<float, float> r{0, static_cast<float>(TTF_FontLineSkip(f)) * scale};
        if (s) {
            r = {s->w * scale, s->h * scale};
            SDL_FreeSurface(s);
        }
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
        TTF_SetFontWrappedAlign(f, align == 1 ? TTF_WRAPPED_ALIGN_CENTER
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

Renderer::~Renderer() = default;

static Color multiply(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

static SDL_Color toSdl(const Color& c) {
    auto cv = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return {cv(c.r), cv(c.g), cv(c.b), cv(c.a)};
}

void Renderer::draw(const DisplayObject& root, const Transform& view, int pixelW, int pixelH) {
    stats = {};
    textPixelScale_ = std::max(view.sx, view.sy);
    for (auto& [k, e] : textCache_) e.used = false;
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_RenderClear(sdl_);
    clipStack_.clear();
    clipStack_.push_back({0, 0, static_cast<float>(pixelW), static_cast<float>(pixelH)});
    drawObject(root, view, 1.f, Color{});
    for (auto it = textCache_.begin(); it != textCache_.end();) {
        if (!it->second.used)
            it = textCache_.erase(it);
        else
            ++it;
    }
}

void Renderer::drawObject(const DisplayObject& obj, const Transform& parent, float parentAlpha,
                          const Color& parentTint) {
    if (!obj.isVisible) return;
    float a = parentAlpha * obj.alpha;
    if (a <= 0.f) return;
    Color tint = multiply(parentTint, obj.tint);
    Transform t = parent.then(obj.localTransform());
    Bounds b = obj.localBounds();
    float x0 = t.applyX(b.xMin), x1 = t.applyX(b.xMax), y0 = t.applyY(b.yMin), y1 = t.applyY(b.yMax);

    if (auto r = dynamic_cast<const Rect*>(&obj)) {
        Color fill = multiply(r->fill, tint);
        fill.a *= a;
        if (fill.a > 0) fillRect(x0, y0, x1, y1, fill);
        if (r->strokeWidth > 0 && r->stroke.a > 0) {
            Color st = multiply(r->stroke, tint);
            st.a *= a;
            strokeRect(x0, y0, x1, y1, r->strokeWidth * std::fabs(t.sx), r->strokeWidth * std::fabs(t.sy), st);
        }
    } else if (auto c = dynamic_cast<const Circle*>(&obj)) {
        Color fill = multiply(c->fill, tint);
        fill.a *= a;
        float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        float rx = std::fabs(x1 - x0) / 2, ry = std::fabs(y1 - y0) / 2;
        if (fill.a > 0) fillCircle(cx, cy, rx, ry, fill);
        if (c->strokeWidth > 0 && c->stroke.a > 0) {
            Color st = multiply(c->stroke, tint);
            st.a *= a;
            strokeCircle(cx, cy, rx, ry, c->strokeWidth * std::fabs(t.sx), c->strokeWidth * std::fabs(t.sy), st);
        }
    } else if (auto im = dynamic_cast<const Image*>(&obj)) {
        if (im->picture) {
            Color c = tint;
            c.a *= a;
            blit(*im->picture, im->sheet ? im->sheet->frame(im->frame) : nullptr, x0, y0, x1, y1, c);
        }
    } else if (auto sp = dynamic_cast<const Sprite*>(&obj)) {
        if (sp->sheet && sp->sheet->picture) {
            Color c = tint;
            c.a *= a;
            blit(*sp->sheet->picture, sp->sheet->frame(sp->sheetFrame()), x0, y0, x1, y1, c);
        }
    } else if (auto tx = dynamic_cast<const Text*>(&obj)) {
        float size = tx->fontSize * textPixelScale_;
        int align = tx->align == "center" ? 1 : tx->align == "right" ? 2 : 0;
        std::string key = tx->text + '\x1f' + std::to_string(size) + (tx->bold ? "b" : "r") +
                          std::to_string(tx->wrapWidth) + std::to_string(align);
        auto& entry = textCache_[&obj];
        if (entry.key != key || !entry.picture) {
            entry.key = key;
            SDL_Surface* s = fonts_.render(tx->text, size, tx->bold, tx->wrapWidth * textPixelScale_, align);
            entry.picture = s ? std::make_shared<Picture>(s) : nullptr;
        }
        entry.used = true;
        if (entry.picture) {
            Color c = multiply(tx->color, tint);
            c.a *= a;
            float w = entry.picture->width() / textPixelScale_ * t.sx;
            float h = entry.picture->height() / textPixelScale_ * t.sy;
            blit(*entry.picture, nullptr, x0, y0, x0 + w, y0 + h, c);
        }
    }

    if (auto g = dynamic_cast<const Group*>(&obj)) {
        bool clip = dynamic_cast<const Container*>(&obj) != nullptr;
        if (clip) {
            Bounds cur = clipStack_.back();
            Bounds box{std::max(cur.xMin, std::min(x0, x1)), std::max(cur.yMin, std::min(y0, y1)),
                       std::min(cur.xMax, std::max(x0, x1)), std::min(cur.yMax, std::max(y0, y1))};
            if (box.empty()) return;
            clipStack_.push_back(box);
            SDL_Rect r{static_cast<int>(std::floor(box.xMin)), static_cast<int>(std::floor(box.yMin)),
                       static_cast<int>(std::ceil(box.xMax) - std::floor(box.xMin)),
                       static_cast<int>(std::ceil(box.yMax) - std::floor(box.yMin))};
            SDL_RenderSetClipRect(sdl_, &r);
        }
        for (const auto& child : g->children()) drawObject(*child, t, a, tint);
        if (clip) {
            clipStack_.pop_back();
            if (clipStack_.size() <= 1) {
                SDL_RenderSetClipRect(sdl_, nullptr);
            } else {
                Bounds box = clipStack_.back();
                SDL_Rect r{static_cast<int>(box.xMin), static_cast<int>(box.yMin), static_cast<int>(box.width()),
                           static_cast<int>(box.height())};
                SDL_RenderSetClipRect(sdl_, &r);
            }
        }
    }
}

void Renderer::fillRect(float x0, float y0, float x1, float y1, const Color& c) {
    SDL_Color s = toSdl(c);
    SDL_SetRenderDrawColor(sdl_, s.r, s.g, s.b, s.a);
    SDL_FRect r{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
    SDL_RenderFillRectF(sdl_, &r);
    stats.drawCalls++;
}

void Renderer::strokeRect(float x0, float y0, float x1, float y1, float wx, float wy, const Color& c) {
    // The stroke straddles the edge, half inside and half outside, as in the usual 2D engines.
    float hx = wx / 2, hy = wy / 2;
    fillRect(x0 - hx, y0 - hy, x1 + hx, y0 + hy, c);
    fillRect(x0 - hx, y1 - hy, x1 + hx, y1 + hy, c);
    fillRect(x0 - hx, y0 + hy, x0 + hx, y1 - hy, c);
    fillRect(x1 - hx, y0 + hy, x1 + hx, y1 - hy, c);
}

static int segmentsFor(float rx, float ry) { return std::clamp(static_cast<int>(std::max(rx, ry) * 0.8f), 16, 96); }

void Renderer::fillCircle(float cx, float cy, float rx, float ry, const Color& c) {
    int n = segmentsFor(rx, ry);
    SDL_Color col = toSdl(c);
    std::vector<SDL_Vertex> v;
    v.reserve(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        float a0 = 2 * static_cast<float>(M_PI) * i / n, a1 = 2 * static_cast<float>(M_PI) * (i + 1) / n;
        v.push_back({{cx, cy}, col, {0, 0}});
        v.push_back({{cx + rx * std::cos(a0), cy + ry * std::sin(a0)}, col, {0, 0}});
        v.push_back({{cx + rx * std::cos(a1), cy + ry * std::sin(a1)}, col, {0, 0}});
    }
    SDL_RenderGeometry(sdl_, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
    stats.drawCalls++;
}

void Renderer::strokeCircle(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c) {
    int n = segmentsFor(rx, ry);
    SDL_Color col = toSdl(c);
    std::vector<SDL_Vertex> v;
    for (int i = 0; i < n; ++i) {
        float a0 = 2 * static_cast<float>(M_PI) * i / n, a1 = 2 * static_cast<float>(M_PI) * (i + 1) / n;
        SDL_FPoint o0{cx + (rx + wx / 2) * std::cos(a0), cy + (ry + wy / 2) * std::sin(a0)};
        SDL_FPoint o1{cx + (rx + wx / 2) * std::cos(a1), cy + (ry + wy / 2) * std::sin(a1)};
        SDL_FPoint i0{cx + (rx - wx / 2) * std::cos(a0), cy + (ry - wy / 2) * std::sin(a0)};
        SDL_FPoint i1{cx + (rx - wx / 2) * std::cos(a1), cy + (ry - wy / 2) * std::sin(a1)};
        v.push_back({o0, col, {0, 0}});
        v.push_back({o1, col, {0, 0}});
        v.push_back({i0, col, {0, 0}});
        v.push_back({i0, col, {0, 0}});
        v.push_back({o1, col, {0, 0}});
        v.push_back({i1, col, {0, 0}});
    }
    SDL_RenderGeometry(sdl_, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
    stats.drawCalls++;
}

void Renderer::blit(Picture& pic, const SheetFrame* frame, float x0, float y0, float x1, float y1, const Color& c) {
    SDL_Texture* tex = pic.texture(sdl_);
    if (!tex) return;
    SDL_Color col = toSdl(c);
    SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(tex, col.a);
    float left = std::min(x0, x1), top = std::min(y0, y1);
    float w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
    if (frame) {
        // The frame's full cell fills the box; its trimmed rectangle sits inside at its offset.
        float kx = frame->sourceWidth > 0 ? w / frame->sourceWidth : 0;
        float ky = frame->sourceHeight > 0 ? h / frame->sourceHeight : 0;
        SDL_Rect src{frame->x, frame->y, frame->width, frame->height};
        SDL_FRect dst{left + frame->sourceX * kx, top + frame->sourceY * ky, frame->width * kx, frame->height * ky};
        SDL_RenderCopyF(sdl_, tex, &src, &dst);
    } else {
        SDL_FRect dst{left, top, w, h};
        SDL_RenderCopyF(sdl_, tex, nullptr, &dst);
    }
    stats.drawCalls++;
}

} // namespace engine
