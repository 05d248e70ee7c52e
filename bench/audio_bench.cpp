// Loading the game's 13 sounds and playing through the soundtracks on the SDL2_mixer backend
// (SDL's dummy driver unless SDL_AUDIODRIVER says otherwise), with the peak resident memory.
// The sounds come from audio/ in the resource directory: ZANDRIX_RES_DIR, else beside the binary;
// ZANDRIX_AUDIO_EXT=.ogg measures the Ogg files.
#include "global.h"
#include "libAudio.h"

#include <Headless.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// VmHWM and VmRSS in MB from /proc/self/status.
double statusMb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

// Starts a fresh peak from the present size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::unique_ptr<engine::Runtime> audioRuntime(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    engine::HeadlessOptions o;
    if (const char* dir = std::getenv("ZANDRIX_RES_DIR")) o.resourceDir = dir;
    if (const char* ext = std::getenv("ZANDRIX_AUDIO_EXT")) global.ext_audio = ext;
    auto rt = engine::makeHeadless(o);
    auto mixer = engine::makeSdlMixer();
    if (!mixer) {
        state.SkipWithError("no SDL audio driver");
        return nullptr;
    }
    rt->setMixer(std::move(mixer));
    rt->mixer().reserveChannels(20);
    return rt;
}

// All 13 sounds as the loading screen loads them; with decodeAll the soundtracks are decoded too.
std::map<std::string, engine::SoundHandle> loadAll(engine::Runtime& rt, bool decodeAll) {
    std::map<std::string, engine::SoundHandle> audio;
    for (const auto& name : global.list_audio) {
        if (decodeAll)
            audio[name] = rt.mixer().load(rt.files().resourcePath("audio/" + name + global.ext_audio), false);
        else
            audio[name] = libAudio::loadSound(rt, name);
    }
    return audio;
}

void reportMemory(benchmark::State& state, double baseMb) {
    double peak = statusMb("VmHWM");
    state.counters["peak_MB"] = peak;
    state.counters["above_start_MB"] = peak - baseMb;
}

// Arg 0: as the game loads them (soundtracks streamed); arg 1: everything decoded, for comparison.
void BM_LoadSounds(benchmark::State& state) {
    auto rt = audioRuntime(state);
    if (!rt) return;
    bool decodeAll = state.range(0) == 1;
    resetPeak();
    double base = statusMb("VmRSS");
    size_t loaded = 0;
    for (auto _ : state) {
        auto audio = loadAll(*rt, decodeAll);
        loaded = 0;
        for (auto& [name, h] : audio)
            loaded += h != nullptr;
        benchmark::DoNotOptimize(audio);
    }
    if (loaded != global.list_audio.size()) state.SkipWithError("some sounds are missing");
    state.counters["sounds"] = static_cast<double>(loaded);
    reportMemory(state, base);
}
BENCHMARK(BM_LoadSounds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Load as the game does, then play each soundtrack for a while on channel 1 with the fade-in,
// switching tracks as a level-up does; frames and the audio thread run in real time.
void BM_MusicSession(benchmark::State& state) {
    auto rt = audioRuntime(state);
    if (!rt) return;
    resetPeak();
    double base = statusMb("VmRSS");
    for (auto _ : state) {
        auto audio = loadAll(*rt, false);
        for (int track = 1; track <= 8; ++track) {
            auto& sound = audio["soundtrack" + std::to_string(track)];
            rt->mixer().stop(1);
            rt->mixer().play(sound, 1, -1, {});
            libAudio::increaseVolume(*rt, 1, 0.7);
            for (int frame = 0; frame < 15; ++frame) {
                rt->step();
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
            if (!rt->mixer().isActive(1)) state.SkipWithError("the soundtrack is not playing");
        }
        rt->mixer().stop(0);
    }
    reportMemory(state, base);
}
BENCHMARK(BM_MusicSession)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
