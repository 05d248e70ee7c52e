// ZANDRIX: command line, then start-up and the frame loop, in a window or headless.
#include "startup.h"

#include <Files.h>
#include <Runtime.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Printed as it stands by --help, line breaks and columns included. The option chain in main does
// not read it, so a new option or a changed default has to be entered here as well.
const char* kHelp = R"(Usage: zandrix [options]

Runs ZANDRIX in a window (the mouse is your finger), or headless for tests and tools.

Options:
  --headless          no window and no sound device; a virtual clock of 1000/F ms per frame
  --no-render         headless logic only: skip drawing the frames
  --frames N          run N frames, then exit
  --scene NAME        start in that scene (e.g. scripts/playgame) instead of the consent screen
  --screenshot FILE   write the last frame as a PNG
  --window WxH        window or off-screen size in pixels (default 540x960)
  --fps N             frame rate F (default 60); falls and scenery are counted in frames
  --data-dir DIR      documents directory for saved files (default $XDG_DATA_HOME/zandrix)
  --config FILE       deployment settings (JSON): scoreServiceUrl, adConfigUrl, adSecretKey,
                      adPlatform ("android" or "ios": house ads on the desktop), ...
  --record FILE       write every input event, with its frame number, as JSON lines
  --replay FILE       feed a recorded (or hand-written) input file back, frame for frame
  --seed N            vary the random draws (bots play different games with it)
  --clock SECONDS     headless: the wall clock at the start, in seconds since 1970
  --no-audio          do not open the sound device
  --renderer gpu|software
                      how the window is drawn; by default the GPU where there is one, and
                      where OpenGL is only emulated in software (llvmpipe) or missing, straight
                      into the window, redrawing only what changed
  --fullscreen        start on the whole screen (F11 or Alt+Enter toggles it; the choice is kept)
  --version           the version, and nothing else
  --help              this text

Playing on the desktop: drag with the mouse as with a finger (sideways moves the column, down
pushes it, a quick flick drops it, a click cycles its jewels), or use the keys:
  Left / Right  move the column      Up     cycle its jewels
  Down          push it one row       Space  drop it
Held, Left and Right repeat after 170 ms every 50 ms and Down every 50 ms, the same pace on every
machine (the system's own key repeat is ignored).
  P             pause and resume      Backspace or Escape: the phone's back key
On the leaderboard: Left / Right turn the pages, Up / Down and the wheel scroll the list.
Game over: Y or Enter answers YES, N or Escape answers NO. Sending the score: Enter in the name
field closes the keyboard and sends, as OK does; Enter is also OK and the OK of an error message.

Environment: ZANDRIX_SCORE_URL, ZANDRIX_AD_CONFIG_URL and ZANDRIX_AD_SECRET_KEY override the config file.
ZANDRIX_START_TIME=1 prints when the first frame was presented, on the system's monotonic clock.
)";

// Far past any session (at 1000 frames a second, over thirty years) while the frame clock in
// milliseconds stays exact in a double.
constexpr long long kMaxFrames = 1'000'000'000'000;
// Bounds each side in parseSize and is quoted in the error message for --window, so both change
// together.
constexpr int kMaxWindowSide = 8192;

// A whole decimal number in [lo, hi] and nothing else: no sign tricks, exponent or trailing text.
std::optional<long long> parseWhole(const std::string& s, long long lo, long long hi) {
    // At most 18 characters keep the number below 10^18, which fits a long long, so std::stoll
    // cannot throw for range.
    if (s.empty() || s.size() > 18) return std::nullopt;
    size_t start = s[0] == '-' ? 1 : 0;
    // A lone "-" leaves start at the end and is refused. The digit test also stops "+5", " 5" and
    // "12x", which std::stoll would accept, reading "12x" as 12.
    if (start == s.size() || s.find_first_not_of("0123456789", start) != std::string::npos)
        return std::nullopt;
    long long v = std::stoll(s);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Returns only with a number inside the range; otherwise it prints the reason and ends the process
// with status 2. Callers can therefore narrow the result without a check of their own, as long as
// their bounds fit the target type.
long long wholeOption(const std::string& option, const std::string& value, long long lo, long long hi) {
    auto v = parseWhole(value, lo, hi);
    if (!v) {
        std::fprintf(stderr, "zandrix: %s wants a whole number from %lld to %lld, not %s\n", option.c_str(),
                     lo, hi, value.c_str());
        std::exit(2);
    }
    return *v;
}

bool parseSize(const std::string& s, int& w, int& h) {
    size_t x = s.find('x');
    if (x == std::string::npos) return false;
    // The text is cut at the first "x", so "540x960x2" leaves "960x2" for the height and fails. w
    // and h are written only once both halves are good, which leaves the caller's values untouched
    // on failure.
    auto pw = parseWhole(s.substr(0, x), 1, kMaxWindowSide),
         ph = parseWhole(s.substr(x + 1), 1, kMaxWindowSide);
    if (!pw || !ph) return false;
    w = static_cast<int>(*pw);
    h = static_cast<int>(*ph);
    return true;
}

// The fullscreen choice kept in setting.sys by the last run (F11, Alt+Enter), read before the window
// opens so that it opens that way; a missing or damaged file is no choice.
bool keptFullscreen(const std::string& documentsDir) {
    auto text = engine::Files::readFile(
        (documentsDir.empty() ? engine::Files::defaultDocumentsDir() : documentsDir) + "/setting.sys");
    if (!text) return false;
    // The false turns parse exceptions off: broken JSON comes back as a discarded value, which
    // is_object then rejects.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return false;
    auto it = j.find("isFullscreen");
    // The type is tested before get<bool>, which throws on a value that is not a boolean, such as
    // 1 or "true".
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// Reads all options first, then settles the defaults that depend on several of them, and only then
// builds the runtime, loads the settings, starts the scene and runs the frames. The exit status is
// 0 for success, 1 when the window or the screenshot fails, and 2 for a bad command line, a failed
// replay or a start that begin refuses.
int main(int argc, char** argv) {
    engine::RuntimeOptions options;
    // Negative means that no --frames was given; 0 cannot serve as that mark because it is an
    // accepted count.
    long long frames = -1;
    std::string scene, screenshot, configPath;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Each call moves i on to the next argument, so a branch calls it once and keeps the
        // result if it needs it twice, as --window does. The pointer goes into argv and stays good
        // for the whole run.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zandrix: %s needs a value (see --help)\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--version") {
            // The two literals are joined at compile time, so ZANDRIX_VERSION has to be a quoted
            // string.
            std::puts("zandrix " ZANDRIX_VERSION);
            return 0;
        } else if (a == "--fullscreen") {
            options.fullscreen = true;
        } else if (a == "--headless") {
            options.headless = true;
        } else if (a == "--no-render") {
            options.render = false;
        } else if (a == "--frames") {
            frames = wholeOption(a, value(), 0, kMaxFrames);
        } else if (a == "--scene") {
            scene = value();
        } else if (a == "--screenshot") {
            screenshot = value();
        } else if (a == "--window") {
            const char* v = value();
            if (!parseSize(v, options.windowWidth, options.windowHeight)) {
                std::fprintf(stderr, "zandrix: --window wants WxH, each from 1 to %d, e.g. 540x960, not %s\n",
                             kMaxWindowSide, v);
                return 2;
            }
        } else if (a == "--fps") {
            options.fps = static_cast<int>(wholeOption(a, value(), 1, 1000));
        } else if (a == "--data-dir") {
            options.documentsDir = value();
        } else if (a == "--config") {
            configPath = value();
        } else if (a == "--record") {
            options.recordPath = value();
        } else if (a == "--replay") {
            options.replayPath = value();
        } else if (a == "--seed") {
            // The upper bound makes the cast lossless.
            options.seed = static_cast<uint32_t>(wholeOption(a, value(), 0, UINT32_MAX));
        } else if (a == "--clock") {
            options.clockStart = std::strtoll(value(), nullptr, 10);
        } else if (a == "--renderer") {
            // Held as a std::string so that == compares the text and not two pointers.
            std::string v = value();
            if (v == "gpu") {
                options.renderer = engine::RendererChoice::Gpu;
            } else if (v == "software") {
                options.renderer = engine::RendererChoice::Software;
            } else {
                std::fprintf(stderr, "zandrix: --renderer wants gpu or software, not %s\n", v.c_str());
                return 2;
            }
        } else if (a == "--no-audio") {
            options.audio = false;
        } else {
            std::fprintf(stderr, "zandrix: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    // In a window a screenshot without --frames means a single frame. Headless the line below
    // decides instead: 600 frames, ten seconds of the virtual clock at 60 frames a second.
    if (!screenshot.empty() && !options.headless && frames < 0) frames = 1;
    if (options.headless && frames < 0) frames = 600;

    // Waits until the loop is over, since --data-dir may come after other options and decides
    // which file is read, and comes before the runtime receives the options. An explicit
    // --fullscreen makes the lookup needless, and a headless run ignores the kept choice.
    if (!options.headless && !options.fullscreen) options.fullscreen = keptFullscreen(options.documentsDir);
    engine::Runtime rt(options);
    // Only the exact value "1" turns this on. The callback is set before the run below, so it is
    // in place when the first frame comes.
    if (const char* v = std::getenv("ZANDRIX_START_TIME"); v && std::strcmp(v, "1") == 0) {
        // The monotonic clock is the whole system's, so whoever launched the game can subtract.
        rt.onFirstFrame = [] {
            auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::fprintf(stderr, "zandrix: first frame presented at %.6f s\n",
                         std::chrono::duration<double>(now).count());
        };
    }
    // Never a game that runs on unseen: the runtime has said why on standard error.
    if (rt.windowFailed()) return 1;
    // Both failure checks stand before any settings are loaded or a scene is started.
    if (rt.replayFailed()) return 2;
    // Without --config, the settings the distribution installed beside the pictures, if any.
    if (configPath.empty()) configPath = Config::defaultSettingsPath(rt.files().resourceDir());
    // Uses the path chosen just above, which needs the runtime's resource directory; that is why
    // the settings load only after the runtime exists.
    startup::prepare(rt, Config::load(configPath));
    // scene is empty unless --scene was given.
    if (!startup::begin(rt, scene)) return 2;
    // In a window even a counted run keeps the frame rate, so it plays as a player sees it.
    if (options.headless)
        rt.run(frames);
    else
        rt.runWindowed(frames);
    // Taken once the run has returned, so the picture shows the last frame; if it cannot be made,
    // the exit status tells the calling script.
    if (!screenshot.empty() && !rt.screenshot(screenshot)) return 1;
    return 0;
}
