// The runtime: one context that owns the clock, random numbers, timers, tweens, the stage, event
// dispatch, scenes, audio, HTTP and files. It is handed to whoever needs it; there is no global one.
// Ownership: pictures, sheets, sounds and fonts belong to the renderer and mixer of the runtime
// that made them and die with it; anything holding one beyond a scene lets go in a shutdown hook.
//
// A frame, in this order:
//   poll input → dispatch touch, tap and key events → fire due timers → step tweens and sprites
//   → the per-frame event → complete finished HTTP requests and audio notices → render.
// Pending scene changes run at the safe point after each of those steps.
//
// Thread rule: everything runs on the thread that calls step(). Work from other threads (audio
// channel-finished callbacks) is queued and delivered in the loop.
#pragma once

#include "Audio.h"
#include "Display.h"
#include "Files.h"
#include "Graphics.h"
#include "Http.h"
#include "Input.h"
#include "Scenes.h"
#include "Timers.h"
#include "Tweens.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
union SDL_Event;

namespace engine {

constexpr float kContentWidth = 768;
constexpr float kContentHeight = 1280;
// The phone shapes the content is stretched over, as width / height.
constexpr float kNarrowestAspect = 9.f / 21.f;
constexpr float kWidestAspect = 3.f / 4.f;
// 2026-01-01 00:00:00 UTC: where the virtual wall clock of headless runs starts unless told otherwise.
constexpr int64_t kDefaultClockStart = 1767225600;

// How a window is drawn. Automatic takes the accelerated renderer on a real GPU; where OpenGL is
// only a software emulation (llvmpipe, softpipe, swrast) or missing, it draws straight into the
// window's surface and updates only the rectangles that changed.
enum class RendererChoice { Automatic, Gpu, Software };

struct RuntimeOptions {
    bool headless = false;
    bool render = true; // headless only: false skips drawing for logic-only runs
    int windowWidth = 540, windowHeight = 960;
    int fps = 60;
    std::string documentsDir = {}; // empty: the default documents directory
    std::string resourceDir = {};  // empty: beside the executable
    std::string title = "ZANDRIX";
    std::string recordPath = {}; // write every input event here
    std::string replayPath = {}; // feed input events from here
    uint32_t seed = 0;           // mixed into every reseed, so bots can play different games
    bool audio = true;           // windowed only: open the sound device
    bool fullscreen = false;     // windowed only: start on the whole screen
    RendererChoice renderer = RendererChoice::Automatic; // windowed only
    // Headless only: the wall clock at frame 0, in seconds since 1970; it then runs with the frames.
    int64_t clockStart = kDefaultClockStart;
};

struct DeviceInfo {
    std::string platformName; // "Linux", "Android", "iOS", ...
    std::string model;
    std::string deviceId;
    int pixelWidth = 0, pixelHeight = 0;
};

// What kind of input a record carries; written as "touch", "key", "wheel", "system" or "text".
enum class RecordType { None, Touch, Key, Wheel, System, Text };

// One recorded or injected input, by frame.
struct InputRecord {
    int64_t frame = 0;
    RecordType type = RecordType::None;
    Phase phase = Phase::Began;
    int id = 0;
    float x = 0, y = 0;
    std::string key; // key name, the system event name, or the typed text
    KeyPhase keyPhase = KeyPhase::Down;
    float dy = 0;
};

// The game's draws: a 32-bit Mersenne Twister and the ways to a range and to [0, 1) written out
// here, never the standard library's distributions, whose algorithms differ between libraries
// (the browser's libc++ and the desktop's libstdc++), so that a game recorded in either plays
// the same everywhere. The draws are those the desktop's libstdc++ gives (tests hold them to it).
class Random {
  public:
    static constexpr size_t kWords = 624;
    Random() { seed(5489u); }
    void seed(uint32_t s);
    void setBase(uint32_t b) { base_ = b; }
    // Whole number in [lo, hi].
    int range(int lo, int hi);
    // Real in [0, 1).
    double unit();
    // The whole state, the base included, as text; setState takes only what state() can write.
    std::string state() const;
    bool setState(const std::string& text);
    // The next 32 bits of the stream.
    uint32_t next();

  private:
    std::array<uint32_t, kWords> words_{};
    size_t index_ = kWords;
    uint32_t base_ = 0;
};

using ListenerId = int;
template <class Event> using Handler = std::function<bool(const Event&)>;

// The steps of a frame, in order; Idle is between frames.
enum class FrameStage { Input, Timers, Tweens, Frame, Http, Idle };
const char* frameStageName(FrameStage s);
std::optional<FrameStage> frameStageFromName(const std::string& s);

// Input kept in memory as the lines --record writes, up to a bound.
struct InputCapture {
    std::string lines;
    size_t count = 0;
    size_t maxBytes = 0;
    bool on = false;
    bool overflowed = false; // a line did not fit: what is kept is not the whole input
};

class Runtime {
  public:
    explicit Runtime(RuntimeOptions options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    const RuntimeOptions& options() const { return options_; }
    int fps() const { return options_.fps; }
    double frameMs() const { return 1000.0 / options_.fps; }
    int64_t frameNumber() const { return frame_; }
    // Milliseconds on the frame clock: exactly frame × 1000 / F.
    double now() const { return nowMs_; }
    Random& random() { return random_; }
    Timers& timers() { return timers_; }
    Tweens& tweens() { return tweens_; }
    SceneManager& scenes() { return *scenes_; }
    Mixer& mixer() { return *mixer_; }
    HttpClient& http() { return *http_; }
    // A replay was asked for and could not be used: the run would not be the one it records.
    bool replayFailed() const { return replayFailed_; }
    // A window was asked for and could not be opened (the reason went to standard error).
    bool windowFailed() const { return windowFailed_; }
    // F11 and Alt+Enter toggle this; onFullscreenChange hears the player's toggles.
    void setFullscreen(bool on);
    bool isFullscreen() const { return fullscreen_; }
    std::function<void(bool on)> onFullscreenChange;
    // Minimised or hidden: the suspend event went out and no frames are stepped until resume.
    bool isSuspended() const { return suspended_; }
    Files& files() { return files_; }
    PictureCache& pictures() { return pictures_; }
    Fonts& fonts() { return *fonts_; }
    const DeviceInfo& device() const { return device_; }
    void setDevice(DeviceInfo d) { device_ = std::move(d); }
    void setMixer(std::unique_ptr<Mixer> m) { mixer_ = std::move(m); }
    void setHttp(std::unique_ptr<HttpClient> h) { http_ = std::move(h); }

    // The stage: scene views go into the scene layer, things above every scene into the overlay.
    Group& stage() { return *stage_; }
    Group& sceneLayer() { return *sceneLayer_; }
    Group& overlay() { return *overlay_; }

    // Content-to-pixel transform: stretched to fill while the target's aspect (width / height) lies
    // between kNarrowestAspect and kWidestAspect, else fitted into a centred area of that limit.
    Transform viewTransform() const;
    // The pixels the content covers; the rest shows the clear colour and takes no input.
    Bounds contentArea() const;
    // Content point under a target pixel, or nothing outside the content area.
    std::optional<std::pair<float, float>> contentPoint(float px, float py) const;
    // Content units per device pixel, across and down.
    float contentScaleX() const;
    float contentScaleY() const;
    Renderer* renderer() { return renderer_.get(); }
    // True when a window is drawn into its own surface rather than through an SDL renderer.
    bool drawsIntoWindowSurface() const { return windowSurface_ != nullptr; }
    int pixelWidth() const { return pixelW_; }
    int pixelHeight() const { return pixelH_; }

    // Seconds since 1970: the system clock in a window, a virtual one in headless runs
    // (options().clockStart plus the frame clock), so runs that show dates replay exactly.
    double wallClock() const;

    // Listeners: per frame, keys, life-cycle events, and the touches, wheel turns and taps no object
    // took. A handler returning true stops the event there (life-cycle events reach every one). A
    // listener added while an event is delivered first hears the next event; one removed during
    // delivery hears nothing more. One given an owner is dropped, unheard, once its owner's life
    // ends; one without lives until removeListener.
    ListenerId addFrameListener(std::function<void()> fn) { return addFrameListener({}, std::move(fn)); }
    ListenerId addFrameListener(std::optional<Owner> owner, std::function<void()> fn) {
        return addListener(ListenerKind::Frame, std::move(owner), [f = std::move(fn)](void*) {
            f();
            return false;
        });
    }
    ListenerId addKeyListener(Handler<KeyEvent> fn) { return addKeyListener({}, std::move(fn)); }
    ListenerId addKeyListener(std::optional<Owner> owner, Handler<KeyEvent> fn) {
        return add<const KeyEvent>(ListenerKind::Key, std::move(owner), std::move(fn));
    }
    // Heard before every ordinary key listener, however old: for what lies above every scene (a
    // full-screen ad), which must take the back key before the screen beneath sees it.
    ListenerId addFirstKeyListener(Handler<KeyEvent> fn) { return addFirstKeyListener({}, std::move(fn)); }
    ListenerId addFirstKeyListener(std::optional<Owner> owner, Handler<KeyEvent> fn) {
        return add<const KeyEvent>(ListenerKind::FirstKey, std::move(owner), std::move(fn));
    }
    ListenerId addSystemListener(std::function<void(const SystemEvent&)> fn) {
        return addSystemListener({}, std::move(fn));
    }
    ListenerId addSystemListener(std::optional<Owner> owner, std::function<void(const SystemEvent&)> fn) {
        return addListener(ListenerKind::System, std::move(owner), [f = std::move(fn)](void* e) {
            f(*static_cast<const SystemEvent*>(e));
            return false;
        });
    }
    ListenerId addTouchListener(std::function<bool(TouchEvent&)> fn) {
        return addTouchListener({}, std::move(fn));
    }
    ListenerId addTouchListener(std::optional<Owner> owner, std::function<bool(TouchEvent&)> fn) {
        return add<TouchEvent>(ListenerKind::Touch, std::move(owner), std::move(fn));
    }
    ListenerId addWheelListener(Handler<WheelEvent> fn) { return addWheelListener({}, std::move(fn)); }
    ListenerId addWheelListener(std::optional<Owner> owner, Handler<WheelEvent> fn) {
        return add<const WheelEvent>(ListenerKind::Wheel, std::move(owner), std::move(fn));
    }
    ListenerId addTapListener(Handler<TapEvent> fn) { return addTapListener({}, std::move(fn)); }
    ListenerId addTapListener(std::optional<Owner> owner, Handler<TapEvent> fn) {
        return add<const TapEvent>(ListenerKind::Tap, std::move(owner), std::move(fn));
    }
    // Typed text (UTF-8) while text input is on; an on-screen keyboard listens here.
    ListenerId addTextListener(Handler<TextEvent> fn) { return addTextListener({}, std::move(fn)); }
    ListenerId addTextListener(std::optional<Owner> owner, Handler<TextEvent> fn) {
        return add<const TextEvent>(ListenerKind::Text, std::move(owner), std::move(fn));
    }
    void removeListener(ListenerId id);
    // Asks the platform for text events (and its own keyboard, where it has one), or stops.
    void startTextInput();
    void stopTextInput();
    bool isTextInputOn() const { return textInput_; }

    // Touches are claimed: the object whose handler takes a touch at its start (returns true on
    // Began) hears its later phases alone, to its end or cancel, wherever the finger goes.
    // setFocus hands the rest of a touch over to another object, which first sends the holder a
    // Cancelled phase; null lets it go, and nobody hears the rest of it.
    void setFocus(DisplayObject* object, int touchId);
    DisplayObject* focusOf(int touchId) const;
    // Whether the object holds a touch that has neither ended nor been let go or handed over.
    bool holdsTouch(const DisplayObject& object) const;
    // Lets go of every touch the object holds: nobody hears the rest of them.
    void releaseTouches(const DisplayObject& object);
    // Sends every holder a Cancelled phase; nobody hears the rest of those touches.
    void cancelFocusedTouches();

    // Dialogs and dimming layers on screen, innermost last. Pushing one cancels the presses held
    // beneath it; onModalChange hears whenever the stack turns empty or not.
    void pushModal(const ObjectPtr& layer);
    // Takes the layer off wherever it is in the stack; a layer not on it is ignored. A layer
    // removed from the display leaves the stack by itself at the next safe point.
    void popModal(const DisplayObject* layer);
    // Empties the stack: a new scene starts with no dialog of the one before.
    void clearModals();
    bool hasModal() const { return !modals_.empty(); }
    size_t modalCount() const { return modals_.size(); }
    std::function<void(bool anyShown)> onModalChange;
    // Heard once, at the end of the first frame, after it was drawn and presented (in the browser
    // the page draws it later, in its animation frame).
    std::function<void()> onFirstFrame;

    // Input injection in content coordinates (tests, bots, replays). Delivered in the next frame's
    // dispatch step, in order.
    void injectTouch(Phase phase, float x, float y, int id = 1);
    void injectKey(const std::string& key, KeyPhase phase = KeyPhase::Down);
    void injectSystem(SystemEventType type);
    void injectWheel(float x, float y, float dy);
    void injectText(const std::string& utf8);
    // A press and release at one point, one frame apart.
    void tapAt(float x, float y, int id = 1);

    // Runs when the runtime goes, after its scenes and before its pictures, sounds, fonts and
    // renderer: process-wide holders of those let go here, so nothing outlives what it belongs to.
    void addShutdownHook(std::function<void()> fn) { shutdownHooks_.push_back(std::move(fn)); }

    // Runs one frame. Returns false once the application asked to quit.
    bool step();
    // Steps n frames (stops early on quit).
    void run(int64_t frames);
    // Steps enough frames for ms of frame time to pass.
    void advance(double ms);
    // The windowed main loop, paced at F frames per second; returns on quit, or after `frames`
    // frames when that is not negative. While suspended it sleeps in the platform's event wait,
    // stepping nothing.
    void runWindowed(int64_t frames = -1);
    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Draws the current frame into the off-screen surface or window and writes it as PNG.
    bool screenshot(const std::string& path);
    // The pixels of the last drawn frame, row after row, as 0xAARRGGBB.
    std::vector<uint32_t> framePixels();
    // Draws now (the frame loop also does this every frame when rendering is on).
    void renderFrame();
    // Top-most objects under a content point, in the order events would reach them.
    std::vector<DisplayObject*> hitTest(float x, float y);

    // Sprites register while they exist so the frame can advance them.
    // They advance in the order they were made, so runs replay exactly.
    void addSprite(Sprite* s);
    void removeSprite(Sprite* s);

    bool inDispatch() const { return busy_ > 0; }

    // The step of the frame now running (Idle outside step()).
    FrameStage frameStage() const { return frameStage_; }
    // Sets the frame clock as if `frame` frames had run; before anything is timed on it.
    void startClockAt(int64_t frame);
    // Runs the steps of the current frame after `done` (and renders): a run begun at a safe
    // point of a frame goes on as that frame did.
    void finishFrame(FrameStage done);
    // Input fed in place of the platform's, delivered at the start of the frame it names.
    void setReplay(std::vector<InputRecord> records);
    // Keeps every input delivered from now on, until stopCapture or `maxBytes` of lines.
    void startCapture(size_t maxBytes);
    void stopCapture() { capture_.on = false; }
    const InputCapture& capture() const { return capture_; }

  private:
    enum class ListenerKind { Frame, Key, FirstKey, System, Touch, Wheel, Tap, Text };
    using AnyHandler = std::function<bool(void*)>;
    struct Listener {
        ListenerId id = 0;
        ListenerKind kind = ListenerKind::Frame;
        AnyHandler fn;
        std::optional<Owner> owner;
        bool removed = false;
    };
    struct TouchTrack {
        float xStart = 0, yStart = 0;
        float x = 0, y = 0;
        double startTime = 0;
        bool moved = false;
    };
    // Marks the runtime busy so scene changes asked for meanwhile wait for the next safe point.
    class Busy {
      public:
        explicit Busy(Runtime& rt) : rt_(rt) { rt_.busy_++; }
        ~Busy() { rt_.busy_--; }

      private:
        Runtime& rt_;
    };
    ListenerId addListener(ListenerKind kind, std::optional<Owner> owner, AnyHandler fn);
    template <class Event, class Fn> ListenerId add(ListenerKind kind, std::optional<Owner> owner, Fn fn) {
        return addListener(kind, std::move(owner),
                           [f = std::move(fn)](void* e) { return f(*static_cast<Event*>(e)); });
    }
    // Delivers an event to each live listener of a kind that existed when delivery began; stops on true.
    bool hear(ListenerKind kind, void* event);
    void sweepListeners();
    void sendCancel(DisplayObject& holder, int touchId);
    void safePoint();
    void pollPlatform();
    void deliver(const InputRecord& in);
    void dispatchTouch(TouchEvent& e);
    void dispatchTap(const TapEvent& e);
    void collectHits(DisplayObject& obj, const Transform& parent, float parentAlpha, bool parentVisible,
                     float x, float y, std::vector<DisplayObject*>& out, bool& anyHit);
    void record(const InputRecord& in);
    void runStages(FrameStage first);
    // False, with a message, when the file cannot be read or holds no usable line.
    bool loadReplay();
    void setupWindow();
    // Window events: size, and hiding or showing, which suspend and resume.
    void onWindowEvent(uint8_t event);
    void setSuspended(bool on);
    // The drawing target's size after the window changed it.
    void updatePixelSize();
    // Turns one platform event into input, or acts on it (window changes, the fullscreen keys).
    void translate(const SDL_Event& ev);
    // A pointer at a target pixel: its start goes nowhere outside the content area, while its
    // moves and its end, once begun inside, come to the nearest point within.
    void pointer(Phase phase, int id, float px, float py);
    void setupHeadless();
    bool useWindowSurface();
    void present();
    void resizeTarget(int w, int h);

    RuntimeOptions options_;
    int64_t frame_ = 0;
    double nowMs_ = 0;
    Random random_;
    Timers timers_;
    Tweens tweens_;
    Files files_;
    PictureCache pictures_;
    std::unique_ptr<Fonts> fonts_;
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<HttpClient> http_;
    DeviceInfo device_;
    GroupPtr stage_, sceneLayer_, overlay_;
    std::unique_ptr<SceneManager> scenes_;
    std::vector<Listener> listeners_;
    ListenerId nextListener_ = 1;
    int listenerDepth_ = 0;
    std::map<int, std::weak_ptr<DisplayObject>> focus_;
    std::map<int, TouchTrack> touches_;
    std::vector<InputRecord> injected_;
    std::vector<InputRecord> replay_;
    size_t replayPos_ = 0;
    bool replayFailed_ = false;
    std::ofstream recordOut_;
    InputCapture capture_;
    FrameStage frameStage_ = FrameStage::Idle;
    std::vector<Sprite*> sprites_;
    std::vector<ObjectPtr> modals_;
    bool textInput_ = false;
    std::vector<std::function<void()>> shutdownHooks_;
    int busy_ = 0;
    bool quitRequested_ = false;
    bool mouseDown_ = false;
    bool windowFailed_ = false;
    bool fullscreen_ = false;
    bool suspended_ = false;
    bool firstFrameDone_ = false;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* windowSurface_ = nullptr; // belongs to the window
    std::unique_ptr<Renderer> renderer_;
    int pixelW_ = 0, pixelH_ = 0;
};

} // namespace engine
