// Drawing on a GPU renderer: every shape is SDL geometry, every picture a scaled, colour-modulated
// texture copy.
#include "RendererParts.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

// Draws a whole frame through SDL's renderer calls. drawGpu clears to black and paints items_ in
// drawing order, changing SDL's clip only when an item's clip index differs from the one before.
// The functions after it turn pixel coordinates into fills, plain triangle lists or texture
// copies. The filled shapes get their transparency from the blend mode set at the start, so that
// must come before the first item.
void Renderer::drawGpu() {
    // Without tracking, every object is drawn anew next time the canvas is used.
    seen_.clear();
    wholeNext_ = true;
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 255);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_RenderClear(sdl_);
    int clip = 0;
    setClip(clips_[0], wholeArea_);
    for (const auto& item : items_) {
        if (item.clip != clip) {
            clip = item.clip;
            setClip(clips_[clip], clip == 0 && wholeArea_);
        }
        paint(item);
    }
    // Takes the clip off again, so that whatever next uses the SDL renderer is not cut to the last
    // item's box.
    if (clip != 0 || !wholeArea_) setClip(clips_[0], true);
}

// Rounds outwards: a box from 10.2 to 20.7 becomes pixels 10 up to 21, 11 wide. With whole set the
// box is ignored.
void Renderer::setClip(const Bounds& box, bool whole) {
    // Pixels the box touches at all; the box already lies within the target.
    PixelBox px{static_cast<int>(std::floor(box.xMin)), static_cast<int>(std::floor(box.yMin)),
                static_cast<int>(std::ceil(box.xMax)), static_cast<int>(std::ceil(box.yMax))};
    if (whole) {
        SDL_RenderSetClipRect(sdl_, nullptr);
    } else {
        SDL_Rect r{px.x0, px.y0, px.x1 - px.x0, px.y1 - px.y0};
        SDL_RenderSetClipRect(sdl_, &r);
    }
}

// Follows the longer radius: 60 pixels give 48 segments, while 10 would give 8 and is raised to
// 16, and 200 is held at 96.
static int segmentsFor(float rx, float ry) {
    return std::clamp(static_cast<int>(std::max(rx, ry) * 0.8f), 16, 96);
}

void Renderer::fillRectGpu(float x0, float y0, float x1, float y1, const Color& c) {
    SDL_Color s = toSdl(c);
    SDL_SetRenderDrawColor(sdl_, s.r, s.g, s.b, s.a);
    // The corners may come in either order: x0 = 30 and x1 = 10 give a left edge of 10 and a width
    // of 20.
    SDL_FRect r{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
    SDL_RenderFillRectF(sdl_, &r);
}

void Renderer::fillCircleGpu(float cx, float cy, float rx, float ry, const Color& c) {
    int n = segmentsFor(rx, ry);
    SDL_Color col = toSdl(c);
    std::vector<SDL_Vertex> v;
    v.reserve(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        // The end angle of one segment is computed just as the start of the next, so neighbouring
        // triangles share their edge exactly.
        float a0 = 2 * static_cast<float>(M_PI) * i / n, a1 = 2 * static_cast<float>(M_PI) * (i + 1) / n;
        v.push_back({{cx, cy}, col, {0, 0}});
        v.push_back({{cx + rx * std::cos(a0), cy + ry * std::sin(a0)}, col, {0, 0}});
        v.push_back({{cx + rx * std::cos(a1), cy + ry * std::sin(a1)}, col, {0, 0}});
    }
    SDL_RenderGeometry(sdl_, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void Renderer::strokeCircleGpu(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c) {
    int n = segmentsFor(rx, ry);
    SDL_Color col = toSdl(c);
    std::vector<SDL_Vertex> v;
    for (int i = 0; i < n; ++i) {
        float a0 = 2 * static_cast<float>(M_PI) * i / n, a1 = 2 * static_cast<float>(M_PI) * (i + 1) / n;
        // The stroke straddles the radius: rx = 20 with wx = 4 runs from 18 to 22. Each segment is
        // a quad of two triangles.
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
}

void Renderer::blitTexture(Picture& pic, const SheetFrame* frame, float left, float top, float w, float h,
                           const Color& c) {
    SDL_Texture* tex = pic.texture(sdl_);
    if (!tex) return;
    SDL_Color col = toSdl(c);
    // The modulation stays on the texture between copies, so colour and alpha are set anew for
    // each one.
    SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(tex, col.a);
    if (frame) {
        // The frame's full cell fills the box; its trimmed rectangle sits inside at its offset.
        float kx = frame->sourceWidth > 0 ? w / frame->sourceWidth : 0;
        // A 100 pixel cell drawn 50 wide has kx = 0.5, so a trimmed part 60 wide at offset 20
        // lands 10 in and 30 wide.
        float ky = frame->sourceHeight > 0 ? h / frame->sourceHeight : 0;
        SDL_Rect src{frame->x, frame->y, frame->width, frame->height};
        SDL_FRect dst{left + frame->sourceX * kx, top + frame->sourceY * ky, frame->width * kx,
                      frame->height * ky};
        SDL_RenderCopyF(sdl_, tex, &src, &dst);
    } else {
        SDL_FRect dst{left, top, w, h};
        SDL_RenderCopyF(sdl_, tex, nullptr, &dst);
    }
    stats.drawCalls++;
}

} // namespace engine
