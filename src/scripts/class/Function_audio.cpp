// Sound effects and music under the player's switches and volumes.
#include "Function.h"
#include "global.h"

namespace Function {

// Looked up with find, as indexing would add an empty entry to the map for each unknown name.
engine::SoundHandle sound(const std::string& name) {
    auto it = global.audio.find(name);
    return it == global.audio.end() ? nullptr : it->second;
}

std::optional<int> playSound(engine::Runtime& rt, const engine::SoundHandle& sound,
                             const std::optional<libAudio::PlayOptions>& options, bool restart) {
    // With sound on, the result is the channel playAudio gave, and the player's volume is set on
    // it at once.
    if (global.isSound()) {
        auto channel = libAudio::playAudio(rt, sound, options, restart);
        libAudio::setVolume(rt, channel, global.volumeSound());
        return channel;
    }
    // Callers that chain work on a sound's end still go on, half a second later.
    std::optional<int> channel = options ? options->channel : std::nullopt;
    auto onComplete = options ? options->onComplete : nullptr;
    // The timer runs after this call has returned, so it holds its own copies of the sound,
    // channel and callback rather than a reference to the options.
    global.timer.append(rt.timers().after(500, [sound, channel, onComplete] {
        if (onComplete) onComplete(libAudio::CompletionNotice{true, channel, sound, "audio"});
    }));
    return std::nullopt;
}

void playClick(engine::Runtime& rt, bool restart) {
    libAudio::PlayOptions click;
    click.channel = Global::CHANNEL_CLICK;
    playSound(rt, sound("click"), click, restart);
}

std::optional<int> playMusic(engine::Runtime& rt, const engine::SoundHandle& sound,
                             const std::optional<libAudio::PlayOptions>& options, bool restart) {
    if (!global.isMusic()) return std::nullopt;
    libAudio::PlayOptions defaults;
    defaults.channel = Global::CHANNEL_MUSIC;
    defaults.loops = -1;
    // The defaults apply whole or not at all: a caller passing options must set the channel and
    // loops itself.
    auto channel = libAudio::playAudio(rt, sound, options.value_or(defaults), restart);
    // Nothing to fade when nothing started.
    if (!channel) return std::nullopt;
    // Silenced before the fade begins, so that the track rises from zero to the player's music
    // volume instead of starting loud.
    libAudio::setVolume(rt, channel, 0.0);
    libAudio::increaseVolume(rt, *channel, global.volumeMusic());
    return channel;
}

} // namespace Function
