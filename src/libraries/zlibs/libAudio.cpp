/*
 * Starts, stops and fades sounds on the runtime's mixer. loadSound() yields the handle that
 * playAudio() takes, and the channel playAudio() returns is what stopAudio(), setVolume() and
 * increaseVolume() work on. A null handle may be passed on as it is, since playAudio() then does
 * nothing. No state is kept here: whether a channel is busy is asked of the mixer when needed.
 */
#include "libAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace libAudio {

namespace {

// Far beyond any fade the game asks for; keeps a silly duration from overflowing the count.
constexpr double kMaxFadeSteps = 1e6;

engine::SoundFinished finishedNotice(const engine::SoundHandle& sound,
                                     const std::function<void(const CompletionNotice&)>& onComplete) {
    // Without a listener the mixer gets an empty callback; otherwise the closure keeps its own
    // copy of the handle to hand back in the notice.
    if (!onComplete) return {};
    return [sound, onComplete](int channel, bool completed) {
        onComplete(CompletionNotice{completed, channel, sound, "audio"});
    };
}

} // namespace

std::optional<int> playAudio(engine::Runtime& rt, const engine::SoundHandle& sound,
                             const std::optional<PlayOptions>& options, bool restart) {
    // A sound whose file failed to load plays nothing and leaves its channel alone.
    if (!sound) return std::nullopt;
    auto& mixer = rt.mixer();
    int channel = 0;
    int loops = 0;
    engine::SoundFinished onFinished;
    if (options) {
        channel = options->channel.value_or(0);
        loops = options->loops.value_or(0);
        onFinished = finishedNotice(sound, options->onComplete);
    }
    // Channel 0, also the default, skips the busy check and goes to the mixer as it is, so restart
    // matters only for a channel given by number: a busy one is cut off with restart and left
    // playing without it.
    if (channel != 0) {
        if (mixer.isActive(channel)) {
            if (!restart) return std::nullopt;
            mixer.stop(channel);
        }
    }
    int started = mixer.play(sound, channel, loops, std::move(onFinished));
    if (started == 0) return std::nullopt;
    return started;
}

void stopAudio(engine::Runtime& rt, std::optional<int> channel) {
    auto& mixer = rt.mixer();
    if (!channel) {
        mixer.stop(0);
        return;
    }
    if (mixer.isActive(*channel)) mixer.stop(*channel);
}

void setVolume(engine::Runtime& rt, std::optional<int> channel, std::optional<double> volume) {
    if (!channel || !volume) return;
    rt.mixer().setVolume(*channel, static_cast<float>(*volume));
}

engine::TimerHandle increaseVolume(engine::Runtime& rt, int channel, double target, double duration,
                                   std::function<void()> onDone) {
    double wanted = duration * 100;
    // At least one step: a zero count would make the timer endless.
    int steps = wanted >= 1 ? static_cast<int>(std::lround(std::min(wanted, kMaxFadeSteps))) : 1;
    // A duration of 0.3 gives 30 steps, so a target of 0.6 rises by 0.02 every 10 ms and is
    // reached at count 30, when onDone runs too. The closure refers to the runtime, which must
    // outlive the timer.
    double increment = target / steps;
    return rt.timers().after(
        10,
        [&rt, channel, increment, steps, onDone = std::move(onDone)](engine::TimerEvent& e) {
            rt.mixer().setVolume(channel, static_cast<float>(increment * e.count));
            if (e.count >= steps && onDone) onDone();
        },
        steps);
}

std::string soundExtension(const std::string& platformName) {
    return platformName == "WinPhone" ? ".ogg" : ".mp3";
}

engine::SoundHandle loadSound(engine::Runtime& rt, const std::string& name) {
    std::string path = rt.files().resourcePath("audio/" + name + soundExtension(rt.device().platformName));
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec) || !engine::Files::canRead(path)) {
        std::fprintf(stderr, "zandrix: cannot load sound %s: no such file\n", path.c_str());
        return nullptr;
    }
    // The eight soundtracks would take some 42 MB decoded; they stream instead.
    bool streamed = name.starts_with("soundtrack");
    return rt.mixer().load(path, streamed);
}

} // namespace libAudio
