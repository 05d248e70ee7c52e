// Composing a frame in software: shapes filled span by span, pictures blended from their kept
// scaled and tinted copies, cached layers laid as they are.
#include "RendererParts.h"

#include "Blend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

// Composes a frame in 32-bit pixels on the CPU. beginCanvas points canvas_ at the target surface
// or at a locked streaming texture, the fill and blend functions write through row() within clip_,
// and endCanvas unlocks the pixels and copies the texture out if one was used. canvasBox_ must be
// set beforehand, as clip_ and origin_ start from it. A false return leaves nothing locked, so
// endCanvas belongs only after a true one.
bool Renderer::beginCanvas(int pixelW, int pixelH) {
    if (pixelW <= 0 || pixelH <= 0) return false;
    // SDL queues its drawing; anything still waiting would otherwise run later, over the pixels
    // composed here.
    SDL_RenderFlush(sdl_);
    bool wasTarget = canvasIsTarget_;
    // Drawing straight into the target needs the same size and the canvas's own channel order.
    // RGB888 has that order too, with its top byte unused.
    canvasIsTarget_ = target_ && target_->w == pixelW && target_->h == pixelH &&
                      (target_->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                       target_->format->format == SDL_PIXELFORMAT_RGB888);
    // The other canvas does not hold the last frame's pixels, so redrawing only the damage would
    // leave the rest wrong.
    if (canvasIsTarget_ != wasTarget) wholeNext_ = true;
    if (canvasIsTarget_) {
        if (SDL_MUSTLOCK(target_) && SDL_LockSurface(target_) != 0) return false;
        canvas_ = static_cast<uint32_t*>(target_->pixels);
        // The pitch comes in bytes and may include padding, so rows are stepped by it and not by
        // the width.
        canvasPitch_ = target_->pitch / 4;
    } else {
        int w = 0, h = 0;
        if (frameTexture_) SDL_QueryTexture(frameTexture_, nullptr, nullptr, &w, &h);
        if (!frameTexture_ || w != pixelW || h != pixelH) {
            if (frameTexture_) SDL_DestroyTexture(frameTexture_);
            frameTexture_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                              pixelW, pixelH);
            if (!frameTexture_) return false;
            // The finished frame replaces what is on the target; its alpha must not blend with it.
            SDL_SetTextureBlendMode(frameTexture_, SDL_BLENDMODE_NONE);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(frameTexture_, nullptr, &pixels, &pitch) != 0) return false;
        canvas_ = static_cast<uint32_t*>(pixels);
        canvasPitch_ = pitch / 4;
    }
    clip_ = origin_ = canvasBox_;
    return true;
}

void Renderer::endCanvas() {
    canvas_ = nullptr;
    if (canvasIsTarget_) {
        if (SDL_MUSTLOCK(target_)) SDL_UnlockSurface(target_);
        return;
    }
    SDL_UnlockTexture(frameTexture_);
    SDL_RenderSetClipRect(sdl_, nullptr);
    SDL_RenderCopy(sdl_, frameTexture_, nullptr, nullptr);
    // Headless callers read the surface right after drawing.
    SDL_RenderFlush(sdl_);
}

bool Renderer::drawnUncached(int pw, int ph) const {
    // A picture blown up far past the screen is sampled where it shows instead of being kept whole.
    int64_t canvasArea = static_cast<int64_t>(canvasBox_.x1) * canvasBox_.y1;
    // An 800 by 600 canvas sets the limit at 1,920,000 pixels; on a small one the floor of
    // 1,048,576 applies. The product is taken in 64 bits so that a huge scale cannot overflow.
    return static_cast<int64_t>(pw) * ph > std::max<int64_t>(4 * canvasArea, 1 << 20);
}

void Renderer::blitLayer(const Layer& layer) {
    if (isEmpty(intersect(layer.box, clip_))) return;
    stats.drawCalls++;
    blendSpans(layer.spans, layer.pixels.data(), layer.box, 255);
}

// Clips only sideways: the caller must keep y within clip_. x1 is one past the last pixel.
void Renderer::fillSpan(int y, int x0, int x1, uint32_t color) {
    x0 = std::max(x0, clip_.x0);
    x1 = std::min(x1, clip_.x1);
    if (x0 < x1) fillPixels(row(y) + x0, x1 - x0, color);
}

// Half the width of the ellipse at height dy from its centre, or a negative value outside it.
static float halfWidth(float rx, float ry, float dy) {
    // With rx = 10, ry = 5 and dy = 3, q is 0.64 and the half width 8. A radius of zero or less
    // counts as outside, which the ring relies on when its hole has closed.
    if (rx <= 0 || ry <= 0) return -1;
    float q = 1 - (dy / ry) * (dy / ry);
    return q < 0 ? -1 : rx * std::sqrt(q);
}

void Renderer::fillRectPixels(float x0, float y0, float x1, float y1, const Color& c) {
    auto [left, right] = coverPixels(std::min(x0, x1), std::max(x0, x1));
    auto [top, bottom] = coverPixels(std::min(y0, y1), std::max(y0, y1));
    uint32_t color = toPremultiplied(c);
    for (int y = std::max(top, clip_.y0); y < std::min(bottom, clip_.y1); ++y)
        fillSpan(y, left, right, color);
}

void Renderer::fillCirclePixels(float cx, float cy, float rx, float ry, const Color& c) {
    uint32_t color = toPremultiplied(c);
    for (int y = std::max(pixelEdge(cy - ry), clip_.y0); y < std::min(pixelEdge(cy + ry), clip_.y1); ++y) {
        // Rows are measured at their pixel centres. A circle of radius 2 around (10, 10) has dy =
        // -1.5 in row 8, a half width of 1.32, and fills pixels 9 and 10.
        float hw = halfWidth(rx, ry, y + 0.5f - cy);
        if (hw >= 0) fillSpan(y, pixelEdge(cx - hw), pixelEdge(cx + hw), color);
    }
}

void Renderer::strokeCirclePixels(float cx, float cy, float rx, float ry, float wx, float wy,
                                  const Color& c) {
    uint32_t color = toPremultiplied(c);
    // A ring thinner than a pixel is drawn a pixel wide, so it never breaks up.
    wx = std::max(wx, 1.f), wy = std::max(wy, 1.f);
    // Where the stroke is as wide as the shape, the inner radii reach zero or less, and each row
    // is then filled solid.
    float ox = rx + wx / 2, oy = ry + wy / 2, ix = rx - wx / 2, iy = ry - wy / 2;
    for (int y = std::max(pixelEdge(cy - oy), clip_.y0); y < std::min(pixelEdge(cy + oy), clip_.y1); ++y) {
        float dy = y + 0.5f - cy;
        float outer = halfWidth(ox, oy, dy), inner = halfWidth(ix, iy, dy);
        if (outer < 0) continue;
        int a = pixelEdge(cx - outer), b = pixelEdge(cx + outer);
        if (inner >= 0) {
            // At least a pixel on each side.
            int ia = std::max(pixelEdge(cx - inner), a + 1), ib = std::min(pixelEdge(cx + inner), b - 1);
            // The two sides never overlap, so a translucent stroke is not blended twice. When no
            // gap is left, as with a = 5 and b = 7, the row is filled in one piece below.
            if (ia < ib) {
                fillSpan(y, a, ia, color);
                fillSpan(y, ib, b, color);
                continue;
            }
        }
        fillSpan(y, a, b, color);
    }
}

void Renderer::blitPixels(const std::shared_ptr<Picture>& pic, const SheetFrame* frame, float left, float top,
                          float w, float h, const Color& c) {
    SDL_Color col = toSdl(c);
    if (col.a == 0) return;
    SDL_Rect src;
    int px = 0, py = 0, iw = 0, ih = 0;
    if (!placePicture(*pic, frame, left, top, w, h, src, px, py, iw, ih)) return;
    PixelBox at{px, py, px + iw, py + ih};
    PixelBox vis{std::max(at.x0, clip_.x0), std::max(at.y0, clip_.y0), std::min(at.x1, clip_.x1),
                 std::min(at.y1, clip_.y1)};
    if (vis.x0 >= vis.x1 || vis.y0 >= vis.y1) return;
    // Alpha stays out of the tint, so a fading picture keeps using the same scaled copy.
    uint32_t tint = static_cast<uint32_t>(col.r) << 16 | static_cast<uint32_t>(col.g) << 8 | col.b;
    if (drawnUncached(iw, ih)) {
        if (SDL_Surface* s = pic->surface()) {
            stats.drawCalls++;
            blitUncached(s, src.x, src.y, src.w, src.h, at, vis, tint, col.a);
        }
        return;
    }
    auto shade = scaled_->get(pic, src, iw, ih, tint, frame_, stats.scaledBuilt);
    if (!shade.spans) return;
    stats.drawCalls++;
    blendSpans(*shade.spans, shade.pixels, at, col.a);
}

// The box must have the size the spans were built for: rowStart[r] and rowStart[r + 1] bound row
// r's spans, whose x0 and x1 count from the box's left edge.
void Renderer::blendSpans(const Spans& spans, const uint32_t* pixels, PixelBox at, uint32_t alpha) {
    PixelBox vis = intersect(at, clip_);
    for (int y = vis.y0; y < vis.y1; ++y) {
        int r = y - at.y0;
        uint32_t* dst = row(y);
        for (uint32_t k = spans.rowStart[r]; k < spans.rowStart[r + 1]; ++k) {
            const Spans::Span& span = spans.spans[k];
            int a = std::max(span.x0 + at.x0, vis.x0), b = std::min(span.x1 + at.x0, vis.x1);
            // The source start moves along with the clipped left edge: a span from 5 in a box at
            // 100, clipped at 110, begins 5 pixels into its kept pixels.
            if (a < b) blendPixels(dst + a, pixels + span.at + (a - at.x0 - span.x0), b - a, alpha);
        }
    }
}

void Renderer::blitUncached(SDL_Surface* surface, int srcX, int srcY, int srcW, int srcH, PixelBox at,
                            PixelBox vis, uint32_t tint, uint32_t alpha) {
    SDL_Surface* s = asArgb(surface);
    if (!s) return;
    // Pixel centres mapped onto the source with its edge pixels held, as SDL's filter does.
    auto sample = [](int i, int n, int srcN, int& i0, int& i1, float& f) {
        // Enlarging 4 pixels to 8, i = 3 gives u = 1.25: pixels 1 and 2, a quarter of the way
        // between. The clamp also keeps neighbouring frames of a sheet from bleeding in.
        float u = std::clamp((i + 0.5f) * srcN / n - 0.5f, 0.f, static_cast<float>(srcN - 1));
        i0 = static_cast<int>(u);
        i1 = std::min(i0 + 1, srcN - 1);
        f = u - i0;
    };
    int w = at.x1 - at.x0, h = at.y1 - at.y0, n = vis.x1 - vis.x0;
    // The column positions are the same in each row, so they are worked out once, for the visible
    // columns only.
    std::vector<int> c0(n), c1(n);
    std::vector<float> fx(n);
    for (int x = 0; x < n; ++x)
        sample(vis.x0 + x - at.x0, w, srcW, c0[x], c1[x], fx[x]);
    std::vector<uint32_t> line(n);
    for (int y = vis.y0; y < vis.y1; ++y) {
        int r0 = 0, r1 = 0;
        float fy = 0;
        sample(y - at.y0, h, srcH, r0, r1, fy);
        const uint32_t* top = surfaceRow(s, srcY + r0) + srcX;
        const uint32_t* bottom = surfaceRow(s, srcY + r1) + srcX;
        for (int x = 0; x < n; ++x) {
            uint32_t p = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto value = [&](const uint32_t* row, int i) {
                    return static_cast<float>(channel(row[i], shift));
                };
                float t = value(top, c0[x]) + (value(top, c1[x]) - value(top, c0[x])) * fx[x];
                float b = value(bottom, c0[x]) + (value(bottom, c1[x]) - value(bottom, c0[x])) * fx[x];
                p |= static_cast<uint32_t>(t + (b - t) * fy + 0.5f) << shift;
            }
            line[x] = tintPixel(p, tint);
        }
        blendPixels(row(y) + vis.x0, line.data(), n, alpha);
    }
    // asArgb may hand back the surface it was given, which belongs to the picture; only a
    // converted copy is freed.
    if (s != surface) SDL_FreeSurface(s);
}

} // namespace engine
