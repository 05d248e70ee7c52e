// zandrix_synth: renders one sound description (assets/audio/NAME.txt) to NAME.mp3 and NAME.ogg.
//
//   zandrix_synth SOURCE.txt OUTPUT_DIR [--wav] [--quiet] [--info] [--solo NAME,NAME...]
//
// --wav   also writes NAME.wav (the exact samples before encoding), for checking a tune by ear.
// --info  lists the sections and patterns with their lengths in bars.
// --solo  plays only the named instruments (to hear or measure one part of the mix).
// Warnings about the file go to stderr and name the file and line; the sound is still made from what
// could be read. The exit code is non-zero only when there is nothing to write.

#include "Encode.h"
#include "Mastering.h"
#include "Render.h"
#include "Song.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool writeFile(const fs::path& path, const synth::Bytes& bytes) {
    // Written beside the target and renamed, so a failed run never leaves half a file behind.
    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    return !ec;
}

void printInfo(const synth::Song& song) {
    double bar = song.beatsPerBar;
    std::printf("tempo %.1f, %d beats a bar\n", song.tempo, song.beatsPerBar);
    for (auto& p : song.patterns)
        std::printf("  pattern %-12s %6.2f bars\n", p.name.c_str(), p.length / bar);
    double total = 0;
    for (auto& s : song.sections) {
        double len = 0;
        for (auto& part : s.parts)
            len = std::max(len, song.patterns[size_t(part.pattern)].length);
        std::printf("  section %-10s x%d of %5.2f bars, from bar %g\n", s.label.c_str(), s.repeat, len / bar,
                    total / bar + 1);
        total += len * s.repeat;
    }
    std::printf("  total %.2f bars, %.2f s\n", total / bar, total * 60 / song.tempo);
}

synth::Bytes wavBytes(const synth::Audio& a) {
    synth::Bytes b;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    auto data = uint32_t(a.samples.size() * 2);
    tag("RIFF");
    put(36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(uint32_t(a.channels), 2);
    put(synth::kSampleRate, 4);
    put(uint32_t(synth::kSampleRate * a.channels * 2), 4);
    put(uint32_t(a.channels * 2), 2);
    put(16, 2);
    tag("data");
    put(data, 4);
    for (float s : a.samples) {
        float c = s > 1 ? 1 : (s < -1 ? -1 : s);
        put(uint32_t(int32_t(std::lround(c * 32767.0f))) & 0xffff, 2);
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE.txt OUTPUT_DIR [--wav] [--quiet] [--info] [--solo NAME,...]\n",
                     argv[0]);
        return 2;
    }
    fs::path source = argv[1], outDir = argv[2];
    bool wav = false, quiet = false, info = false;
    std::string solo;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wav") == 0)
            wav = true;
        else if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (std::strcmp(argv[i], "--info") == 0)
            info = true;
        else if (std::strcmp(argv[i], "--solo") == 0 && i + 1 < argc)
            solo = "," + std::string(argv[++i]) + ",";
        else
            std::fprintf(stderr, "%s: unknown option %s ignored\n", argv[0], argv[i]);
    }

    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], source.string().c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = synth::parseSong(text, source.string());
    for (auto& w : parsed.warnings)
        std::fprintf(stderr, "%s\n", w.c_str());

    synth::Song& song = parsed.song;
    if (info) printInfo(song);
    if (!solo.empty())
        for (auto& ins : song.instruments)
            if (solo.find("," + ins.name + ",") == std::string::npos) ins.volume = 0;

    synth::Audio audio = synth::renderMix(song);
    double mixRms = synth::rmsDb(audio), mixPeak = synth::peakDb(audio);
    synth::master(audio, song);
    if (audio.frames() == 0) {
        std::fprintf(stderr, "%s: %s has no notes to play; nothing written\n", argv[0],
                     source.string().c_str());
        return 1;
    }

    std::string name = source.stem().string();
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // The two encoders are independent; running them side by side halves the wait.
    synth::Bytes mp3;
    std::thread mp3Worker([&] { mp3 = synth::encodeMp3(audio, song.bitrate); });
    auto ogg = synth::encodeOgg(audio, song.quality, name, song.title);
    mp3Worker.join();
    if (mp3.empty() || ogg.empty()) {
        std::fprintf(stderr, "%s: encoding %s failed\n", argv[0], source.string().c_str());
        return 1;
    }
    bool ok = writeFile(outDir / (name + ".mp3"), mp3) && writeFile(outDir / (name + ".ogg"), ogg);
    if (ok && wav) ok = writeFile(outDir / (name + ".wav"), wavBytes(audio));
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], outDir.string().c_str());
        return 1;
    }
    if (!quiet)
        std::printf("%s: %.2f s, peak %.1f dBFS, RMS %.1f dBFS, %.1f LUFS (mix before levelling: peak %.1f, "
                    "RMS %.1f)\n",
                    name.c_str(), double(audio.frames()) / synth::kSampleRate, synth::peakDb(audio),
                    synth::rmsDb(audio), synth::integratedLoudness(audio), mixPeak, mixRms);
    return 0;
}
