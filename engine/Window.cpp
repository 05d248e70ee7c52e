// The drawing target: the window or the off-screen surface, the renderer chosen for it, and the
// content area it shows.
#include "Runtime.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace engine {

// False where no GPU can be there at all, so start-up need not load OpenGL to find out.
static bool mayHaveGpu() {
#if defined(__linux__) && !defined(__ANDROID__)
    // Unset, empty or "0" all mean that software OpenGL was not asked for.
    if (const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE"); soft && *soft && std::string(soft) != "0")
        return false;
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    return std::filesystem::exists("/dev/dri", ec) || std::filesystem::exists("/dev/nvidiactl", ec);
#else
    return true;
#endif
}

// An OpenGL renderer whose OpenGL is a software emulation, slower than drawing ourselves.
static bool emulatedGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    // Matches names that begin with "opengl", so "opengles2" counts too. Other backends have no
    // OpenGL to question and pass as real.
    if (!info.name || std::string(info.name).rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    // Looked up through SDL, which spares linking OpenGL. The answer depends on the context that
    // the renderer just made.
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name) return false;
    std::string lower(reinterpret_cast<const char*>(name));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (lower.find(soft) != std::string::npos) return true;
    return false;
}

void Runtime::setupHeadless() {
    // At least one pixel each way, so that zero or negative options still give a surface.
    resizeTarget(std::max(1, options_.windowWidth), std::max(1, options_.windowHeight));
}

void Runtime::resizeTarget(int w, int h) {
    pixelW_ = w;
    pixelH_ = h;
    // A window brings its own pixels, so only the size is noted. The rest rebuilds the off-screen
    // target, taking it down in reverse order of making: our renderer, SDL's renderer, then the
    // surface both draw into.
    if (window_) return;
    renderer_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (surface_) SDL_FreeSurface(surface_);
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    sdlRenderer_ = surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr;
    if (!sdlRenderer_)
        std::fprintf(stderr, "zandrix: cannot make an off-screen surface: %s\n", SDL_GetError());
    // Given the surface, the renderer draws straight into it instead of through a texture.
    if (sdlRenderer_) renderer_ = std::make_unique<Renderer>(sdlRenderer_, *fonts_, surface_);
}

// Draws by software straight into the window's pixels. It also runs again after a size change,
// since SDL then invalidates the old surface. On failure windowSurface_ stays null, which sends
// the caller to another renderer. SDL owns the surface, so it is not freed here.
bool Runtime::useWindowSurface() {
    renderer_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    sdlRenderer_ = nullptr;
    windowSurface_ = nullptr;
    // The window's own pixels, not a texture of an OpenGL renderer standing in for them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s) return false;
    sdlRenderer_ = SDL_CreateSoftwareRenderer(s);
    if (!sdlRenderer_) return false;
    windowSurface_ = s;
    pixelW_ = s->w;
    pixelH_ = s->h;
    renderer_ = std::make_unique<Renderer>(sdlRenderer_, *fonts_, s);
    return true;
}

// Tries the drawing paths in order: an accelerated renderer, the window's own surface, then SDL's
// software renderer. If the window or the last path fails, windowFailed_ is set and no renderer
// exists, so renderFrame does nothing.
void Runtime::setupWindow() {
    int w = options_.windowWidth, h = options_.windowHeight;
    SDL_DisplayMode desktop;
    // Opened at the screen's size, a fullscreen window needs no resize before its first frame.
    if (options_.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        w = desktop.w;
        h = desktop.h;
    }
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window_) {
        std::fprintf(stderr, "zandrix: cannot open a window: %s (--headless runs without one)\n",
                     SDL_GetError());
        windowFailed_ = true;
        return;
    }
    // Phones keep the screen on during play; the desktop does the same while the window is open.
    SDL_DisableScreenSaver();
    RendererChoice choice = options_.renderer;
    if (choice == RendererChoice::Automatic && !mayHaveGpu()) choice = RendererChoice::Software;
    if (choice != RendererChoice::Software) {
        sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        // Only the automatic choice rejects emulated OpenGL; a renderer asked for explicitly is
        // kept.
        if (sdlRenderer_ && choice == RendererChoice::Automatic && emulatedGl(sdlRenderer_)) {
            SDL_DestroyRenderer(sdlRenderer_);
            sdlRenderer_ = nullptr;
            choice = RendererChoice::Software;
        }
    }
    // The window surface is tried only when no renderer was made. If it works, this block is
    // skipped, because useWindowSurface has already set the size and the renderer.
    if (sdlRenderer_ || !useWindowSurface()) {
        if (!sdlRenderer_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!sdlRenderer_) {
            std::fprintf(stderr, "zandrix: cannot draw in the window: %s (--headless runs without one)\n",
                         SDL_GetError());
            windowFailed_ = true;
            return;
        }
        // Asked in pixels, since on a high-density screen the output is larger than the window's
        // nominal size.
        SDL_GetRendererOutputSize(sdlRenderer_, &pixelW_, &pixelH_);
        renderer_ = std::make_unique<Renderer>(sdlRenderer_, *fonts_);
    }
    // Making the renderer may hide and show the window again; that is no suspend of the game.
    SDL_PumpEvents();
    // Pumping comes first: only events already in the queue can be flushed.
    SDL_FlushEvent(SDL_WINDOWEVENT);
    fullscreen_ = options_.fullscreen;
    if (options_.audio) mixer_ = makeSdlMixer();
}

Bounds Runtime::contentArea() const {
    float w = static_cast<float>(pixelW_), h = static_cast<float>(pixelH_);
    if (w <= 0 || h <= 0) return {0, 0, w, h};
    // Beyond the phone shapes jewels would go flat or tall: keep the nearest shape, centred.
    float aspect = w / h;
    // Too wide: bars at the left and right. If the limit were 2, a 3000 by 1000 target would give
    // a width of 2000, from x = 500 to 2500.
    if (aspect > kWidestAspect) {
        float aw = h * kWidestAspect;
        return {(w - aw) / 2, 0, (w + aw) / 2, h};
    }
    // Too narrow: bars above and below. If the limit were 0.5, a 400 by 1000 target would give a
    // height of 800, from y = 100 to 900.
    if (aspect < kNarrowestAspect) {
        float ah = w / kNarrowestAspect;
        return {0, (h - ah) / 2, w, (h + ah) / 2};
    }
    return {0, 0, w, h};
}

// Content units to target pixels: each axis has its own scale, then the corner of the content area
// is added, which skips the bars.
Transform Runtime::viewTransform() const {
    Bounds a = contentArea();
    return {a.width() / kContentWidth, a.height() / kContentHeight, a.xMin, a.yMin};
}

// The way back, from pixels to content units. A point on the bars has no content position and
// gives nothing.
std::optional<std::pair<float, float>> Runtime::contentPoint(float px, float py) const {
    if (!contentArea().contains(px, py)) return std::nullopt;
    Transform view = viewTransform();
    return std::pair{view.invertX(px), view.invertY(py)};
}

// Content units per pixel, the inverse of the view's scale; 1 for an empty area, to avoid dividing
// by zero.
float Runtime::contentScaleX() const {
    float w = contentArea().width();
    return w > 0 ? kContentWidth / w : 1.f;
}

float Runtime::contentScaleY() const {
    float h = contentArea().height();
    return h > 0 ? kContentHeight / h : 1.f;
}

void Runtime::setFullscreen(bool on) {
    // The flag changes only once SDL has agreed, so it keeps matching the window.
    if (!window_ || SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
    fullscreen_ = on;
    updatePixelSize();
}

// A window surface must be fetched anew and its renderer rebuilt; an ordinary renderer survives
// and only its size is read again.
void Runtime::updatePixelSize() {
    if (windowSurface_)
        useWindowSurface();
    else if (sdlRenderer_)
        SDL_GetRendererOutputSize(sdlRenderer_, &pixelW_, &pixelH_);
}

void Runtime::renderFrame() {
    if (!renderer_) return;
    // Drawing comes before presenting, because present() asks the renderer which areas changed.
    renderer_->draw(*stage_, viewTransform(), pixelW_, pixelH_, contentArea());
    present();
}

void Runtime::present() {
    if (!window_) return;
    if (!windowSurface_) {
        SDL_RenderPresent(sdlRenderer_);
        return;
    }
    const auto& changed = renderer_->changed();
    // The window still shows the previous frame, so without changes there is nothing to copy.
    if (changed.empty()) return;
    std::vector<SDL_Rect> rects;
    rects.reserve(changed.size());
    for (const auto& r : changed)
        rects.push_back({r.x, r.y, r.w, r.h});
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

// One ARGB value per pixel, row by row without padding, hence the pitch of four bytes times the
// width. Empty when there is no target or the read fails.
std::vector<uint32_t> Runtime::framePixels() {
    std::vector<uint32_t> out;
    if (!sdlRenderer_ || pixelW_ <= 0 || pixelH_ <= 0) return out;
    out.resize(static_cast<size_t>(pixelW_) * pixelH_);
    if (SDL_RenderReadPixels(sdlRenderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), pixelW_ * 4) != 0)
        out.clear();
    return out;
}

bool Runtime::screenshot(const std::string& path) {
    if (!renderer_) return false;
    renderer_->draw(*stage_, viewTransform(), pixelW_, pixelH_, contentArea());
    // Off screen, the surface already is the picture and stays the runtime's. With a window, a
    // temporary copy is made, and `own` marks it to be freed.
    SDL_Surface* shot = surface_;
    bool own = false;
    if (window_) {
        shot = SDL_CreateRGBSurfaceWithFormat(0, pixelW_, pixelH_, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!shot) return false;
        own = true;
        SDL_RenderReadPixels(sdlRenderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch);
    }
    bool ok = IMG_SavePNG(shot, path.c_str()) == 0;
    if (!ok) std::fprintf(stderr, "zandrix: cannot write %s: %s\n", path.c_str(), IMG_GetError());
    if (own) SDL_FreeSurface(shot);
    return ok;
}

} // namespace engine
