/*
 * Synthesises a song into audio samples. renderMix has schedule turn the patterns into a list of
 * voices, renders them one instrument at a time into a stereo bus, and adds each bus to the master
 * and to the echo and reverb inputs. The effects are then mixed in, the offset is filtered out and
 * the wanted range is copied to the output in the song's channel count. renderSong sets the final
 * level on top. All random numbers derive from a note's place in the schedule, so a song renders
 * the same way each time.
 */
#include "Render.h"

#include "Mastering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 32; // samples between updates of pitch and filter

// One note to play. Pitches are in semitones with 69 at 440 Hz. start counts from the beginning of
// the song until renderMix shifts it to count from the beginning of the bus.
struct Voice {
    int64_t start = 0; // frame
    double length = 0; // seconds held, before the instrument's gate
    double pitch = 60;
    double fromPitch = -1; // glide source, <0 for none
    double velocity = 1;
    int instrument = 0;
    uint32_t seed = 1;
};

// Scrambles the bits so that neighbouring seeds give unrelated results.
uint32_t mix32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

struct Random {
    uint32_t state;
    // Xorshift would stay at zero forever, so the lowest bit is forced on.
    explicit Random(uint32_t seed) : state(mix32(seed) | 1u) {}
    float next() { // -1..1
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(int32_t(state)) * (1.0f / 2147483648.0f);
    }
};

// Left fractional on purpose: rounding here would add up to drift over a long song.
double beatFrames(const Song& song) {
    return 60.0 / song.tempo * kSampleRate;
}

// The longest pattern sets the length of a section; schedule repeats the shorter ones to fill it.
double sectionBeats(const Song& song, const Section& s) {
    double len = 0;
    for (auto& p : s.parts)
        len = std::max(len, song.patterns[size_t(p.pattern)].length);
    return len;
}

double totalBeats(const Song& song) {
    double beats = 0;
    for (auto& s : song.sections)
        beats += sectionBeats(song, s) * s.repeat;
    return beats;
}

// Delays the second quarter-beat of each half beat. With swing 0.5, beat 1.25 moves to 1.375,
// while 1.5 stays put. The tolerance absorbs rounding in the beat sums.
double swung(const Song& song, double beat) {
    double within = std::fmod(beat, 0.5);
    if (song.swing > 0 && std::fabs(within - 0.25) < 1e-6) return beat + song.swing * 0.25;
    return beat;
}

// Every note of one pass through the sections, in song order.
std::vector<Voice> schedule(const Song& song) {
    std::vector<Voice> voices;
    double sectionStart = 0;
    double secondsPerBeat = 60.0 / song.tempo;
    for (auto& section : song.sections) {
        double len = sectionBeats(song, section);
        for (int r = 0; r < section.repeat; ++r, sectionStart += len) {
            for (auto& part : section.parts) {
                auto& pattern = song.patterns[size_t(part.pattern)];
                // A pattern of length 0 would never advance the loop below.
                if (pattern.length <= 0) continue;
                // Repeats the pattern up to the section's end: 4 beats in a section of 16 start at
                // 0, 4, 8 and 12. The small margin stops a rounding error from adding one more
                // pass.
                for (double offset = 0; offset < len - 1e-9; offset += pattern.length) {
                    for (auto& track : pattern.tracks) {
                        // A part may replace the instrument, and below the pitch, only on
                        // transposable tracks.
                        int instrument =
                            track.transposable && part.instrument >= 0 ? part.instrument : track.instrument;
                        auto& ins = song.instruments[size_t(instrument)];
                        for (auto& n : track.notes) {
                            // The last repeat may overrun the section: a 3-beat pattern in 4 beats
                            // starts again at 3 and keeps only its notes before beat 1.
                            if (offset + n.beat >= len - 1e-9) continue;
                            Voice v;
                            double beat = swung(song, sectionStart + offset + n.beat);
                            // Rounded from the absolute beat, so errors do not build up from note
                            // to note.
                            v.start = std::llround(beat * beatFrames(song));
                            v.length = n.length * secondsPerBeat;
                            v.pitch = n.pitch + 12 * ins.octave + (track.transposable ? part.transpose : 0);
                            v.velocity = n.velocity;
                            v.instrument = instrument;
                            // Seeded by the note's place in the list before sorting, so each note
                            // gets its own random sequence.
                            v.seed = mix32(uint32_t(voices.size()) * 2654435761u + 12345u);
                            voices.push_back(v);
                        }
                    }
                }
            }
        }
    }
    // Stable, so notes that start together keep song order, which linkGlides relies on.
    std::stable_sort(voices.begin(), voices.end(),
                     [](const Voice& a, const Voice& b) { return a.start < b.start; });
    return voices;
}

// Glides start from the previous note on the same instrument.
void linkGlides(const Song& song, std::vector<Voice>& voices) {
    // -1 means that the instrument has not played yet, and the note then starts without a glide.
    std::vector<double> last(song.instruments.size(), -1);
    for (auto& v : voices) {
        if (song.instruments[size_t(v.instrument)].glide > 0) v.fromPitch = last[size_t(v.instrument)];
        last[size_t(v.instrument)] = v.pitch;
    }
}

double fall(double x) { // 1 at x = 0, 0 at x = 1, falling fast first like a natural decay
    // Subtracting this remainder makes the curve end at exactly 0. Halfway, at x = 0.5, it is
    // already down to about 0.12.
    static const double floor = std::exp(-4.0);
    if (x >= 1) return 0;
    return (std::exp(-4.0 * x) - floor) / (1 - floor);
}

// Attack, decay and release times in seconds, a sustain level, and the moment of release in hold.
// The times must be above 0 because they are divided by; VoiceRenderer sees to that.
struct Envelope {
    double a, d, s, r, hold;
    double held(double t) const {
        if (t < a) return t / a;
        if (t < a + d) return s + (1 - s) * fall((t - a) / d);
        return s;
    }
    double at(double t) const {
        if (t < hold) return held(t);
        // Releases from the level actually reached. With an attack of 0.1 and a hold of 0.05, the
        // fall starts at 0.5, without a jump.
        return held(hold) * fall((t - hold) / r);
    }
    double end() const {
        // With no sustain the voice is silent once the decay ends, so a long hold need not be
        // rendered.
        double heldUntil = s <= 0 ? std::min(hold, a + d) : hold;
        return heldUntil + r;
    }
};

// Correction that rounds off a step at the phase wrap to reduce aliasing. t is the phase and dt
// its step per sample, and only the sample on each side of the wrap is touched. It goes to 1 just
// before the wrap and is -1 at it, so a saw, which subtracts it, passes through 0 there instead of
// leaping from 1 to -1.
double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// Zero-delay state-variable filter.
struct Svf {
    double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 2;
    // Changes only the coefficients and keeps the state, so the cutoff can move while a note
    // sounds.
    void set(double cutoff, double resonance) {
        // The upper limit keeps the tangent well short of its pole at half the sample rate.
        double g = std::tan(kPi * std::clamp(cutoff, 20.0, 0.45 * kSampleRate) / kSampleRate);
        // Damping: resonance 0 gives 2, and a resonance of 1 would give 0, where the filter rings
        // without end.
        k = 2 - 2 * resonance;
        a1 = 1 / (1 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    double run(double v0, FilterType type) {
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        switch (type) {
        case FilterType::Lowpass:
            return v2;
        case FilterType::Highpass:
            // What remains of the input once the band and low parts are removed.
            return v0 - k * v1 - v2;
        case FilterType::Bandpass:
            // Scaling by k holds the gain at the centre frequency to 1 at any resonance.
            return k * v1;
        case FilterType::None:
            break;
        }
        return v0;
    }
};

constexpr std::array<double, 6> kMetalRatios = {1.0, 1.4827, 1.8003, 2.5460, 2.6303, 3.8967};

// Running state of one unison voice. Phases count cycles and stay in 0..1.
struct Oscillator {
    double phase = 0;
    double modPhase = 0;
    std::array<double, 6> metal{};
    float held = 0; // sample-and-hold value of chip noise
};

// Plays one voice. The object keeps a reference to the instrument, which must outlive it. render
// advances the phases, filters and random numbers, so one object serves for one rendering;
// renderMix builds a separate one just to ask for the duration.
class VoiceRenderer {
  public:
    VoiceRenderer(const Instrument& ins, const Voice& v) : ins_(ins), v_(v), random_(v.seed) {
        env_ = {std::max(ins.attack, 0.001), std::max(ins.decay, 0.001), ins.sustain,
                std::max(ins.release, 0.002), v.length * ins.gate};
        int n = ins.unison;
        for (int k = 0; k < n; ++k) {
            Oscillator o;
            if (n > 1) {
                // Random start phases keep stacked voices from beginning in step; a single voice
                // starts at 0.
                o.phase = (random_.next() + 1) * 0.5;
                // Spreads the voices evenly over -1..1; three give -1, 0 and 1.
                double pos = double(k) / (n - 1) * 2 - 1;
                // detune is the full width in cents: 20 puts the outer voices at -10 and +10.
                detune_.push_back(std::pow(2.0, ins.detune * 0.5 * pos / 1200.0));
                double p = std::clamp(ins.pan + ins.spread * pos, -1.0, 1.0);
                // Equal-power pan: the squares of both gains add up to 1, and the centre gives
                // about 0.707 each.
                gainL_.push_back(std::cos((p + 1) * kPi / 4));
                gainR_.push_back(std::sin((p + 1) * kPi / 4));
            } else {
                detune_.push_back(1);
                gainL_.push_back(std::cos((ins.pan + 1) * kPi / 4));
                gainR_.push_back(std::sin((ins.pan + 1) * kPi / 4));
            }
            for (auto& m : o.metal)
                m = (random_.next() + 1) * 0.5;
            osc_.push_back(o);
        }
        // Voices with unrelated phases add in power, so the level grows with the root of their
        // number; four are scaled by 0.5.
        norm_ = 1.0 / std::sqrt(double(n));
        driveGain_ = 1 + 6 * ins.drive;
        // Makes an input of 1 come out as 1 at any drive setting.
        driveNorm_ = 1 / std::tanh(driveGain_);
    }

    double seconds() const { return env_.end(); }

    // Adds the voice to the stereo bus, starting at its start frame.
    void render(std::vector<float>& bus, size_t busFrames) {
        auto total = int64_t(std::ceil(seconds() * kSampleRate));
        double dt = 1.0 / kSampleRate;
        // Pitch and filter are worked out once per block, since doing it for each sample would be
        // costly.
        for (int64_t i = 0; i < total; i += kBlock) {
            double t = double(i) * dt;
            double semis = pitchAt(t);
            double freq = 440.0 * std::pow(2.0, (semis - 69) / 12.0);
            updateFilter(t, freq);
            double envNow = env_.at(t);
            // The envelope is interpolated between the block's two ends, as steps in volume would
            // be heard.
            double envNext = env_.at(t + kBlock * dt);
            int64_t n = std::min<int64_t>(kBlock, total - i);
            for (int64_t j = 0; j < n; ++j) {
                int64_t frame = v_.start + i + j;
                // The voice began before the bus does. Envelope and pitch still run by its true
                // time, but the oscillators first advance at the bus's first frame.
                if (frame < 0) continue;
                // Frames only increase from here, so nothing further can land on the bus.
                if (size_t(frame) >= busFrames) return;
                double env = envNow + (envNext - envNow) * double(j) / kBlock;
                double tt = t + double(j) * dt;
                double amp = env * v_.velocity * ins_.volume * norm_;
                double l = 0, r = 0;
                if (osc_.size() == 1) {
                    // One voice: shape and filter it once, then pan.
                    double s = sample(osc_[0], freq, tt);
                    // Drive comes before the filter, which can then tame the harmonics it adds.
                    if (ins_.drive > 0) s = std::tanh(s * driveGain_) * driveNorm_;
                    if (ins_.filter != FilterType::None) s = filterL_.run(s, ins_.filter);
                    l = s * gainL_[0];
                    r = s * gainR_[0];
                } else {
                    for (size_t k = 0; k < osc_.size(); ++k) {
                        double s = sample(osc_[k], freq * detune_[k], tt);
                        l += s * gainL_[k];
                        r += s * gainR_[k];
                    }
                    // Drive acts on the summed stack, so the unison voices also distort against
                    // each other.
                    if (ins_.drive > 0) {
                        l = std::tanh(l * driveGain_) * driveNorm_;
                        r = std::tanh(r * driveGain_) * driveNorm_;
                    }
                    if (ins_.filter != FilterType::None) {
                        l = filterL_.run(l, ins_.filter);
                        r = filterR_.run(r, ins_.filter);
                    }
                }
                bus[size_t(frame) * 2] += float(l * amp);
                bus[size_t(frame) * 2 + 1] += float(r * amp);
            }
        }
    }

  private:
    const Instrument& ins_;
    Voice v_;
    Random random_;
    Envelope env_{};
    std::vector<Oscillator> osc_;
    std::vector<double> detune_, gainL_, gainR_; // per unison voice: frequency ratio and pan gains
    double norm_ = 1, driveGain_ = 1, driveNorm_ = 1;
    Svf filterL_, filterR_;

    // Pitch in semitones at t seconds into the voice: a straight glide from the previous note, a
    // decaying offset and vibrato, added together.
    double pitchAt(double t) const {
        double p = v_.pitch;
        if (v_.fromPitch >= 0 && ins_.glide > 0 && t < ins_.glide)
            p = v_.fromPitch + (p - v_.fromPitch) * t / ins_.glide;
        // After pitchEnvTime less than 1% of the offset is left.
        if (ins_.pitchEnvSemitones != 0) p += ins_.pitchEnvSemitones * std::exp(-5 * t / ins_.pitchEnvTime);
        if (ins_.vibratoDepth > 0 && t > ins_.vibratoDelay) {
            double since = t - ins_.vibratoDelay;
            // Depth is in cents. The vibrato fades in over 0.3 s and its sine starts at 0, so the
            // pitch does not jump when it sets in.
            p += ins_.vibratoDepth / 100 * std::min(1.0, since / 0.3) *
                 std::sin(2 * kPi * ins_.vibratoRate * since);
        }
        return p;
    }

    void updateFilter(double t, double freq) {
        if (ins_.filter == FilterType::None) return;
        double c = ins_.cutoff;
        if (ins_.filterEnvOctaves != 0)
            c *= std::pow(2.0, ins_.filterEnvOctaves * std::exp(-3 * t / ins_.filterEnvTime));
        // Cutoff follows the note relative to middle C: with keytrack 1, an octave up doubles it.
        if (ins_.keytrack > 0) c *= std::pow(freq / 261.63, ins_.keytrack);
        filterL_.set(c, ins_.resonance);
        // Both sides get the same settings but keep their own state.
        filterR_.set(c, ins_.resonance);
    }

    // Returns the value at the current phase, then advances it. Because the phase accumulates, a
    // change of frequency between blocks causes no click.
    double sample(Oscillator& o, double freq, double t) {
        double inc = freq / kSampleRate;
        double out = 0;
        switch (ins_.wave) {
        case Wave::Sine:
            out = std::sin(2 * kPi * o.phase);
            break;
        case Wave::Triangle: {
            // Shifted a quarter cycle so that the wave starts at 0: phase 0 gives 1 - 4 * 0.25.
            double p = o.phase + 0.25;
            if (p >= 1) p -= 1;
            out = 1 - 4 * std::fabs(p - 0.5);
            break;
        }
        case Wave::Saw:
            out = 2 * o.phase - 1 - polyBlep(o.phase, inc);
            break;
        case Wave::Square: {
            double w = ins_.width;
            double falling = o.phase - w;
            if (falling < 0) falling += 1;
            // A pulse has two steps, up at phase 0 and down at w, and each needs its own
            // correction.
            out = (o.phase < w ? 1.0 : -1.0) + polyBlep(o.phase, inc) - polyBlep(falling, inc);
            // Removes the mean of the pulse: a width of 0.25 averages -0.5.
            out -= 2 * w - 1;
            break;
        }
        case Wave::Noise:
            out = random_.next();
            break;
        case Wave::ChipNoise:
            // Draws a new value of 1 or -1 once per cycle, and at the first sample so that the
            // voice does not start on 0.
            if (o.phase + inc >= 1 || t == 0) o.held = random_.next() < 0 ? -1.0f : 1.0f;
            out = o.held;
            break;
        case Wave::Metal:
            for (size_t m = 0; m < kMetalRatios.size(); ++m) {
                // Six square waves at unrelated frequencies; dividing their sum by six below keeps
                // it within -1..1.
                out += o.metal[m] < 0.5 ? 1 : -1;
                o.metal[m] += inc * kMetalRatios[m];
                o.metal[m] -= std::floor(o.metal[m]);
            }
            out /= double(kMetalRatios.size());
            break;
        case Wave::Fm: {
            // Modulation fades with fmDecay, so the tone grows purer; 0 keeps it constant.
            double index = ins_.fmIndex * (ins_.fmDecay > 0 ? std::exp(-t / ins_.fmDecay) : 1.0);
            out = std::sin(2 * kPi * o.phase + index * std::sin(2 * kPi * o.modPhase));
            o.modPhase += inc * ins_.fmRatio;
            o.modPhase -= std::floor(o.modPhase);
            break;
        }
        }
        o.phase += inc;
        // floor rather than a single subtraction, so the phase stays in range even if a step
        // exceeds a whole cycle.
        o.phase -= std::floor(o.phase);
        return out;
    }
};

// Ducks a bus on every beat, as if keyed by a kick drum.
// `origin` is the song frame of the bus's first frame; `period` the loop length (0 for none).
void pump(std::vector<float>& bus, size_t frames, double depth, double beat, size_t origin, size_t period) {
    double attack = 0.01 * kSampleRate;
    double recover = beat * 0.25;
    for (size_t f = 0; f < frames; ++f) {
        size_t at = origin + f;
        // Wrapping at the loop length makes the ducking fall in the same places in both passes of
        // a loop.
        double sinceBeat = std::fmod(double(period ? at % period : at), beat);
        // Rises from 0 to 1 within 10 ms, then dies away with a time constant of a quarter beat. A
        // depth of 0.6 takes the gain down to 0.4 at the lowest point.
        double d = sinceBeat < attack ? sinceBeat / attack : std::exp(-(sinceBeat - attack) / recover);
        float g = float(1 - depth * d);
        bus[f * 2] *= g;
        bus[f * 2 + 1] *= g;
    }
}

// Ping-pong delay: the first repeat comes from the left, the next from the right, and so on.
void echo(const std::vector<float>& in, std::vector<float>& out, size_t frames, const Echo& e, double beat) {
    // At least one frame, since the lines below are read and written at pos.
    auto len = size_t(std::max(1.0, std::round(e.beats * beat)));
    std::vector<float> left(len, 0), right(len, 0);
    // One-pole low-pass for the repeats: tone 0 sets it to 1 kHz and tone 1 to 16 kHz.
    double coef = 1 - std::exp(-2 * kPi * 1000 * std::pow(2.0, e.tone * 4) / kSampleRate);
    double lpL = 0, lpR = 0;
    size_t pos = 0;
    for (size_t f = 0; f < frames; ++f) {
        // Read before it is overwritten, this cell holds what was stored len frames ago.
        double dl = left[pos], dr = right[pos];
        lpL += coef * (dl - lpL);
        lpR += coef * (dr - lpR);
        // New sound enters only the left line, and each line feeds the other. That crossing moves
        // the repeats from side to side, each one duller and scaled by feedback.
        left[pos] = float((in[f * 2] + in[f * 2 + 1]) * 0.5 + e.feedback * lpR);
        right[pos] = float(e.feedback * lpL);
        out[f * 2] += float(dl);
        out[f * 2 + 1] += float(dr);
        if (++pos == len) pos = 0;
    }
}

// A Schroeder-Moorer room: eight damped combs into four allpasses for each side.
void reverb(const std::vector<float>& in, std::vector<float>& out, size_t frames, const Reverb& r) {
    static const std::array<size_t, 8> combs = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static const std::array<size_t, 4> allpasses = {556, 441, 341, 225};
    // The right side's lines are 23 frames longer, so the two sides differ and the room sounds
    // wide.
    constexpr size_t kSpread = 23;
    // Sizes 0 to 1 give 0.7 to 0.98. It must stay below 1 for the room to die away.
    double feedback = 0.7 + 0.28 * r.size;
    double damp = 0.4 * r.damping;
    struct Side {
        std::vector<std::vector<float>> comb, all;
        std::vector<size_t> combPos, allPos;
        std::vector<double> store;
    };
    std::array<Side, 2> sides;
    for (size_t s = 0; s < 2; ++s) {
        for (size_t c : combs)
            sides[s].comb.emplace_back(c + s * kSpread, 0.0f);
        for (size_t a : allpasses)
            sides[s].all.emplace_back(a + s * kSpread, 0.0f);
        sides[s].combPos.assign(combs.size(), 0);
        sides[s].allPos.assign(allpasses.size(), 0);
        sides[s].store.assign(combs.size(), 0);
    }
    for (size_t f = 0; f < frames; ++f) {
        // A small input gain, as eight combs add up and each builds on its own feedback.
        double input = (in[f * 2] + in[f * 2 + 1]) * 0.015;
        for (size_t s = 0; s < 2; ++s) {
            auto& side = sides[s];
            double acc = 0;
            for (size_t c = 0; c < combs.size(); ++c) {
                auto& buf = side.comb[c];
                double y = buf[side.combPos[c]];
                // Low-pass inside the loop, so high notes fade sooner than low ones with each
                // round.
                side.store[c] = y * (1 - damp) + side.store[c] * damp;
                buf[side.combPos[c]] = float(input + side.store[c] * feedback);
                if (++side.combPos[c] == buf.size()) side.combPos[c] = 0;
                acc += y;
            }
            for (size_t a = 0; a < allpasses.size(); ++a) {
                auto& buf = side.all[a];
                double b = buf[side.allPos[a]];
                buf[side.allPos[a]] = float(acc + b * 0.5);
                acc = b - acc;
                if (++side.allPos[a] == buf.size()) side.allPos[a] = 0;
            }
            // Adds only the room's sound; the dry signal is already in out.
            out[f * 2 + s] += float(acc * 3);
        }
    }
}

// The member pointer selects which send to look at, so an effect nobody feeds can be skipped.
bool usesSend(const Song& song, double Instrument::*send) {
    return std::any_of(song.instruments.begin(), song.instruments.end(),
                       [&](const Instrument& i) { return i.*send > 0; });
}

} // namespace

// Length of one pass without tails, which for a loop is also the exact length of the result.
size_t songFrames(const Song& song) {
    return size_t(std::llround(totalBeats(song) * beatFrames(song)));
}

Audio renderMix(const Song& song) {
    Audio out;
    out.channels = song.channels;
    std::vector<Voice> voices = schedule(song);
    size_t loopFrames = songFrames(song);
    // Returns no samples, which master accepts.
    if (voices.empty() || (song.loop && loopFrames == 0)) return out;

    // A loop is rendered twice in a row and the second pass kept: its start then carries the tails of
    // the end of the first, exactly as it will when the game plays it again. Of the first pass only
    // the last seconds are rendered; anything older has died away long before the second begins.
    int64_t origin = 0;
    size_t warm = 0;
    if (song.loop) {
        // For a loop of 60 s, warm is 10 s and origin 50 s. The bus then covers 50 s to 120 s, and
        // the part from 60 s on is kept.
        warm = std::min(loopFrames, size_t(10 * kSampleRate));
        origin = int64_t(loopFrames - warm);
        size_t n = voices.size();
        for (size_t i = 0; i < n; ++i) {
            // Copied first, because push_back may move the vector's storage. The copy keeps its
            // seed, so both passes sound alike.
            Voice v = voices[i];
            v.start += int64_t(loopFrames);
            voices.push_back(v);
        }
    }
    // Must follow the doubling: the first note of the second pass then glides from the last of the
    // first.
    linkGlides(song, voices);

    size_t frames = 0; // until the last voice has died away
    std::vector<Voice> kept;
    for (auto& v : voices) {
        VoiceRenderer r(song.instruments[size_t(v.instrument)], v);
        auto end = v.start + int64_t(std::ceil(r.seconds() * kSampleRate));
        // Ended before the bus begins, so it cannot be heard.
        if (end <= origin) continue;
        kept.push_back(v);
        kept.back().start -= origin;
        frames = std::max(frames, size_t(end - origin));
    }
    voices = std::move(kept);
    bool echoes = usesSend(song, &Instrument::echoSend), rooms = usesSend(song, &Instrument::reverbSend);
    // End of the dry sound, kept because a given tail fades from here.
    size_t lastVoiceEnd = frames;
    if (song.loop)
        frames = warm + loopFrames;
    else if (song.tail >= 0)
        frames += size_t(song.tail * kSampleRate);
    else if (echoes || rooms)
        frames += size_t(3 * kSampleRate);

    std::vector<float> master(frames * 2, 0), bus(frames * 2, 0), echoIn, roomIn;
    if (echoes) echoIn.assign(frames * 2, 0);
    if (rooms) roomIn.assign(frames * 2, 0);
    double beat = beatFrames(song);
    // One bus per instrument, because pump depth and send levels belong to the instrument.
    for (size_t i = 0; i < song.instruments.size(); ++i) {
        auto& ins = song.instruments[i];
        bool any = false;
        std::fill(bus.begin(), bus.end(), 0.0f);
        for (auto& v : voices) {
            if (size_t(v.instrument) != i) continue;
            VoiceRenderer(ins, v).render(bus, frames);
            any = true;
        }
        if (!any) continue;
        // Comes before the sends, so echo and reverb receive the ducked sound too.
        if (ins.pump > 0) pump(bus, frames, ins.pump, beat, size_t(origin), song.loop ? loopFrames : 0);
        for (size_t s = 0; s < bus.size(); ++s) {
            master[s] += bus[s];
            if (echoes) echoIn[s] += float(bus[s] * ins.echoSend);
            if (rooms) roomIn[s] += float(bus[s] * ins.reverbSend);
        }
    }
    // Both effects write straight to the master, so the echoes do not pass through the reverb.
    if (echoes) echo(echoIn, master, frames, song.echo, beat);
    if (rooms) reverb(roomIn, master, frames, song.reverb);

    // Pulse waves and drive leave a little offset; a gentle high-pass at 20 Hz takes it out.
    double hp = std::exp(-2 * kPi * 20 / kSampleRate);
    // Covers the warm-up as well, so the filter has settled when the kept part of a loop starts.
    for (size_t c = 0; c < 2; ++c) {
        double x1 = 0, y1 = 0;
        for (size_t f = 0; f < frames; ++f) {
            double x = master[f * 2 + c];
            y1 = hp * (y1 + x - x1);
            x1 = x;
            master[f * 2 + c] = float(y1);
        }
    }

    size_t first = warm;
    size_t count = song.loop ? loopFrames : frames;
    out.samples.resize(count * size_t(out.channels));
    for (size_t f = 0; f < count; ++f) {
        float l = master[(first + f) * 2], r = master[(first + f) * 2 + 1];
        // Mono takes the average of both sides; any other count writes two samples per frame, so
        // channels must be 1 or 2.
        if (out.channels == 1)
            out.samples[f] = (l + r) * 0.5f;
        else {
            out.samples[f * 2] = l;
            out.samples[f * 2 + 1] = r;
        }
    }
    if (!song.loop && song.tail > 0) {
        // A given tail fades out over its whole length, so echoes are cut short gently.
        auto ch = size_t(out.channels);
        for (size_t f = lastVoiceEnd; f < count; ++f) {
            double x = double(f - lastVoiceEnd) / double(count - lastVoiceEnd);
            auto g = float(0.5 + 0.5 * std::cos(kPi * x));
            for (size_t c = 0; c < ch; ++c)
                out.samples[f * ch + c] *= g;
        }
    }
    // Only a negative tail, meaning automatic length, lets the quiet end be cut; a given tail
    // keeps its length. Loops are left alone, as a fade would break the seam.
    if (!song.loop) trimSilence(out, song.tail < 0);
    return out;
}

// Levels are set last, on the finished mix, since tails and effects count towards peak and
// loudness.
Audio renderSong(const Song& song) {
    Audio a = renderMix(song);
    master(a, song);
    return a;
}

} // namespace synth
