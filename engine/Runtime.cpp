#include "Runtime.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace engine {

namespace {

enum ListenerKind { kFrame, kKey, kSystem, kTouch, kWheel, kTap, kText };

std::string executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path().string();
    char* base = SDL_GetBasePath();
    std::string dir = base ? base : ".";
    SDL_free(base);
    return dir;
}

// The directory that holds images/, bitfont/ and audio/: beside the executable, else the install prefix.
std::string findResourceDir() {
    std::string exe = executableDir();
    for (const std::string& d : {exe, exe + "/../share/zandrix", std::string("/usr/share/zandrix")}) {
        if (std::filesystem::exists(d + "/images") || std::filesystem::exists(d + "/bitfont")) return d;
    }
    return exe;
}

std::string readTrimmed(const char* path) {
    auto s = Files::readFile(path);
    if (!s) return {};
    std::string v = *s;
    while (!v.empty() && (v.back() == '\n' || v.back() == ' '))
        v.pop_back();
    return v;
}

DeviceInfo detectDevice(int w, int h) {
    DeviceInfo d;
    d.platformName = SDL_GetPlatform();
    d.model = readTrimmed("/sys/devices/virtual/dmi/id/product_name");
    if (d.model.empty()) d.model = "Desktop";
    // An id that stays the same on this machine but does not reveal the machine id itself.
    std::string machine = readTrimmed("/etc/machine-id");
    d.deviceId = machine.empty() ? "" : std::to_string(std::hash<std::string>{}("zandrix:" + machine));
    d.pixelWidth = w;
    d.pixelHeight = h;
    return d;
}

std::string keyName(SDL_Keycode k) {
    switch (k) {
    case SDLK_AC_BACK:
        return "back";
    case SDLK_BACKSPACE:
        return "backspace";
    case SDLK_ESCAPE:
        return "escape";
    case SDLK_LEFT:
        return "left";
    case SDLK_RIGHT:
        return "right";
    case SDLK_UP:
        return "up";
    case SDLK_DOWN:
        return "down";
    case SDLK_SPACE:
        return "space";
    case SDLK_RETURN:
        return "enter";
    default:
        break;
    }
    if (k >= SDLK_a && k <= SDLK_z) return std::string(1, static_cast<char>('a' + (k - SDLK_a)));
    if (k >= SDLK_0 && k <= SDLK_9) return std::string(1, static_cast<char>('0' + (k - SDLK_0)));
    return SDL_GetKeyName(k);
}

Phase phaseFromName(const std::string& s) {
    if (s == "moved") return Phase::Moved;
    if (s == "ended") return Phase::Ended;
    if (s == "cancelled") return Phase::Cancelled;
    return Phase::Began;
}

const char* systemName(SystemEventType t) {
    switch (t) {
    case SystemEventType::ApplicationStart:
        return "start";
    case SystemEventType::ApplicationExit:
        return "exit";
    case SystemEventType::ApplicationSuspend:
        return "suspend";
    case SystemEventType::ApplicationResume:
        return "resume";
    }
    return "start";
}

SystemEventType systemFromName(const std::string& s) {
    if (s == "exit") return SystemEventType::ApplicationExit;
    if (s == "suspend") return SystemEventType::ApplicationSuspend;
    if (s == "resume") return SystemEventType::ApplicationResume;
    return SystemEventType::ApplicationStart;
}

const char* recordTypeName(RecordType t) {
    switch (t) {
    case RecordType::Touch:
        return "touch";
    case RecordType::Key:
        return "key";
    case RecordType::Wheel:
        return "wheel";
    case RecordType::System:
        return "system";
    case RecordType::Text:
        return "text";
    case RecordType::None:
        break;
    }
    return "";
}

RecordType recordTypeFromName(const std::string& s) {
    for (auto t :
         {RecordType::Touch, RecordType::Key, RecordType::Wheel, RecordType::System, RecordType::Text})
        if (s == recordTypeName(t)) return t;
    return RecordType::None;
}

// Members of a replay line: an absent one takes its default; one of the wrong type, or out of the
// range of the field it fills, makes the whole line unusable.
bool replayText(const nlohmann::json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool replayCoordinate(const nlohmann::json& j, const char* key, float& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number()) return false;
    double v = it->get<double>();
    if (!std::isfinite(v) || std::fabs(v) > 1e7) return false;
    out = static_cast<float>(v);
    return true;
}

std::optional<InputRecord> replayRecord(const nlohmann::json& j) {
    InputRecord r;
    auto frame = j.find("frame");
    if (frame == j.end() || !frame->is_number_integer()) return std::nullopt;
    if (frame->is_number_unsigned() && frame->get<uint64_t>() > uint64_t{INT64_MAX}) return std::nullopt;
    r.frame = frame->get<int64_t>();
    r.id = 1;
    if (auto id = j.find("id"); id != j.end()) {
        if (!id->is_number_integer() || (id->is_number_unsigned() && id->get<uint64_t>() > uint64_t{INT_MAX}))
            return std::nullopt;
        int64_t v = id->get<int64_t>();
        if (v < INT_MIN || v > INT_MAX) return std::nullopt;
        r.id = static_cast<int>(v);
    }
    std::string type, phase, key, event, text;
    if (!replayText(j, "type", type) || !replayCoordinate(j, "x", r.x) || !replayCoordinate(j, "y", r.y) ||
        !replayCoordinate(j, "dy", r.dy) || !replayText(j, "phase", phase) || !replayText(j, "key", key) ||
        !replayText(j, "event", event) || !replayText(j, "text", text))
        return std::nullopt;
    r.type = recordTypeFromName(type);
    if (r.type == RecordType::Touch) r.phase = phaseFromName(phase.empty() ? "began" : phase);
    if (r.type == RecordType::Key) {
        r.key = key;
        r.keyPhase = phase == "up" ? KeyPhase::Up : KeyPhase::Down;
    }
    if (r.type == RecordType::System) r.key = event;
    if (r.type == RecordType::Text) r.key = text;
    return r;
}

constexpr float kTapDistance = 10;
constexpr double kTapTime = 500;

} // namespace

const char* phaseName(Phase p) {
    switch (p) {
    case Phase::Began:
        return "began";
    case Phase::Moved:
        return "moved";
    case Phase::Ended:
        return "ended";
    case Phase::Cancelled:
        return "cancelled";
    }
    return "began";
}

const char* keyPhaseName(KeyPhase p) {
    return p == KeyPhase::Up ? "up" : "down";
}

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
    else if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        std::fprintf(stderr, "zandrix: cannot start video: %s\n", SDL_GetError());
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
    fonts_ = std::make_unique<Fonts>();

    stage_ = std::make_shared<Group>();
    sceneLayer_ = stage_->add(std::make_shared<Group>());
    overlay_ = stage_->add(std::make_shared<Group>());
    scenes_ = std::make_unique<SceneManager>(*this, *sceneLayer_);

    if (options_.headless) {
        setupHeadless();
    } else {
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
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options_.windowWidth, options_.windowHeight,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        std::fprintf(stderr, "zandrix: cannot open a window (%s); running without one\n", SDL_GetError());
        options_.headless = true;
        setupHeadless();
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
    if (!sdlRenderer_ && useWindowSurface()) {
        if (options_.audio) mixer_ = makeSdlMixer();
        return;
    }
    if (!sdlRenderer_) sdlRenderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!sdlRenderer_) {
        std::fprintf(stderr, "zandrix: cannot make a renderer: %s\n", SDL_GetError());
        return;
    }
    SDL_GetRendererOutputSize(sdlRenderer_, &pixelW_, &pixelH_);
    renderer_ = std::make_unique<Renderer>(sdlRenderer_, *fonts_);
    if (options_.audio) mixer_ = makeSdlMixer();
}

Transform Runtime::viewTransform() const {
    // Stretched to fill, each axis on its own, which also centres it.
    return {pixelW_ / kContentWidth, pixelH_ / kContentHeight, 0, 0};
}

float Runtime::contentScaleX() const {
    return pixelW_ > 0 ? kContentWidth / pixelW_ : 1.f;
}
float Runtime::contentScaleY() const {
    return pixelH_ > 0 ? kContentHeight / pixelH_ : 1.f;
}

ListenerId Runtime::addListener(Listener l) {
    l.id = nextListener_++;
    listeners_.push_back(std::move(l));
    return listeners_.back().id;
}

ListenerId Runtime::addFrameListener(std::function<void()> fn) {
    Listener l{};
    l.kind = kFrame;
    l.frame = std::move(fn);
    return addListener(std::move(l));
}

ListenerId Runtime::addKeyListener(std::function<bool(const KeyEvent&)> fn) {
    Listener l{};
    l.kind = kKey;
    l.key = std::move(fn);
    return addListener(std::move(l));
}

ListenerId Runtime::addSystemListener(std::function<bool(const SystemEvent&)> fn) {
    Listener l{};
    l.kind = kSystem;
    l.system = std::move(fn);
    return addListener(std::move(l));
}

ListenerId Runtime::addTouchListener(std::function<bool(TouchEvent&)> fn) {
    Listener l{};
    l.kind = kTouch;
    l.touch = std::move(fn);
    return addListener(std::move(l));
}

ListenerId Runtime::addWheelListener(std::function<bool(const WheelEvent&)> fn) {
    Listener l{};
    l.kind = kWheel;
    l.wheel = std::move(fn);
    return addListener(std::move(l));
}

void Runtime::removeListener(ListenerId id) {
    for (auto& l : listeners_) {
        if (l.id == id) {
            l.removed = true;
            l.frame = nullptr;
            l.key = nullptr;
            l.system = nullptr;
            l.touch = nullptr;
            l.wheel = nullptr;
            l.tapFn = nullptr;
            l.text = nullptr;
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

void Runtime::eachListener(int kind, const std::function<bool(Listener&)>& fn) {
    listenerDepth_++;
    // Only those present when delivery began: one added meanwhile waits for the next event.
    size_t count = listeners_.size();
    for (size_t i = 0; i < count; ++i) {
        if (listeners_[i].kind != kind || listeners_[i].removed) continue;
        if (listeners_[i].owned && isGone(listeners_[i].owner)) {
            removeListener(listeners_[i].id);
            continue;
        }
        if (fn(listeners_[i])) break;
    }
    listenerDepth_--;
    sweepListeners();
}

ListenerId Runtime::addFrameListener(const Owner& owner, std::function<void()> fn) {
    Listener l{};
    l.kind = kFrame;
    l.frame = std::move(fn);
    l.owned = true;
    l.owner = owner;
    return addListener(std::move(l));
}

ListenerId Runtime::addTapListener(std::function<bool(const TapEvent&)> fn) {
    Listener l{};
    l.kind = kTap;
    l.tapFn = std::move(fn);
    return addListener(std::move(l));
}

ListenerId Runtime::addTextListener(std::function<bool(const TextEvent&)> fn) {
    Listener l{};
    l.kind = kText;
    l.text = std::move(fn);
    return addListener(std::move(l));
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
    focus_.erase(touchId);
    // Only a hand-over cancels; the old holder hears it while nobody holds the focus, so its own
    // release on that cancel is harmless.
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

void Runtime::record(const InputRecord& in) {
    if (!recordOut_) return;
    nlohmann::ordered_json j{{"frame", in.frame}, {"type", recordTypeName(in.type)}};
    if (in.type == RecordType::Touch) {
        j["phase"] = phaseName(in.phase);
        j["id"] = in.id;
        j["x"] = in.x;
        j["y"] = in.y;
    } else if (in.type == RecordType::Key) {
        j["key"] = in.key;
        j["phase"] = keyPhaseName(in.keyPhase);
    } else if (in.type == RecordType::Wheel) {
        j["x"] = in.x;
        j["y"] = in.y;
        j["dy"] = in.dy;
    } else if (in.type == RecordType::System) {
        j["event"] = in.key;
    } else if (in.type == RecordType::Text) {
        j["text"] = in.key;
    }
    // Pasted text may hold bytes that are not UTF-8; they are written as U+FFFD, never thrown on.
    recordOut_ << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    recordOut_.flush();
}

bool Runtime::loadReplay() {
    // Far beyond any session, but it keeps a wrong file from filling the memory.
    constexpr size_t kMaxReplayBytes = size_t{256} << 20;
    const char* path = options_.replayPath.c_str();
    auto file = Files::readRegularFile(options_.replayPath, kMaxReplayBytes);
    if (file.status != Files::ReadStatus::Ok) {
        std::fprintf(stderr, "zandrix: cannot read replay %s: %s\n", path, file.error.c_str());
        return false;
    }
    const std::string& text = file.text;
    size_t lineNo = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        lineNo++;
        if (line.find_first_not_of(" \t\r") == std::string::npos ||
            line[line.find_first_not_of(" \t")] == '#')
            continue;
        auto j = nlohmann::json::parse(line, nullptr, false);
        std::optional<InputRecord> r;
        if (!j.is_discarded() && j.is_object()) r = replayRecord(j);
        if (!r) {
            std::fprintf(stderr, "zandrix: %s:%zu: not a replay line, skipped\n", path, lineNo);
            continue;
        }
        replay_.push_back(*r);
    }
    if (replay_.empty()) {
        std::fprintf(stderr, "zandrix: replay %s holds no usable line\n", path);
        return false;
    }
    std::stable_sort(replay_.begin(), replay_.end(),
                     [](const InputRecord& a, const InputRecord& b) { return a.frame < b.frame; });
    return true;
}

void Runtime::pollPlatform() {
    if (!window_) return;
    SDL_Event ev;
    Transform view = viewTransform();
    int winW = 1, winH = 1;
    SDL_GetWindowSize(window_, &winW, &winH);
    // Mouse positions come in window points, which differ from pixels on high-density screens.
    float px = static_cast<float>(pixelW_) / std::max(winW, 1),
          py = static_cast<float>(pixelH_) / std::max(winH, 1);
    auto toContentX = [&](float wx) { return view.invertX(wx * px); };
    auto toContentY = [&](float wy) { return view.invertY(wy * py); };
    while (SDL_PollEvent(&ev)) {
        InputRecord r;
        r.frame = frame_;
        switch (ev.type) {
        case SDL_QUIT:
            r.type = RecordType::System;
            r.key = "exit";
            deliver(r);
            quitRequested_ = true;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            r.type = RecordType::System;
            r.key = "suspend";
            deliver(r);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            r.type = RecordType::System;
            r.key = "resume";
            deliver(r);
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && windowSurface_)
                useWindowSurface();
            else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && sdlRenderer_)
                SDL_GetRendererOutputSize(sdlRenderer_, &pixelW_, &pixelH_);
            else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED && renderer_)
                renderer_->invalidate();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button != SDL_BUTTON_LEFT || ev.button.which == SDL_TOUCH_MOUSEID) break;
            mouseDown_ = true;
            r.type = RecordType::Touch;
            r.phase = Phase::Began;
            r.x = toContentX(static_cast<float>(ev.button.x));
            r.y = toContentY(static_cast<float>(ev.button.y));
            deliver(r);
            break;
        case SDL_MOUSEMOTION:
            if (!mouseDown_ || ev.motion.which == SDL_TOUCH_MOUSEID) break;
            r.type = RecordType::Touch;
            r.phase = Phase::Moved;
            r.x = toContentX(static_cast<float>(ev.motion.x));
            r.y = toContentY(static_cast<float>(ev.motion.y));
            deliver(r);
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button != SDL_BUTTON_LEFT || !mouseDown_ || ev.button.which == SDL_TOUCH_MOUSEID)
                break;
            mouseDown_ = false;
            r.type = RecordType::Touch;
            r.phase = Phase::Ended;
            r.x = toContentX(static_cast<float>(ev.button.x));
            r.y = toContentY(static_cast<float>(ev.button.y));
            deliver(r);
            break;
        case SDL_MOUSEWHEEL: {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            r.type = RecordType::Wheel;
            r.x = toContentX(static_cast<float>(mx));
            r.y = toContentY(static_cast<float>(my));
            r.dy = ev.wheel.preciseY * 60.f;
            deliver(r);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            r.type = RecordType::Touch;
            r.phase = ev.type == SDL_FINGERDOWN ? Phase::Began
                      : ev.type == SDL_FINGERUP ? Phase::Ended
                                                : Phase::Moved;
            // Finger ids are large numbers; the mouse keeps id 1.
            r.id = 2 + static_cast<int>(ev.tfinger.fingerId % 1000);
            r.x = ev.tfinger.x * kContentWidth;
            r.y = ev.tfinger.y * kContentHeight;
            deliver(r);
            break;
        case SDL_TEXTINPUT:
            r.type = RecordType::Text;
            r.key = ev.text.text;
            deliver(r);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // While text is asked for, Ctrl+V (Cmd+V) pastes the clipboard as typed text, and a
            // held Backspace repeats as the system repeats it; elsewhere a held key is one press.
            if (textInput_ && ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_v &&
                (ev.key.keysym.mod & (KMOD_CTRL | KMOD_GUI))) {
                if (char* clip = SDL_GetClipboardText()) {
                    r.type = RecordType::Text;
                    r.key = clip;
                    SDL_free(clip);
                    if (!r.key.empty()) deliver(r);
                }
                break;
            }
            if (ev.key.repeat && !(textInput_ && ev.key.keysym.sym == SDLK_BACKSPACE)) break;
            r.type = RecordType::Key;
            r.key = keyName(ev.key.keysym.sym);
            r.keyPhase = ev.type == SDL_KEYDOWN ? KeyPhase::Down : KeyPhase::Up;
            deliver(r);
            break;
        default:
            break;
        }
    }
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
        eachListener(kKey, [&](Listener& l) {
            auto fn = l.key;
            return fn && fn(e);
        });
    } else if (r.type == RecordType::System) {
        SystemEvent e{systemFromName(r.key)};
        eachListener(kSystem, [&](Listener& l) {
            auto fn = l.system;
            if (fn) fn(e);
            return false;
        });
    } else if (r.type == RecordType::Wheel) {
        WheelEvent e{r.x, r.y, r.dy};
        eachListener(kWheel, [&](Listener& l) {
            auto fn = l.wheel;
            return fn && fn(e);
        });
    } else if (r.type == RecordType::Text) {
        TextEvent e{r.key};
        eachListener(kText, [&](Listener& l) {
            auto fn = l.text;
            return fn && fn(e);
        });
    }
}

void Runtime::collectHits(DisplayObject& obj, const Transform& parent, float parentAlpha, bool parentVisible,
                          float x, float y, std::vector<DisplayObject*>& out, bool& anyHit) {
    bool visible = parentVisible && obj.isVisible;
    float a = parentAlpha * obj.alpha;
    // An invisible subtree takes nothing unless something in it asks to be hit-testable.
    if (!obj.isVisible && !obj.takesTouchesWhenHidden) return;
    Transform t = parent.then(obj.localTransform());
    bool selfHit = false;
    if (auto g = dynamic_cast<Group*>(&obj)) {
        bool childHit = false;
        auto kids = g->children();
        if (auto c = dynamic_cast<ClipGroup*>(&obj)) {
            Bounds b = c->localBounds();
            Bounds box{
                std::min(t.applyX(b.xMin), t.applyX(b.xMax)), std::min(t.applyY(b.yMin), t.applyY(b.yMax)),
                std::max(t.applyX(b.xMin), t.applyX(b.xMax)), std::max(t.applyY(b.yMin), t.applyY(b.yMax))};
            if (!box.contains(x, y)) return; // clipped away
        }
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            collectHits(**it, t, a, visible, x, y, out, childHit);
        selfHit = childHit;
        if (childHit) anyHit = true;
    } else {
        bool takes = (visible && a > 0) || obj.takesTouchesWhenHidden;
        if (!takes) return;
        Bounds b = obj.localBounds();
        Bounds box{std::min(t.applyX(b.xMin), t.applyX(b.xMax)), std::min(t.applyY(b.yMin), t.applyY(b.yMax)),
                   std::max(t.applyX(b.xMin), t.applyX(b.xMax)),
                   std::max(t.applyY(b.yMin), t.applyY(b.yMax))};
        if (auto c = dynamic_cast<Circle*>(&obj)) {
            float cx = (box.xMin + box.xMax) / 2, cy = (box.yMin + box.yMax) / 2;
            float rx = box.width() / 2, ry = box.height() / 2;
            selfHit = rx > 0 && ry > 0 && std::pow((x - cx) / rx, 2.f) + std::pow((y - cy) / ry, 2.f) <= 1.f;
            (void)c;
        } else {
            selfHit = box.contains(x, y);
        }
        if (selfHit) {
            anyHit = true;
            out.push_back(&obj);
        }
        return;
    }
    if (selfHit) out.push_back(&obj);
}

std::vector<DisplayObject*> Runtime::hitTest(float x, float y) {
    std::vector<DisplayObject*> out;
    bool any = false;
    collectHits(*stage_, Transform{}, 1.f, true, x, y, out, any);
    return out;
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
    if (auto focused = focusOf(e.id)) {
        // A focused touch goes to its owner alone.
        auto keep = focused->shared_from_this();
        e.target = focused;
        if (focused->touch) {
            auto fn = focused->touch;
            handled = fn(e);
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
                break;
            }
        }
    }
    if (!handled) {
        e.target = nullptr;
        eachListener(kTouch, [&](Listener& l) {
            auto fn = l.touch;
            return fn && fn(e);
        });
    }
    if (ending) {
        // Whatever the holder did, its focus goes with the touch.
        focus_.erase(e.id);
        touches_.erase(e.id);
        if (isTap) dispatchTap(TapEvent{e.x, e.y, 1, nullptr});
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
    eachListener(kTap, [&](Listener& l) {
        auto fn = l.tapFn;
        return fn && fn(e);
    });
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
        eachListener(kFrame, [](Listener& l) {
            auto fn = l.frame;
            if (fn) fn();
            return false;
        });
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
    renderer_->draw(*stage_, viewTransform(), pixelW_, pixelH_);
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
    renderer_->draw(*stage_, viewTransform(), pixelW_, pixelH_);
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

void Runtime::runWindowed() {
    using clock = std::chrono::steady_clock;
    auto frameTime =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double, std::milli>(frameMs()));
    auto next = clock::now();
    while (step()) {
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
