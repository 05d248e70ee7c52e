#include "Runtime.h"

#include "InputRecording.h"
#include "Platform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace engine {

namespace {

constexpr float kTapDistance = 10;
constexpr double kTapTime = 500;

} // namespace

int Random::range(int lo, int hi) {
    if (hi < lo) std::swap(lo, hi);
    return std::uniform_int_distribution<int>(lo, hi)(gen_);
}

double Random::unit() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(gen_);
}

// Marks the runtime busy so scene changes asked for meanwhile wait for the next safe point.
class Runtime::Busy {
  public:
    explicit Busy(Runtime& rt) : rt_(rt) { rt_.busy_++; }
    ~Busy() { rt_.busy_--; }

  private:
    Runtime& rt_;
};

Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)), timers_(nowMs_), tweens_(nowMs_),
      files_(options_.documentsDir.empty() ? Files::defaultDocumentsDir() : options_.documentsDir,
             options_.resourceDir.empty() ? findResourceDir() : options_.resourceDir),
      pictures_(files_.resourceDir()) {
    if (options_.fps <= 0) options_.fps = 60;
    random_.setBase(options_.seed);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (options_.headless)
        SDL_Init(0);
    else if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "zandrix: cannot start video: %s (--headless runs without it)\n",
                     SDL_GetError());
        windowFailed_ = true;
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    fonts_ = std::make_unique<Fonts>();

    stage_ = std::make_shared<Group>();
    sceneLayer_ = stage_->add(std::make_shared<Group>());
    overlay_ = stage_->add(std::make_shared<Group>());
    scenes_ = std::make_unique<SceneManager>(*this, *sceneLayer_);

    if (options_.headless) {
        setupHeadless();
    } else if (!windowFailed_) {
        setupWindow();
    }
    if (!mixer_) mixer_ = std::make_unique<RecordingMixer>(nowMs_);
#ifdef __EMSCRIPTEN__
    http_ = makeFetchHttp();
#else
    http_ = makeCurlHttp();
#endif
    device_ = detectDevice(pixelW_, pixelH_);

    if (!options_.recordPath.empty()) {
        recordOut_.open(options_.recordPath, std::ios::trunc);
        if (!recordOut_) std::fprintf(stderr, "zandrix: cannot write %s\n", options_.recordPath.c_str());
    }
    if (!options_.replayPath.empty()) replayFailed_ = !loadReplay();
}

Runtime::~Runtime() {
    scenes_->clear();
    for (auto& hook : shutdownHooks_)
        hook();
    shutdownHooks_.clear();
    timers_.cancelAll();
    tweens_.cancelAll();
    overlay_->clear();
    sceneLayer_->clear();
    stage_->clear();
    listeners_.clear();
    http_.reset();
    mixer_.reset();
    renderer_.reset();
    // Pictures own textures of the renderer; they go before it.
    pictures_.clear();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (surface_) SDL_FreeSurface(surface_);
    if (window_) SDL_DestroyWindow(window_);
    fonts_.reset();
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}

// False where no GPU can be there at all, so start-up need not load OpenGL to find out.
static bool mayHaveGpu() {
#if defined(__linux__) && !defined(__ANDROID__)
    if (const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE"); soft && *soft && std::string(soft) != "0")
        return false;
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
    if (!info.name || std::string(info.name).rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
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
    resizeTarget(std::max(1, options_.windowWidth), std::max(1, options_.windowHeight));
}

void Runtime::resizeTarget(int w, int h) {
    pixelW_ = w;
    pixelH_ = h;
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
        if (sdlRenderer_ && choice == RendererChoice::Automatic && emulatedGl(sdlRenderer_)) {
            SDL_DestroyRenderer(sdlRenderer_);
            sdlRenderer_ = nullptr;
            choice = RendererChoice::Software;
        }
    }
    if (sdlRenderer_ || !useWindowSurface()) {
        if (!sdlRenderer_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!sdlRenderer_) {
            std::fprintf(stderr, "zandrix: cannot draw in the window: %s (--headless runs without one)\n",
                         SDL_GetError());
            windowFailed_ = true;
            return;
        }
        SDL_GetRendererOutputSize(sdlRenderer_, &pixelW_, &pixelH_);
        renderer_ = std::make_unique<Renderer>(sdlRenderer_, *fonts_);
    }
    // Making the renderer may hide and show the window again; that is no suspend of the game.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    fullscreen_ = options_.fullscreen;
    if (options_.audio) mixer_ = makeSdlMixer();
}

Bounds Runtime::contentArea() const {
    float w = static_cast<float>(pixelW_), h = static_cast<float>(pixelH_);
    if (w <= 0 || h <= 0) return {0, 0, w, h};
    // Beyond the phone shapes jewels would go flat or tall: keep the nearest shape, centred.
    float aspect = w / h;
    if (aspect > kWidestAspect) {
        float aw = h * kWidestAspect;
        return {(w - aw) / 2, 0, (w + aw) / 2, h};
    }
    if (aspect < kNarrowestAspect) {
        float ah = w / kNarrowestAspect;
        return {0, (h - ah) / 2, w, (h + ah) / 2};
    }
    return {0, 0, w, h};
}

Transform Runtime::viewTransform() const {
    Bounds a = contentArea();
    return {a.width() / kContentWidth, a.height() / kContentHeight, a.xMin, a.yMin};
}

std::optional<std::pair<float, float>> Runtime::contentPoint(float px, float py) const {
    if (!contentArea().contains(px, py)) return std::nullopt;
    Transform view = viewTransform();
    return std::pair{view.invertX(px), view.invertY(py)};
}

float Runtime::contentScaleX() const {
    float w = contentArea().width();
    return w > 0 ? kContentWidth / w : 1.f;
}
float Runtime::contentScaleY() const {
    float h = contentArea().height();
    return h > 0 ? kContentHeight / h : 1.f;
}

ListenerId Runtime::addListener(ListenerKind kind, std::optional<Owner> owner, AnyHandler fn) {
    Listener l{};
    l.id = nextListener_++;
    l.kind = kind;
    l.owner = std::move(owner);
    l.fn = std::move(fn);
    listeners_.push_back(std::move(l));
    return listeners_.back().id;
}

void Runtime::removeListener(ListenerId id) {
    for (auto& l : listeners_) {
        if (l.id == id) {
            l.removed = true;
            l.fn = nullptr; // let go of what it holds at once
        }
    }
    sweepListeners();
}

void Runtime::sweepListeners() {
    if (listenerDepth_ == 0)
        listeners_.erase(
            std::remove_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return l.removed; }),
            listeners_.end());
}

bool Runtime::hear(ListenerKind kind, void* event) {
    listenerDepth_++;
    // Only those present when delivery began: one added meanwhile waits for the next event.
    size_t count = listeners_.size();
    bool handled = false;
    // The first-heard key listeners, then the rest, each in the order they came.
    for (ListenerKind k : {kind == ListenerKind::Key ? ListenerKind::FirstKey : kind, kind}) {
        for (size_t i = 0; i < count && !handled; ++i) {
            Listener& l = listeners_[i];
            if (l.kind != k || l.removed) continue;
            if (l.owner && l.owner->isGone()) {
                removeListener(l.id);
                continue;
            }
            auto fn = l.fn; // a copy: the handler may remove itself
            handled = fn && fn(event);
        }
        if (k == kind) break;
    }
    listenerDepth_--;
    sweepListeners();
    return handled;
}

void Runtime::startTextInput() {
    textInput_ = true;
    if (window_) SDL_StartTextInput();
}

void Runtime::stopTextInput() {
    textInput_ = false;
    if (window_) SDL_StopTextInput();
}

double Runtime::wallClock() const {
    if (options_.headless) return static_cast<double>(options_.clockStart) + nowMs_ / 1000.0;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void Runtime::addSprite(Sprite* s) {
    sprites_.push_back(s);
}

void Runtime::removeSprite(Sprite* s) {
    std::erase(sprites_, s);
}

void Runtime::pushModal(const ObjectPtr& layer) {
    if (!layer) return;
    bool wasEmpty = modals_.empty();
    std::erase(modals_, layer);
    modals_.push_back(layer);
    cancelFocusedTouches();
    if (wasEmpty && onModalChange) onModalChange(true);
}

void Runtime::popModal(const DisplayObject* layer) {
    auto it =
        std::find_if(modals_.begin(), modals_.end(), [&](const ObjectPtr& m) { return m.get() == layer; });
    if (it == modals_.end()) return;
    modals_.erase(it);
    if (modals_.empty() && onModalChange) onModalChange(false);
}

void Runtime::clearModals() {
    if (modals_.empty()) return;
    modals_.clear();
    if (onModalChange) onModalChange(false);
}

void Runtime::cancelFocusedTouches() {
    auto held = std::move(focus_);
    focus_.clear();
    for (auto& [id, weak] : held) {
        focus_[id] = {}; // the rest of a cancelled touch goes to nobody
        auto holder = weak.lock();
        if (!holder || holder->isRemoved() || !holder->touch) continue;
        sendCancel(*holder, id);
    }
}

void Runtime::sendCancel(DisplayObject& holder, int touchId) {
    TouchEvent e;
    e.phase = Phase::Cancelled;
    e.id = touchId;
    auto it = touches_.find(touchId);
    if (it != touches_.end()) {
        e.x = it->second.x;
        e.y = it->second.y;
        e.xStart = it->second.xStart;
        e.yStart = it->second.yStart;
    }
    e.time = nowMs_;
    e.target = &holder;
    auto keep = holder.shared_from_this();
    auto fn = holder.touch;
    if (fn) fn(e);
}

void Runtime::setFocus(DisplayObject* object, int touchId) {
    DisplayObject* old = focusOf(touchId);
    focus_[touchId] = {};
    // Only a hand-over cancels; the old holder hears it while nobody holds the touch, so its own
    // letting go on that cancel is harmless.
    if (object && old && old != object && old->touch) sendCancel(*old, touchId);
    if (object) focus_[touchId] = object->weak_from_this();
}

DisplayObject* Runtime::focusOf(int touchId) const {
    auto it = focus_.find(touchId);
    if (it == focus_.end()) return nullptr;
    auto p = it->second.lock();
    return p && !p->isRemoved() ? p.get() : nullptr;
}

void Runtime::injectTouch(Phase phase, float x, float y, int id) {
    InputRecord r;
    r.type = RecordType::Touch;
    r.phase = phase;
    r.id = id;
    r.x = x;
    r.y = y;
    injected_.push_back(r);
}

void Runtime::injectKey(const std::string& key, KeyPhase phase) {
    InputRecord r;
    r.type = RecordType::Key;
    r.key = key;
    r.keyPhase = phase;
    injected_.push_back(r);
}

void Runtime::injectSystem(SystemEventType type) {
    InputRecord r;
    r.type = RecordType::System;
    r.key = systemName(type);
    injected_.push_back(r);
}

void Runtime::injectWheel(float x, float y, float dy) {
    InputRecord r;
    r.type = RecordType::Wheel;
    r.x = x;
    r.y = y;
    r.dy = dy;
    injected_.push_back(r);
}

void Runtime::injectText(const std::string& utf8) {
    InputRecord r;
    r.type = RecordType::Text;
    r.key = utf8;
    injected_.push_back(r);
}

void Runtime::tapAt(float x, float y, int id) {
    injectTouch(Phase::Began, x, y, id);
    step();
    injectTouch(Phase::Ended, x, y, id);
    step();
}

void Runtime::setFullscreen(bool on) {
    if (!window_ || SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
    fullscreen_ = on;
    updatePixelSize();
}

void Runtime::updatePixelSize() {
    if (windowSurface_)
        useWindowSurface();
    else if (sdlRenderer_)
        SDL_GetRendererOutputSize(sdlRenderer_, &pixelW_, &pixelH_);
}

void Runtime::setSuspended(bool on) {
    if (suspended_ == on) return;
    suspended_ = on;
    InputRecord r;
    r.type = RecordType::System;
    r.key = on ? "suspend" : "resume";
    deliver(r);
}

void Runtime::deliver(const InputRecord& in) {
    InputRecord r = in;
    r.frame = frame_;
    record(r);
    Busy busy(*this);
    if (r.type == RecordType::Touch) {
        TouchEvent e;
        e.phase = r.phase;
        e.id = r.id;
        e.x = r.x;
        e.y = r.y;
        e.time = nowMs_;
        dispatchTouch(e);
    } else if (r.type == RecordType::Key) {
        KeyEvent e{r.key, r.keyPhase};
        hear(ListenerKind::Key, &e);
    } else if (r.type == RecordType::System) {
        SystemEvent e{systemFromName(r.key)};
        hear(ListenerKind::System, &e);
    } else if (r.type == RecordType::Wheel) {
        WheelEvent e{r.x, r.y, r.dy};
        hear(ListenerKind::Wheel, &e);
    } else if (r.type == RecordType::Text) {
        TextEvent e{r.key};
        hear(ListenerKind::Text, &e);
    }
}

void Runtime::dispatchTouch(TouchEvent& e) {
    TouchTrack& track = touches_[e.id];
    if (e.phase == Phase::Began) track = {e.x, e.y, e.x, e.y, nowMs_, false};
    track.x = e.x;
    track.y = e.y;
    e.xStart = track.xStart;
    e.yStart = track.yStart;
    if (std::fabs(e.x - track.xStart) > kTapDistance || std::fabs(e.y - track.yStart) > kTapDistance)
        track.moved = true;
    bool ending = e.phase == Phase::Ended || e.phase == Phase::Cancelled;
    bool isTap = e.phase == Phase::Ended && !track.moved && nowMs_ - track.startTime <= kTapTime;

    bool handled = false;
    if (e.phase == Phase::Began) focus_.erase(e.id);
    auto claim = focus_.find(e.id);
    if (claim != focus_.end()) {
        // A claimed touch goes to its holder alone; one let go, or whose holder went, to nobody.
        auto holder = claim->second.lock();
        if (holder && !holder->isRemoved() && holder->touch) {
            e.target = holder.get();
            auto fn = holder->touch;
            fn(e);
        }
        handled = true;
    } else {
        std::vector<std::shared_ptr<DisplayObject>> hits;
        for (DisplayObject* o : hitTest(e.x, e.y))
            if (o->touch) hits.push_back(o->shared_from_this());
        for (auto& o : hits) {
            if (o->isRemoved()) continue;
            e.target = o.get();
            auto fn = o->touch;
            if (fn && fn(e)) {
                handled = true;
                // The object that takes a touch at its start keeps it to its end, unless its
                // handler already handed it on.
                if (e.phase == Phase::Began && !focus_.count(e.id)) focus_[e.id] = o;
                break;
            }
        }
    }
    if (!handled) {
        e.target = nullptr;
        hear(ListenerKind::Touch, &e);
    }
    if (ending) {
        // Whatever the holder did, its focus goes with the touch.
        focus_.erase(e.id);
        touches_.erase(e.id);
        if (isTap) dispatchTap(TapEvent{e.x, e.y, nullptr});
    }
}

void Runtime::dispatchTap(const TapEvent& base) {
    std::vector<std::shared_ptr<DisplayObject>> hits;
    for (DisplayObject* o : hitTest(base.x, base.y))
        if (o->tap) hits.push_back(o->shared_from_this());
    for (auto& o : hits) {
        if (o->isRemoved()) continue;
        TapEvent e = base;
        e.target = o.get();
        auto fn = o->tap;
        if (fn && fn(e)) return;
    }
    TapEvent e = base;
    hear(ListenerKind::Tap, &e);
}

void Runtime::safePoint() {
    scenes_->runPending();
    if (std::erase_if(modals_, [](const ObjectPtr& m) { return m->isRemoved(); }) > 0 && modals_.empty() &&
        onModalChange)
        onModalChange(false);
}

bool Runtime::step() {
    frame_++;
    nowMs_ = static_cast<double>(frame_) * 1000.0 / options_.fps;

    pollPlatform();
    while (replayPos_ < replay_.size() && replay_[replayPos_].frame <= frame_)
        deliver(replay_[replayPos_++]);
    auto injected = std::move(injected_);
    injected_.clear();
    for (const auto& in : injected)
        deliver(in);
    safePoint();

    {
        Busy busy(*this);
        timers_.fireDue();
    }
    safePoint();

    {
        Busy busy(*this);
        tweens_.step();
        std::vector<std::shared_ptr<DisplayObject>> live;
        for (Sprite* s : sprites_)
            if (s->isPlaying() && !s->isRemoved()) live.push_back(s->shared_from_this());
        for (auto& s : live)
            static_cast<Sprite*>(s.get())->advance(nowMs_);
    }
    safePoint();

    {
        Busy busy(*this);
        hear(ListenerKind::Frame, nullptr);
    }
    safePoint();

    {
        Busy busy(*this);
        http_->poll();
        mixer_->deliverNotices();
    }
    safePoint();

#ifdef __EMSCRIPTEN__
    // In the browser the page draws once per animation frame, however many steps that frame ran.
    if (!window_ && options_.render) renderFrame();
#else
    if (window_ || options_.render) renderFrame();
#endif
    if (!firstFrameDone_) {
        firstFrameDone_ = true;
        if (onFirstFrame) onFirstFrame();
    }
    return !quitRequested_;
}

void Runtime::run(int64_t frames) {
    for (int64_t i = 0; i < frames; ++i)
        if (!step()) break;
}

void Runtime::advance(double ms) {
    double target = nowMs_ + ms - 1e-6;
    while (nowMs_ < target)
        if (!step()) break;
}

void Runtime::renderFrame() {
    if (!renderer_) return;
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
    if (changed.empty()) return;
    std::vector<SDL_Rect> rects;
    rects.reserve(changed.size());
    for (const auto& r : changed)
        rects.push_back({r.x, r.y, r.w, r.h});
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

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

void Runtime::runWindowed(int64_t frames) {
    using clock = std::chrono::steady_clock;
    auto frameTime =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double, std::milli>(frameMs()));
    auto next = clock::now();
    for (int64_t stepped = 0; frames < 0 || stepped < frames; ++stepped) {
        if (!step()) break;
        if (suspended_) {
            SDL_Event ev;
            while (suspended_ && !quitRequested_) {
                if (!SDL_WaitEvent(&ev)) {
                    setSuspended(false); // nothing left to wait on: better awake than stuck
                    break;
                }
                translate(ev);
            }
            if (quitRequested_) break;
            next = clock::now();
            continue;
        }
        next += frameTime;
        auto now = clock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else if (now - next > frameTime * 5) {
            next = now; // after a stall, do not race to catch up
        }
    }
}

} // namespace engine
