// Short WAV files made on the spot, and a runtime whose mixer is the SDL2_mixer one on SDL's
// dummy driver, which plays in real time without a sound card.
#pragma once

#include <Headless.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace sdlaudio {

// A 16-bit stereo tone of the given length.
inline void writeWav(const std::string& path, int ms, int rate = 44100) {
    uint32_t frames = static_cast<uint32_t>(static_cast<int64_t>(rate) * ms / 1000);
    uint32_t bytes = frames * 4;
    std::vector<int16_t> pcm(frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(3000 * std::sin(i * 0.05));
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// Puts the SDL2_mixer backend on the dummy driver into the runtime; false when SDL cannot open it.
inline bool useSdlMixer(engine::Runtime& rt) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto mixer = engine::makeSdlMixer();
    if (!mixer) return false;
    rt.setMixer(std::move(mixer));
    return true;
}

} // namespace sdlaudio
