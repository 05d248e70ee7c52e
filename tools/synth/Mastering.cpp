/*
 * Measures the level of interleaved audio and changes it in place. master drives the rest: it
 * compares a measurement with the song's target, applies one gain to all samples and, for a
 * loudness target, runs the limiter and measures again. trimSilence stands apart and only shapes
 * the end of the audio. Silence is reported as -200 dB throughout, so no caller has to deal with
 * minus infinity.
 */
#include "Mastering.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Second-order filter in direct form I, with coefficients already divided by a0. It carries the
// history of one signal, so each channel needs its own copy.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of the K-weighting curve (a high shelf for the head, a high-pass for the low end),
// worked out for our sample rate from their analogue corner frequencies and gains.
std::pair<Biquad, Biquad> kWeighting() {
    double fs = kSampleRate;
    double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(kPi * f0 / fs);
    double vh = std::pow(10.0, gainDb / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(kPi * f0 / fs);
    a0 = 1 + k / q + k * k;
    // The numerator stays 1, -2, 1 without division by a0, as in the BS.1770 coefficient table.
    Biquad highpass{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    return {shelf, highpass};
}

// Takes power, not amplitude, hence the factor 10: a power of 0.01 gives -20.
double toDb(double power) {
    return power > 0 ? 10 * std::log10(power) : -200;
}

} // namespace

double peakDb(const Audio& audio) {
    float peak = 0;
    for (float s : audio.samples)
        peak = std::max(peak, std::fabs(s));
    // Amplitude takes the factor 20: a peak of 0.5 gives about -6.02.
    return peak > 0 ? 20 * std::log10(double(peak)) : -200;
}

double rmsDb(const Audio& audio) {
    double sum = 0;
    for (float s : audio.samples)
        sum += double(s) * s;
    return audio.samples.empty() ? -200 : toDb(sum / double(audio.samples.size()));
}

double integratedLoudness(const Audio& audio) {
    size_t frames = audio.frames();
    auto ch = size_t(audio.channels);
    if (frames == 0) return -200;
    // Squared K-weighted samples summed over channels.
    std::vector<double> power(frames, 0);
    for (size_t c = 0; c < ch; ++c) {
        // Fresh filters for each channel, so no history leaks from one into the next.
        auto [shelf, hp] = kWeighting();
        for (size_t f = 0; f < frames; ++f) {
            double y = hp.run(shelf.run(audio.samples[f * ch + c]));
            power[f] += y * y;
        }
    }
    // Blocks of 400 ms that start every 100 ms, so neighbours overlap by three quarters.
    const size_t block = kSampleRate * 4 / 10, hop = kSampleRate / 10;
    // Too short for a single block: take the plain mean without gating.
    if (frames < block) {
        double sum = 0;
        for (double p : power)
            sum += p;
        return -0.691 + toDb(sum / double(frames));
    }
    std::vector<double> blocks;
    // Sum of the current block. Each hop subtracts the frames that leave and adds those that
    // enter, which avoids summing whole blocks again.
    double running = 0;
    for (size_t f = 0; f < block; ++f)
        running += power[f];
    for (size_t start = 0;; start += hop) {
        blocks.push_back(running / double(block));
        // Stops before the next block would read past the end; a remainder shorter than a hop is
        // not measured.
        if (start + hop + block > frames) break;
        for (size_t f = start; f < start + hop; ++f)
            running -= power[f];
        for (size_t f = start + block; f < start + block + hop; ++f)
            running += power[f];
    }
    // Mean power of the blocks louder than the threshold, or 0 when none is.
    auto gatedMean = [&](double thresholdLufs) {
        double sum = 0;
        size_t n = 0;
        for (double b : blocks)
            if (-0.691 + toDb(b) > thresholdLufs) sum += b, ++n;
        return n ? sum / double(n) : 0.0;
    };
    double ungated = gatedMean(-70);
    if (ungated <= 0) return -200;
    // The second gate lies 10 below the loudness found with the first: -14 puts it at -24.
    double relative = -0.691 + toDb(ungated) - 10;
    return -0.691 + toDb(gatedMean(relative));
}

// Works out the gain each frame needs, takes the minimum over the look-ahead, lets it recover
// slowly, averages it and applies it. All channels share one gain, so the stereo image does not
// shift.
void limitPeaks(Audio& audio, double ceilingDb, bool circular) {
    size_t n = audio.frames();
    auto ch = size_t(audio.channels);
    if (n == 0) return;
    const float ceiling = float(std::pow(10.0, ceilingDb / 20));
    const size_t ahead = size_t(0.004 * kSampleRate);
    // One-pole coefficient with a time constant of 80 ms.
    const double release = 1 - std::exp(-1.0 / (0.08 * kSampleRate));
    // A circular run goes round twice and keeps the second lap, whose gain has settled from the end.
    size_t laps = circular ? 2 : 1;
    size_t total = n * laps;
    // Gain that brings the loudest channel of frame i down to the ceiling. Past the end, a loop
    // wraps to its start and a one-shot needs no reduction.
    auto need = [&](size_t i) {
        if (!circular && i >= n) return 1.0f;
        size_t f = i % n;
        float peak = 0;
        for (size_t c = 0; c < ch; ++c)
            peak = std::max(peak, std::fabs(audio.samples[f * ch + c]));
        return peak > ceiling ? ceiling / peak : 1.0f;
    };
    // Lowest needed gain over the next `ahead` frames (monotonic queue), then a slow release.
    std::vector<float> gain(total);
    std::deque<std::pair<size_t, float>> window;
    size_t fed = 0;
    double held = 1;
    for (size_t i = 0; i < total; ++i) {
        while (fed <= i + ahead) {
            float g = need(fed);
            // An older entry that is no lower than the new one can never be the minimum again.
            // Dropping it keeps the gains rising from front to back, so the front is the minimum.
            while (!window.empty() && window.back().second >= g)
                window.pop_back();
            window.push_back({fed, g});
            ++fed;
        }
        while (window.front().first < i)
            window.pop_front();
        // Drops at once to a lower gain but climbs back only by a fraction of the distance to 1.
        held = std::min(double(window.front().second), held + (1 - held) * release);
        gain[i] = float(held);
    }
    // Averaging over the look-ahead turns the steps into ramps that reach each low point in time.
    double sum = double(ahead + 1); // as if unity gain came before the start
    std::vector<float> smooth(total);
    for (size_t i = 0; i < total; ++i) {
        sum += gain[i];
        // Drops the gain that leaves the window, so the sum always spans ahead + 1 frames.
        sum -= i > ahead ? gain[i - ahead - 1] : 1.0f;
        smooth[i] = float(sum / double(ahead + 1));
    }
    size_t first = total - n;
    for (size_t f = 0; f < n; ++f) {
        float g = std::min(smooth[first + f], 1.0f);
        for (size_t c = 0; c < ch; ++c) {
            float& s = audio.samples[f * ch + c];
            // The clamp enforces the ceiling on whatever the averaged gain leaves above it.
            s = std::clamp(s * g, -ceiling, ceiling);
        }
    }
}

void trimSilence(Audio& audio, bool cutTail) {
    size_t n = audio.frames();
    auto ch = size_t(audio.channels);
    if (n == 0) return;
    if (cutTail) {
        float peak = 0;
        for (float s : audio.samples)
            peak = std::max(peak, std::fabs(s));
        // A factor of 0.001 is 60 dB below the peak. In pure silence nothing exceeds it, and last
        // stays 0.
        float floor = peak * 0.001f;
        size_t last = 0;
        for (size_t f = 0; f < n; ++f)
            for (size_t c = 0; c < ch; ++c)
                if (std::fabs(audio.samples[f * ch + c]) > floor) last = f;
        // Keeps 10 ms past the last audible frame, which leaves room for the 5 ms fade below.
        n = std::min(n, last + 1 + size_t(0.01 * kSampleRate));
        audio.samples.resize(n * ch);
    }
    size_t fade = std::min(n, size_t(0.005 * kSampleRate));
    for (size_t i = 0; i < fade; ++i) {
        size_t f = n - fade + i;
        // Never quite reaches 1 or 0: a fade of 4 frames gives 0.8, 0.6, 0.4, 0.2.
        float g = float(fade - i) / float(fade + 1);
        for (size_t c = 0; c < ch; ++c)
            audio.samples[f * ch + c] *= g;
    }
}

void master(Audio& audio, const Song& song) {
    if (audio.samples.empty()) return;
    auto scale = [&](double db) {
        // The clamp bounds the gain for near-silent audio: a target of -14 against a measured -200
        // asks for 186 dB and gets 60.
        auto gain = float(std::pow(10.0, std::clamp(db, -60.0, 60.0) / 20));
        for (float& s : audio.samples)
            s *= gain;
    };
    if (!song.loudness) {
        scale(song.peak - peakDb(audio));
        return;
    }
    // Limiting takes a little loudness away; a couple of rounds bring it back to the target.
    for (int round = 0; round < 3; ++round) {
        double miss = *song.loudness - integratedLoudness(audio);
        // The first round always runs, so the peak ceiling is applied even when the loudness is
        // already right.
        if (round > 0 && std::fabs(miss) < 0.05) break;
        scale(miss);
        limitPeaks(audio, song.peak, song.loop);
    }
}

} // namespace synth
