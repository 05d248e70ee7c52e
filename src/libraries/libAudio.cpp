// Placeholder until sound lands.
#include "libAudio.h"

namespace libAudio {
// Always returns an empty optional, of the type stopAudio and setVolume accept, so callers can
// pass the result on without testing it first.
std::optional<int> playAudio(engine::Runtime&, const engine::SoundHandle&, const std::optional<PlayOptions>&, bool) {
    return std::nullopt;
}
void stopAudio(engine::Runtime&, std::optional<int>) {}
void setVolume(engine::Runtime&, std::optional<int>, std::optional<double>) {}
engine::TimerHandle increaseVolume(engine::Runtime&, int, double, double, std::function<void()>) { return {}; }
} // namespace libAudio
