/*
 * Draws a tree of display objects by flattening it into a list of items and then painting that
 * list. collect walks the tree with the accumulated transform, alpha and tint, and gives each item
 * a pixel box, a clip and a signature of its look. With a software renderer the damaged
 * rectangles, or the whole frame, are repainted on a canvas; otherwise, or when beginCanvas fails,
 * drawGpu takes over. Groups marked cacheAsLayer are painted into kept pixels and replaced by a
 * single item. The shape calls choose pixel or GPU routines by whether canvas_ is set.
 */
#include "RendererParts.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace engine {

Renderer::Renderer(SDL_Renderer* sdl, Fonts& fonts, SDL_Surface* target)
    : sdl_(sdl), fonts_(fonts), target_(target), scaled_(std::make_unique<ScaledPictures>()) {
    SDL_RendererInfo info{};
    // SDL_GetRendererInfo returns 0 on success. A null or unreadable renderer counts as not
    // software, so draw then takes the GPU path.
    software_ = sdl_ && SDL_GetRendererInfo(sdl_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

Renderer::~Renderer() {
    if (frameTexture_) SDL_DestroyTexture(frameTexture_);
}

// Where a picture (or a frame of its sheet) drawn over the box lands: the source rectangle and
// the whole pixels it covers. False when nothing shows.
bool placePicture(const Picture& pic, const SheetFrame* frame, float left, float top, float w, float h,
                  SDL_Rect& src, int& x0, int& y0, int& pw, int& ph) {
    src = {0, 0, pic.width(), pic.height()};
    float dx = left, dy = top, dw = w, dh = h;
    if (frame) {
        // The frame's full cell fills the box; its trimmed rectangle sits inside at its offset.
        float kx = frame->sourceWidth > 0 ? w / frame->sourceWidth : 0;
        float ky = frame->sourceHeight > 0 ? h / frame->sourceHeight : 0;
        src = {frame->x, frame->y, frame->width, frame->height};
        // For a cell 100 wide drawn 200 wide, kx is 2; a trimmed rectangle at sourceX 10 and 30
        // wide then starts 20 right of the box and covers 60.
        dx = left + frame->sourceX * kx, dy = top + frame->sourceY * ky;
        dw = frame->width * kx, dh = frame->height * ky;
    }
    // A frame reaching past the picture is cut, and its box with it.
    SDL_Rect cut{std::max(src.x, 0), std::max(src.y, 0), 0, 0};
    cut.w = std::min(src.x + src.w, pic.width()) - cut.x;
    cut.h = std::min(src.y + src.h, pic.height()) - cut.y;
    if (cut.w <= 0 || cut.h <= 0) return false;
    // A source from x = -4, 16 wide, drawn 32 wide has a scale of 2. Cutting off 4 columns moves
    // the box right by 8 and leaves it 24 wide, so the visible part keeps its place and scale.
    if (cut.w != src.w || cut.h != src.h) {
        float kx = dw / src.w, ky = dh / src.h;
        dx += (cut.x - src.x) * kx, dy += (cut.y - src.y) * ky;
        dw = cut.w * kx, dh = cut.h * ky;
        src = cut;
    }
    // Whole pixels; the size is rounded apart from the position, so a moving picture keeps its shape.
    long lw = std::lround(std::min(clampCoord(dw), 1e6f)), lh = std::lround(std::min(clampCoord(dh), 1e6f));
    // A side below half a pixel rounds to 0 and hides the picture.
    if (lw <= 0 || lh <= 0) return false;
    x0 = pixelEdge(dx), y0 = pixelEdge(dy), pw = static_cast<int>(lw), ph = static_cast<int>(lh);
    return true;
}

void Renderer::draw(const DisplayObject& root, const Transform& view, int pixelW, int pixelH, Bounds area) {
    stats = {};
    ++frame_;
    // Text is rasterised at the larger scale of the view, so it is not enlarged from too few
    // pixels along either axis.
    textPixelScale_ = std::max(view.sx, view.sy);
    // Marks each text entry as unused; collect sets the mark again for texts it meets, and the
    // loop at the end drops the rest.
    for (auto& [k, e] : textCache_)
        e.used = false;
    canvasBox_ = {0, 0, std::max(pixelW, 0), std::max(pixelH, 0)};
    Bounds whole{0, 0, static_cast<float>(pixelW), static_cast<float>(pixelH)};
    wholeArea_ = area.empty();
    // Entry 0 is the root clip, cut to the target; an empty area means the whole target. Items
    // refer to clips by index, so the list must stay as it is until painting is done.
    clips_.assign(1, wholeArea_ ? whole
                                : Bounds{std::max(area.xMin, 0.f), std::max(area.yMin, 0.f),
                                         std::min(area.xMax, whole.xMax), std::min(area.yMax, whole.yMax)});
    items_.clear();
    collect(root, view, 1.f, Color{}, 0);
    changed_.clear();
    if (software_ && beginCanvas(pixelW, pixelH)) {
        bool whole = !canvasIsTarget_ || !damageTracking_ || wholeNext_;
        damage_.clear();
        findDamage();
        if (!whole) {
            mergeDamage(damage_, kMaxDamageRects);
            // Counted in 64 bits, since the sum over several large rectangles can pass what an int
            // holds.
            int64_t area = 0;
            for (const auto& d : damage_)
                area += static_cast<int64_t>(d.x1 - d.x0) * (d.y1 - d.y0);
            // Past this share of the frame, one full repaint replaces the separate rectangles.
            whole = area > kWholeFrameShare * static_cast<double>(pixelW) * pixelH;
        }
        if (whole) damage_.assign(1, canvasBox_);
        for (const auto& d : damage_) {
            paintRect(d);
            changed_.push_back({d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0});
            stats.damagedPixels += static_cast<int64_t>(d.x1 - d.x0) * (d.y1 - d.y0);
        }
        stats.wholeFrame = whole;
        stats.damagedRects = static_cast<int>(damage_.size());
        wholeNext_ = false;
        endCanvas();
        scaled_->trim(frame_, kScaledKeepFrames, kScaledBudgetBytes);
        // makeLayer stamps each layer it uses with the current frame. A group that is gone,
        // hidden, or down to fewer than two items keeps an old stamp, and its pixels are freed
        // here.
        std::erase_if(layers_, [&](const auto& kv) { return kv.second.frame != frame_; });
    } else {
        drawGpu();
        changed_.push_back({0, 0, pixelW, pixelH});
        stats.wholeFrame = true;
    }
    stats.scaledEntries = scaled_->size();
    stats.scaledBytes = scaled_->bytes();
    for (auto it = textCache_.begin(); it != textCache_.end();) {
        if (!it->second.used)
            it = textCache_.erase(it);
        else
            ++it;
    }
}

Renderer::PixelBox Renderer::clipPixels(int clip) const {
    // Pixels the box touches at all; the box already lies within the target.
    const Bounds& box = clips_[clip];
    // Edges round outwards: a box from 10.3 to 20.2 gives pixels 10 up to, not including, 21.
    PixelBox px{static_cast<int>(std::floor(box.xMin)), static_cast<int>(std::floor(box.yMin)),
                static_cast<int>(std::ceil(box.xMax)), static_cast<int>(std::ceil(box.yMax))};
    return {std::max(px.x0, canvasBox_.x0), std::max(px.y0, canvasBox_.y0), std::min(px.x1, canvasBox_.x1),
            std::min(px.y1, canvasBox_.y1)};
}

// Appends items in paint order: an object before its children, and earlier children below later
// ones. Alpha and tint multiply down the tree, so a child at 0.5 in a parent at 0.5 is drawn at
// 0.25. A hidden or fully transparent object ends the walk for its whole subtree.
void Renderer::collect(const DisplayObject& obj, const Transform& parent, float parentAlpha,
                       const Color& parentTint, int clip) {
    if (!obj.isVisible) return;
    float a = parentAlpha * obj.alpha;
    if (a <= 0.f) return;
    Color tint = multiply(parentTint, obj.tint);
    Transform t = parent.then(obj.localTransform());
    Bounds b = obj.localBounds();
    // With a negative scale x0 can exceed x1, and y0 can exceed y1, so later code orders them
    // before using them as edges.
    float x0 = t.applyX(b.xMin), x1 = t.applyX(b.xMax), y0 = t.applyY(b.yMin), y1 = t.applyY(b.yMax);

    auto shape = [&](ItemKind kind, const Color& fill, const Color& stroke, float strokeWidth) {
        DrawItem item;
        item.obj = &obj;
        item.kind = kind;
        item.x0 = x0, item.y0 = y0, item.x1 = x1, item.y1 = y1;
        item.fill = multiply(fill, tint);
        item.fill.a *= a;
        if (strokeWidth > 0 && stroke.a > 0) {
            item.stroke = multiply(stroke, tint);
            item.stroke.a *= a;
            // Stroke widths scale apart on each axis and lose their sign, as a flipped object has
            // a stroke just as wide.
            item.wx = strokeWidth * std::fabs(t.sx), item.wy = strokeWidth * std::fabs(t.sy);
        } else {
            item.stroke = Color{0, 0, 0, 0};
        }
        bool filled = item.fill.a > 0, stroked = item.stroke.a > 0;
        if (!filled && !stroked) return;
        item.clip = clip;
        SDL_Color fc = toSdl(item.fill), sc = toSdl(item.stroke);
        // The signature gathers what decides the pixels of the item: kind, colours, geometry and
        // clip. Anything new that changes the look must be mixed in too, or the change could go
        // unnoticed and a kept layer would show the old picture.
        uint64_t sig = mix(mix(static_cast<uint64_t>(kind), colorBits(fc)), colorBits(sc));
        PixelBox box;
        if (kind == ItemKind::Rect && !stroked) {
            // A plain rectangle covers exactly these pixels, wherever its edges fall within them.
            auto [left, right] = coverPixels(std::min(x0, x1), std::max(x0, x1));
            auto [top, bottom] = coverPixels(std::min(y0, y1), std::max(y0, y1));
            box = {left, top, right, bottom};
            // The rounded pixels are mixed in rather than the exact edges, so a move too small to
            // change the covered pixels leaves the signature alone.
            sig = mix(mix(mix(mix(sig, left), top), right), bottom);
            item.opaque = fc.a == 255;
        } else {
            float ox = 0, oy = 0;
            // Room for the outer half of the stroke, taken as at least one pixel wide, plus one. A
            // stroke of 4 gives 3; with a left edge at 10 the box then starts at 6, after the
            // further pixel taken off below.
            if (stroked) ox = std::max(item.wx, 1.f) / 2 + 1, oy = std::max(item.wy, 1.f) / 2 + 1;
            for (float v : {x0, y0, x1, y1, item.wx, item.wy})
                sig = mix(sig, bitsOf(v));
            box = {static_cast<int>(std::floor(clampCoord(std::min(x0, x1) - ox))) - 1,
                   static_cast<int>(std::floor(clampCoord(std::min(y0, y1) - oy))) - 1,
                   static_cast<int>(std::ceil(clampCoord(std::max(x0, x1) + ox))) + 1,
                   static_cast<int>(std::ceil(clampCoord(std::max(y0, y1) + oy))) + 1};
        }
        PixelBox cp = clipPixels(clip);
        item.box = intersect(box, cp);
        if (isEmpty(item.box)) return;
        // The clip is part of the signature because the same shape under another clip shows other
        // pixels.
        item.sig = mix(mix(mix(mix(sig, cp.x0), cp.y0), cp.x1), cp.y1);
        items_.push_back(std::move(item));
    };

    if (auto r = dynamic_cast<const Rect*>(&obj)) {
        shape(ItemKind::Rect, r->fill, r->stroke, r->strokeWidth);
    } else if (auto c = dynamic_cast<const Circle*>(&obj)) {
        shape(ItemKind::Circle, c->fill, c->stroke, c->strokeWidth);
    } else if (auto im = dynamic_cast<const Image*>(&obj)) {
        if (im->picture)
            addPicture(obj, im->picture, im->sheet ? im->sheet->frame(im->frame) : nullptr, x0, y0, x1, y1,
                       Color{tint.r, tint.g, tint.b, tint.a * a}, clip, 0);
    } else if (auto sp = dynamic_cast<const Sprite*>(&obj)) {
        if (sp->sheet && sp->sheet->picture)
            addPicture(obj, sp->sheet->picture, sp->sheet->frame(sp->sheetFrame()), x0, y0, x1, y1,
                       Color{tint.r, tint.g, tint.b, tint.a * a}, clip, 0);
    } else if (auto tx = dynamic_cast<const Text*>(&obj)) {
        float size = tx->fontSize * textPixelScale_;
        int align = static_cast<int>(tx->align);
        // The separator keeps text and size apart: without it, text 7 at size 12 and text 71 at
        // size 2 would give the same key. Colour is left out, since it is applied when the picture
        // is drawn and a recolour needs no new rendering.
        std::string key = tx->text + '\x1f' + std::to_string(size) + (tx->bold ? "b" : "r") +
                          std::to_string(tx->wrapWidth) + std::to_string(align);
        auto& entry = textCache_[&obj];
        // An entry without a picture is rendered again each frame, even with an unchanged key.
        if (entry.key != key || !entry.picture) {
            entry.key = key;
            SDL_Surface* s = fonts_.render(tx->text, size, tx->bold, tx->wrapWidth * textPixelScale_, align);
            entry.picture = s ? std::make_shared<Picture>(s) : nullptr;
        }
        entry.used = true;
        if (entry.picture) {
            Color c = multiply(tx->color, tint);
            c.a *= a;
            // Dividing undoes the rasterising scale and t.sx applies the object's own. A picture
            // 300 wide made at scale 2 for an object whose total scale is 1 is drawn 150 wide.
            float w = entry.picture->width() / textPixelScale_ * t.sx;
            float h = entry.picture->height() / textPixelScale_ * t.sy;
            // The key's hash goes into the signature because a new Picture can land at the address
            // of the one it replaced, and the pointer alone would then look unchanged.
            addPicture(obj, entry.picture, nullptr, x0, y0, x0 + w, y0 + h, c, clip,
                       std::hash<std::string>()(key));
        }
    }

    if (auto g = dynamic_cast<const Group*>(&obj)) {
        if (dynamic_cast<const ClipGroup*>(&obj)) {
            const Bounds& cur = clips_[clip];
            Bounds box{std::max(cur.xMin, std::min(x0, x1)), std::max(cur.yMin, std::min(y0, y1)),
                       std::min(cur.xMax, std::max(x0, x1)), std::min(cur.yMax, std::max(y0, y1))};
            if (box.empty()) return;
            // cur refers into clips_ and may dangle after this push, so the box is worked out
            // first. The new index goes into the by-value parameter, so siblings of this group
            // keep their own clip.
            clips_.push_back(box);
            clip = static_cast<int>(clips_.size()) - 1;
        }
        size_t first = items_.size();
        bool layer = g->cacheAsLayer && software_;
        // A depth rather than a flag, so that leaving an inner layer does not end the outer one.
        layerDepth_ += layer;
        for (const auto& child : g->children())
            collect(*child, t, a, tint, clip);
        layerDepth_ -= layer;
        // The children's items sit at the end of the list from first on, which lets makeLayer
        // replace them. A group with fewer than two items gains nothing from a layer and is left
        // as it is.
        if (layer && items_.size() - first > 1) makeLayer(*g, first, clip);
    }
}

// Needs at least one item from first on. The layer's box is the union of the items' boxes, and its
// pixels are painted again only when that box or the combined signature changes.
void Renderer::makeLayer(const Group& g, size_t first, int clip) {
    PixelBox box = items_[first].box;
    uint64_t sig = mix(static_cast<uint64_t>(ItemKind::Layer), items_.size() - first);
    for (size_t i = first; i < items_.size(); ++i) {
        const PixelBox& b = items_[i].box;
        box = {std::min(box.x0, b.x0), std::min(box.y0, b.y0), std::max(box.x1, b.x1),
               std::max(box.y1, b.y1)};
        // Each item's object and signature are mixed in list order, so swapping two children also
        // changes the result.
        sig = mix(mix(sig, reinterpret_cast<uintptr_t>(items_[i].obj)), items_[i].sig);
    }
    Layer& layer = layers_[&g];
    layer.frame = frame_;
    if (layer.spans.rowStart.empty() || layer.sig != sig || std::memcmp(&layer.box, &box, sizeof box) != 0) {
        int w = box.x1 - box.x0, h = box.y1 - box.y0;
        layer.box = box;
        layer.sig = sig;
        layer.spans = Spans{};
        layer.spans.width = w;
        layer.pixels.clear();
        // Painted with the canvas routines a band of rows at a time, the band's pixels standing in
        // for the canvas, and kept where they are not clear.
        constexpr int kBandRows = 32;
        // One band is reused for the whole layer. A box 100 wide and 70 high needs 3200 pixels
        // here and is painted in bands of 32, 32 and 6 rows.
        std::vector<uint32_t> band(static_cast<size_t>(w) * std::min(h, kBandRows));
        uint32_t* canvas = canvas_;
        int pitch = canvasPitch_;
        PixelBox origin = origin_, clipWas = clip_;
        // While canvas_ points at the band, the shape calls take their pixel routines and write
        // there. The saved canvas, pitch, origin and clip must all be put back afterwards, or
        // later painting would go to freed memory.
        canvas_ = band.data();
        canvasPitch_ = w;
        for (int y0 = box.y0; y0 < box.y1; y0 += kBandRows) {
            origin_ = {box.x0, y0, box.x1, std::min(y0 + kBandRows, box.y1)};
            // The band must be cleared each time, or rows of the previous band would show through.
            std::fill(band.begin(), band.end(), 0);
            for (size_t i = first; i < items_.size(); ++i) {
                // Each item keeps its own clip, narrowed to the band so that nothing is written
                // outside the buffer.
                clip_ = intersect(clipPixels(items_[i].clip), origin_);
                if (!isEmpty(intersect(items_[i].box, origin_))) paint(items_[i]);
            }
            for (int y = origin_.y0; y < origin_.y1; ++y)
                layer.spans.addRow(row(y) + box.x0, ~0u, layer.pixels);
        }
        layer.spans.finish();
        layer.pixels.shrink_to_fit();
        canvas_ = canvas;
        canvasPitch_ = pitch;
        origin_ = origin;
        clip_ = clipWas;
        ++stats.layersBuilt;
    }
    // Comes after painting, which still reads the items. The single layer item then takes their
    // place in the paint order.
    items_.resize(first);
    DrawItem item;
    item.obj = &g;
    item.kind = ItemKind::Layer;
    item.clip = clip;
    item.box = box;
    item.sig = sig;
    items_.push_back(std::move(item));
}

void Renderer::addPicture(const DisplayObject& obj, const std::shared_ptr<Picture>& pic,
                          const SheetFrame* frame, float x0, float y0, float x1, float y1, Color c, int clip,
                          uint64_t extra) {
    SDL_Color col = toSdl(c);
    // Tests the rounded colour, so an alpha too faint to reach 1 of 255 adds no item.
    if (col.a == 0) return;
    DrawItem item;
    item.obj = &obj;
    item.kind = ItemKind::Picture;
    item.x0 = x0, item.y0 = y0, item.x1 = x1, item.y1 = y1;
    item.fill = c;
    item.picture = pic;
    item.hasFrame = frame != nullptr;
    if (frame) item.frame = *frame;
    item.clip = clip;
    float left = std::min(x0, x1), top = std::min(y0, y1), w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
    SDL_Rect src;
    int px = 0, py = 0, pw = 0, ph = 0;
    // Gives the source and the whole pixels covered, which feed both the box and the signature, so
    // a shift that changes neither is no change.
    if (!placePicture(*pic, frame, left, top, w, h, src, px, py, pw, ph)) return;
    PixelBox cp = clipPixels(clip);
    if (software_) {
        item.box = intersect({px, py, px + pw, py + ph}, cp);
    } else {
        // The accelerated renderer filters across the edge pixel.
        item.box = intersect({px - 1, py - 1, px + pw + 1, py + ph + 1}, cp);
    }
    if (isEmpty(item.box)) return;
    // Packed as red, green, blue without alpha, so a fade alone does not ask for another shade.
    uint32_t tint = static_cast<uint32_t>(col.r) << 16 | static_cast<uint32_t>(col.g) << 8 | col.b;
    // Keeps the scaled picture of an object on screen though it is not redrawn this frame, and
    // its shade unless a cached layer holds it drawn. A picture that cannot be had is not drawn.
    bool drawable = !software_ ? pic->texture(sdl_) != nullptr
                    : drawnUncached(pw, ph)
                        ? pic->surface() != nullptr
                        : scaled_->keep(pic, src, pw, ph, frame_, layerDepth_ > 0 ? nullptr : &tint);
    if (!drawable) return;
    // The picture's address tells pictures apart, with its size, source rectangle, target pixels
    // and clip mixed in after it.
    uint64_t sig = mix(mix(static_cast<uint64_t>(ItemKind::Picture), reinterpret_cast<uintptr_t>(pic.get())),
                       static_cast<uint64_t>(pic->width()) << 32 | static_cast<uint32_t>(pic->height()));
    for (int v : {src.x, src.y, src.w, src.h, px, py, pw, ph, cp.x0, cp.y0, cp.x1, cp.y1})
        sig = mix(sig, static_cast<uint32_t>(v));
    item.sig = mix(mix(sig, colorBits(col)), extra);
    items_.push_back(std::move(item));
}

void Renderer::paint(const DrawItem& item) {
    switch (item.kind) {
    case ItemKind::Rect:
        // The stroke comes after the fill, since its inner half lies over the fill's edge.
        if (item.fill.a > 0) fillRect(item.x0, item.y0, item.x1, item.y1, item.fill);
        if (item.stroke.a > 0) strokeRect(item.x0, item.y0, item.x1, item.y1, item.wx, item.wy, item.stroke);
        break;
    case ItemKind::Circle: {
        float cx = (item.x0 + item.x1) / 2, cy = (item.y0 + item.y1) / 2;
        // Absolute values keep the radii positive when the object is flipped.
        float rx = std::fabs(item.x1 - item.x0) / 2, ry = std::fabs(item.y1 - item.y0) / 2;
        if (item.fill.a > 0) fillCircle(cx, cy, rx, ry, item.fill);
        if (item.stroke.a > 0) strokeCircle(cx, cy, rx, ry, item.wx, item.wy, item.stroke);
        break;
    }
    case ItemKind::Layer:
        // The item holds only the group; its pixels are looked up in layers_, where makeLayer
        // stored them this frame.
        if (auto it = layers_.find(static_cast<const Group*>(item.obj)); it != layers_.end())
            blitLayer(it->second);
        break;
    case ItemKind::Picture:
        blit(item.picture, item.hasFrame ? &item.frame : nullptr, item.x0, item.y0, item.x1, item.y1,
             item.fill);
        break;
    }
}

void Renderer::fillRect(float x0, float y0, float x1, float y1, const Color& c) {
    stats.drawCalls++;
    canvas_ ? fillRectPixels(x0, y0, x1, y1, c) : fillRectGpu(x0, y0, x1, y1, c);
}

void Renderer::strokeRect(float x0, float y0, float x1, float y1, float wx, float wy, const Color& c) {
    // The stroke straddles the edge, half inside and half outside, as in the usual 2D engines.
    float hx = wx / 2, hy = wy / 2;
    // The top and bottom strips take the corners and the sides run between them, so a translucent
    // stroke is not laid twice there. For a rectangle 50 high from y = 0 with a stroke of 4, the
    // top strip spans -2 to 2 and the sides 2 to 48.
    fillRect(x0 - hx, y0 - hy, x1 + hx, y0 + hy, c);
    fillRect(x0 - hx, y1 - hy, x1 + hx, y1 + hy, c);
    fillRect(x0 - hx, y0 + hy, x0 + hx, y1 - hy, c);
    fillRect(x1 - hx, y0 + hy, x1 + hx, y1 - hy, c);
}

void Renderer::fillCircle(float cx, float cy, float rx, float ry, const Color& c) {
    stats.drawCalls++;
    canvas_ ? fillCirclePixels(cx, cy, rx, ry, c) : fillCircleGpu(cx, cy, rx, ry, c);
}

void Renderer::strokeCircle(float cx, float cy, float rx, float ry, float wx, float wy, const Color& c) {
    stats.drawCalls++;
    canvas_ ? strokeCirclePixels(cx, cy, rx, ry, wx, wy, c) : strokeCircleGpu(cx, cy, rx, ry, wx, wy, c);
}

void Renderer::blit(const std::shared_ptr<Picture>& pic, const SheetFrame* frame, float x0, float y0,
                    float x1, float y1, const Color& c) {
    // The corners are put in order, so a negative scale moves the box but does not mirror the
    // picture.
    float left = std::min(x0, x1), top = std::min(y0, y1);
    float w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
    if (canvas_)
        blitPixels(pic, frame, left, top, w, h, c);
    else
        blitTexture(*pic, frame, left, top, w, h, c);
}

} // namespace engine
