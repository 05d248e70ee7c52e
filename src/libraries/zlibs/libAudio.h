// Thin layer over the mixer: play on a channel with or without cutting it off, stop, volume, fade in.
#pragma once

#include <Runtime.h>

#include <functional>
#include <optional>
#include <string>

namespace libAudio {

struct CompletionNotice {
    bool completed = true;
    std::optional<int> channel;
    engine::SoundHandle handle;
    std::string name = "audio";
};

// Every member has an initializer so that `{.channel = 2}` compiles without warnings.
struct PlayOptions {
    std::optional<int> channel{};
    std::optional<int> loops{}; // -1 endless
    std::function<void(const CompletionNotice&)> onComplete{};
};

// The channel the sound started on, or nothing when nothing started.
std::optional<int> playAudio(engine::Runtime& rt, const engine::SoundHandle& sound,
                             const std::optional<PlayOptions>& options = std::nullopt, bool restart = false);
void stopAudio(engine::Runtime& rt, std::optional<int> channel = std::nullopt);
void setVolume(engine::Runtime& rt, std::optional<int> channel, std::optional<double> volume);
// Fades a channel in over duration seconds in steps of 10 ms; the timer is in no registry.
engine::TimerHandle increaseVolume(engine::Runtime& rt, int channel, double target = 1, double duration = 0.3,
                                   std::function<void()> onDone = {});

// The sound files' extension on a platform: ".ogg" on WinPhone, ".mp3" everywhere else.
std::string soundExtension(const std::string& platformName);
// Loads "audio/" + name + the extension of the runtime's platform from the resource directory;
// the soundtracks stream from their files while they play. Null, with a message naming the file,
// when it cannot be read.
engine::SoundHandle loadSound(engine::Runtime& rt, const std::string& name);

} // namespace libAudio
