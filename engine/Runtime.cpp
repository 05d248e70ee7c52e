// The runtime's life and its frame: making and ending it, the frame clock and the main loops.
#include "Runtime.h"

#include "InputRecording.h"
#include "Platform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace engine {

// Keeps the game's time and drives its frames. step() moves a clock counted in frames and runs the
// stages in order: input, timers, tweens, frame listeners, then network and sound, and last the
// drawing. run and advance step without waiting, while runWindowed paces the steps to real time
// and blocks while suspended. The constructor builds the services the stages use and the
// destructor takes them down in order of dependence. The random generator is a Mersenne Twister
// whose whole state can be written as text and restored.
void Random::seed(uint32_t s) {
    words_[0] = s ^ base_;
    for (size_t i = 1; i < kWords; ++i)
        words_[i] = 1812433253u * (words_[i - 1] ^ (words_[i - 1] >> 30)) + static_cast<uint32_t>(i);
    // Marks the words as used up, so the first draw renews them all before handing one out.
    index_ = kWords;
}

uint32_t Random::next() {
    constexpr size_t kShift = 397;
    constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7fffffffu, kTwist = 0x9908b0dfu;
    if (index_ >= kWords) {
        // All words renewed at once, as the desktop's generator does: its state text says where
        // in them the stream stands.
        auto mixed = [&](size_t k, size_t other) {
            // The top bit of one word joins the low 31 of the next. The renewal works in place and
            // in rising order, so later words build on ones already renewed.
            uint32_t y = (words_[k] & kUpper) | (words_[(k + 1) % kWords] & kLower);
            return words_[other] ^ (y >> 1) ^ ((y & 1u) ? kTwist : 0u);
        };
        for (size_t k = 0; k < kWords; ++k)
            words_[k] = mixed(k, (k + kShift) % kWords);
        index_ = 0;
    }
    // The shifts scramble only the returned copy; the stored word stays as it is for the next
    // renewal.
    uint32_t z = words_[index_++];
    z ^= z >> 11;
    z ^= (z << 7) & 0x9d2c5680u;
    z ^= (z << 15) & 0xefc60000u;
    z ^= z >> 18;
    return z;
}

// Both ends are included and may come in either order. Equal bounds still use up a draw, which
// matters for a repeatable stream.
int Random::range(int lo, int hi) {
    if (hi < lo) std::swap(lo, hi);
    // Lemire's multiply-and-shift, unbiased by drawing again below the threshold.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo);
    // Over the full range of int the count would wrap to 0 in 32 bits, so the raw draw serves as
    // the offset.
    if (span == UINT32_MAX) return static_cast<int>(static_cast<int64_t>(lo) + next());
    uint32_t count = static_cast<uint32_t>(span + 1);
    // For 1 to 6, count is 6: a draw of 3,000,000,000 gives 18,000,000,000, whose upper half is 4,
    // so the result is 5.
    uint64_t product = uint64_t{next()} * count;
    uint32_t low = static_cast<uint32_t>(product);
    if (low < count) {
        // This is 2^32 modulo count, 4 for a count of 6, so low halves 0 to 3 are drawn again. It
        // is below count, so the test above spares most draws the division.
        uint32_t threshold = (0u - count) % count;
        while (low < threshold) {
            product = uint64_t{next()} * count;
            low = static_cast<uint32_t>(product);
        }
    }
    return static_cast<int>(static_cast<int64_t>(lo) + static_cast<int64_t>(product >> 32));
}

double Random::unit() {
    // Two draws make 64 bits, rounded to a double's 53 and scaled into [0, 1).
    double low = next();
    double sum = low + static_cast<double>(next()) * 4294967296.0;
    double r = sum / 18446744073709551616.0;
    // Rounding can lift the largest sums to exactly 1, which the half-open range excludes; the
    // largest double below 1 is returned instead.
    return r >= 1.0 ? std::nextafter(1.0, 0.0) : r;
}

// Writes the base, the words and the position, parted by spaces: the layout setState reads.
std::string Random::state() const {
    std::string out = std::to_string(base_);
    for (uint32_t w : words_)
        out += ' ' + std::to_string(w);
    return out + ' ' + std::to_string(index_);
}

bool Random::setState(const std::string& text) {
    // Each number is checked: the base, the words of state, then the position within them.
    std::istringstream in(text);
    std::vector<uint64_t> numbers;
    std::string word;
    while (in >> word) {
        // At most ten digits and no sign, so stoull cannot throw; an excess number ends the
        // reading early.
        if (numbers.size() > kWords + 1 || word.size() > 10 ||
            word.find_first_not_of("0123456789") != std::string::npos)
            return false;
        uint64_t v = std::stoull(word);
        if (v > UINT32_MAX) return false;
        numbers.push_back(v);
    }
    // A position equal to kWords is valid and means the words are renewed at the next draw.
    // Members change only after this check, so a refused text leaves the generator as it was.
    if (numbers.size() != kWords + 2 || numbers.back() > kWords) return false;
    base_ = static_cast<uint32_t>(numbers[0]);
    for (size_t i = 0; i < kWords; ++i)
        words_[i] = static_cast<uint32_t>(numbers[i + 1]);
    index_ = static_cast<size_t>(numbers.back());
    return true;
}

const char* frameStageName(FrameStage s) {
    switch (s) {
    case FrameStage::Input:
        return "input";
    case FrameStage::Timers:
        return "timers";
    case FrameStage::Tweens:
        return "tweens";
    case FrameStage::Frame:
        return "frame";
    case FrameStage::Http:
        return "http";
    case FrameStage::Idle:
        break;
    }
    return "idle";
}

// Compares against frameStageName, so the two directions cannot disagree. A stage left out of this
// list would not be found by its name.
std::optional<FrameStage> frameStageFromName(const std::string& s) {
    for (auto stage : {FrameStage::Input, FrameStage::Timers, FrameStage::Tweens, FrameStage::Frame,
                       FrameStage::Http, FrameStage::Idle})
        if (s == frameStageName(stage)) return stage;
    return std::nullopt;
}

namespace {

// The reason a window would be shown nowhere: with no display reachable SDL falls back to a driver
// that draws into memory, and a game nobody can see would run on for ever. Asked for by name in
// SDL_VIDEODRIVER, such a driver is the caller's choice.
const char* unseenDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return nullptr;
    std::string name = driver;
    if (name != "offscreen" && name != "dummy") return nullptr;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // The variable may list several drivers separated by commas, so the name is looked for
    // anywhere in it.
    if (asked && std::string(asked).find(name) != std::string::npos) return nullptr;
    return name == "offscreen" ? "only the offscreen video driver started"
                               : "only the dummy video driver started";
}

} // namespace

// The parameter is moved from at once, so everything after reads options_. A failed window does
// not throw: windowFailed_ is set and the other services are still made.
Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)), timers_(nowMs_), tweens_(nowMs_),
      files_(options_.documentsDir.empty() ? Files::defaultDocumentsDir() : options_.documentsDir,
             options_.resourceDir.empty() ? findResourceDir() : options_.resourceDir),
      pictures_(files_.resourceDir()) {
    // The clock divides by fps, so zero or less must not get through.
    if (options_.fps <= 0) options_.fps = 60;
    random_.setBase(options_.seed);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // SDL would otherwise make mouse events from touches and touches from the mouse, and one press
    // could arrive twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (options_.headless)
        SDL_Init(0);
    else if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "zandrix: cannot start video: %s (--headless runs without it)\n",
                     SDL_GetError());
        windowFailed_ = true;
    } else if (const char* why = unseenDriver()) {
        std::fprintf(stderr, "zandrix: no display to open a window on (%s) (--headless runs without one)\n",
                     why);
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
    // runStages calls the mixer without a check, so there must be one even when the setup made
    // none.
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

// Scenes are cleared and the shutdown hooks run first, while timers, network, sound and renderer
// still exist.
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
    // Fonts must be closed before TTF_Quit ends the library they came from.
    fonts_.reset();
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}

double Runtime::wallClock() const {
    // Headless time follows the frame clock, so runs repeat exactly: a start of 1000 s and 2500 ms
    // of frames give 1002.5.
    if (options_.headless) return static_cast<double>(options_.clockStart) + nowMs_ / 1000.0;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void Runtime::addSprite(Sprite* s) {
    // The list holds plain pointers and keeps no sprite alive; a sprite must be taken out with
    // removeSprite before it is destroyed.
    sprites_.push_back(s);
}

void Runtime::removeSprite(Sprite* s) {
    std::erase(sprites_, s);
}

void Runtime::setSuspended(bool on) {
    // Only a real change is delivered, so listeners do not see the same state twice in a row.
    if (suspended_ == on) return;
    suspended_ = on;
    InputRecord r;
    r.type = RecordType::System;
    r.key = on ? "suspend" : "resume";
    deliver(r);
}

// Called between stages, when no timer, tween or listener pass is under way, so scenes can change
// here. onModalChange hears false only when this sweep removed the last modal.
void Runtime::safePoint() {
    scenes_->runPending();
    if (std::erase_if(modals_, [](const ObjectPtr& m) { return m->isRemoved(); }) > 0 && modals_.empty() &&
        onModalChange)
        onModalChange(false);
}

bool Runtime::step() {
    frame_++;
    // Computed from the frame number and not summed up, so no rounding error builds: at 60 fps
    // frame 90 is at 1500 ms.
    nowMs_ = static_cast<double>(frame_) * 1000.0 / options_.fps;
    runStages(FrameStage::Input);
    return !quitRequested_;
}

void Runtime::startClockAt(int64_t frame) {
    frame_ = frame;
    nowMs_ = static_cast<double>(frame_) * 1000.0 / options_.fps;
}

void Runtime::finishFrame(FrameStage done) {
    if (done == FrameStage::Idle) return;
    // Counts on the stages being declared in the order they run.
    runStages(static_cast<FrameStage>(static_cast<int>(done) + 1));
}

void Runtime::runStages(FrameStage first) {
    auto from = [first](FrameStage s) { return static_cast<int>(s) >= static_cast<int>(first); };
    if (from(FrameStage::Input)) {
        frameStage_ = FrameStage::Input;
        pollPlatform();
        // Records must be sorted by frame. Those of frames the clock skipped are delivered now as
        // well.
        while (replayPos_ < replay_.size() && replay_[replayPos_].frame <= frame_)
            deliver(replay_[replayPos_++]);
        // Taken out first, so input injected during delivery waits for the next frame and does not
        // disturb the loop.
        auto injected = std::move(injected_);
        injected_.clear();
        for (const auto& in : injected)
            deliver(in);
        safePoint();
    }

    if (from(FrameStage::Timers)) {
        frameStage_ = FrameStage::Timers;
        {
            Busy busy(*this);
            timers_.fireDue();
        }
        safePoint();
    }

    if (from(FrameStage::Tweens)) {
        frameStage_ = FrameStage::Tweens;
        {
            Busy busy(*this);
            tweens_.step();
            // Advancing a sprite may run code that changes sprites_ or drops a sprite. The loop
            // therefore walks its own list, whose shared pointers keep each one alive until the
            // end.
            std::vector<std::shared_ptr<DisplayObject>> live;
            for (Sprite* s : sprites_)
                if (s->isPlaying() && !s->isRemoved()) live.push_back(s->shared_from_this());
            for (auto& s : live)
                static_cast<Sprite*>(s.get())->advance(nowMs_);
        }
        safePoint();
    }

    if (from(FrameStage::Frame)) {
        frameStage_ = FrameStage::Frame;
        {
            Busy busy(*this);
            hear(ListenerKind::Frame, nullptr);
        }
        safePoint();
    }

    frameStage_ = FrameStage::Http;
    {
        Busy busy(*this);
        // Network answers and sound notices come before the drawing, so what they change shows in
        // this same frame.
        http_->poll();
        mixer_->deliverNotices();
    }
    safePoint();
    frameStage_ = FrameStage::Idle;

#ifdef __EMSCRIPTEN__
    // In the browser the page draws once per animation frame, however many steps that frame ran.
    if (!window_ && options_.render) renderFrame();
#else
    if (window_ || options_.render) renderFrame();
#endif
    if (!firstFrameDone_) {
        // Set before the call, so a step made from within onFirstFrame does not call it again.
        firstFrameDone_ = true;
        if (onFirstFrame) onFirstFrame();
    }
}

void Runtime::run(int64_t frames) {
    for (int64_t i = 0; i < frames; ++i)
        if (!step()) break;
}

void Runtime::advance(double ms) {
    // Part of a frame counts as a whole one: at 60 fps 20 ms takes two steps. The small slack
    // keeps rounding from adding a fourth step to 50 ms.
    double target = nowMs_ + ms - 1e-6;
    while (nowMs_ < target)
        if (!step()) break;
}

// A negative count runs until the game quits.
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
            // The schedule starts afresh, so the time spent suspended is not made up in a burst of
            // steps.
            next = clock::now();
            continue;
        }
        next += frameTime;
        auto now = clock::now();
        if (next > now) {
            // Sleeping until a fixed moment keeps late wake-ups from adding up. When behind by up
            // to five frames, about 83 ms at 60 fps, steps run without sleeping until they catch
            // up.
            std::this_thread::sleep_until(next);
        } else if (now - next > frameTime * 5) {
            next = now; // after a stall, do not race to catch up
        }
    }
}

} // namespace engine
