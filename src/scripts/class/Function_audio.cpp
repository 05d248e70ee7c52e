// Placeholder until sound lands.
#include "Function.h"
#include "global.h"

namespace Function {
engine::SoundHandle sound(const std::string& name) {
    auto it = global.audio.find(name);
    return it == global.audio.end() ? nullptr : it->second;
}
std::optional<int> playSound(engine::Runtime&, const engine::SoundHandle&, const std::optional<libAudio::PlayOptions>&,
                             bool) {
    return std::nullopt;
}
std::optional<int> playMusic(engine::Runtime&, const engine::SoundHandle&, const std::optional<libAudio::PlayOptions>&,
                             bool) {
    return std::nullopt;
}
} // namespace Function
