// Song: the contents of one sound file (assets/audio/NAME.txt) and its parser.
// The text format is described in assets/audio/README.md; this is its in-memory form, with every time
// still in beats so that the file's tempo alone decides the speed.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace synth {

enum class Wave { Sine, Triangle, Saw, Square, Noise, ChipNoise, Metal, Fm };
enum class FilterType { None, Lowpass, Highpass, Bandpass };

struct Instrument {
    std::string name;
    Wave wave = Wave::Square;
    double width = 0.5;    // pulse width of the square wave, 0..1
    int unison = 1;        // stacked voices per note
    double detune = 0;     // cents between the outermost unison voices
    double spread = 0.6;   // stereo width of the unison voices, 0..1
    double attack = 0.005; // seconds
    double decay = 0.1;    // seconds
    double sustain = 0.8;  // level 0..1
    double release = 0.08; // seconds
    double gate = 1;       // part of the written length that is held before the release
    FilterType filter = FilterType::None;
    double cutoff = 20000;       // Hz
    double resonance = 0;        // 0..1
    double filterEnvOctaves = 0; // cutoff starts this many octaves higher...
    double filterEnvTime = 0.2;  // ...and falls back over this many seconds
    double keytrack = 0;         // 0..1: cutoff follows the note's pitch
    double pitchEnvSemitones = 0;
    double pitchEnvTime = 0.05;
    double vibratoRate = 0;  // Hz
    double vibratoDepth = 0; // cents
    double vibratoDelay = 0; // seconds
    double glide = 0;        // seconds of portamento from the previous note
    double fmRatio = 1;
    double fmIndex = 0;
    double fmDecay = 0; // seconds; 0 keeps the index steady
    double drive = 0;   // 0..1 soft saturation before the filter
    double pump = 0;    // 0..1 ducking on every beat
    double volume = 0.5;
    double pan = 0; // -1 left .. 1 right
    double echoSend = 0;
    double reverbSend = 0;
    int octave = 0;   // shifts every note played on it
    double note = 60; // pitch of drum hits (MIDI number)
};

struct NoteEvent {
    double beat = 0;   // start within the pattern
    double length = 1; // in beats
    double pitch = 60; // MIDI number, fractional allowed
    double velocity = 1;
};

struct Track {
    int instrument = -1;
    bool transposable = true; // drum rows keep their pitch when a section transposes
    std::vector<NoteEvent> notes;
};

struct Pattern {
    std::string name;
    double length = 0; // beats
    std::vector<Track> tracks;
};

struct Part {
    int pattern = -1;
    int transpose = 0;   // semitones, for every track but drum rows
    int instrument = -1; // plays the pattern's notes on this instrument instead (not drum rows)
};

struct Section {
    std::string label;
    int repeat = 1;
    std::vector<Part> parts;
};

struct Echo {
    double beats = 0.75;
    double feedback = 0.35;
    double tone = 0.5; // 0 dark .. 1 bright
};

struct Reverb {
    double size = 0.7;
    double damping = 0.5;
};

struct Song {
    std::string title;
    double tempo = 120; // quarter notes per minute
    int beatsPerBar = 4;
    double swing = 0; // 0..0.5: off-beat sixteenths are late by this part of a sixteenth
    bool loop = false;
    int channels = 2;
    std::optional<double> loudness; // LUFS target; without it the peak alone sets the level
    double peak = -1;               // dBFS ceiling (or exact peak when no loudness is given)
    int bitrate = 128;              // MP3 kbit/s
    double quality = 0.4;           // Vorbis quality -0.1..1
    double tail = -1;               // seconds kept after the last note of a one-shot; <0 = until silent
    Echo echo;
    Reverb reverb;
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;
    std::vector<Section> sections;
};

struct ParseResult {
    Song song;
    std::vector<std::string> warnings; // "FILE:LINE: message", in file order
};

// Reads a song from text. Never throws on bad input: unknown words and broken notes are skipped with a
// warning and anything missing keeps its default. `origin` names the file in warnings.
ParseResult parseSong(const std::string& text, const std::string& origin);

// MIDI number of a note name such as "C4" (60), "F#3" or "Bb5"; empty for anything else.
std::optional<double> parsePitch(const std::string& word);

// Length in beats of a duration such as "4" (a quarter), "8." or "2t", as written after the "/".
std::optional<double> parseDuration(const std::string& word);

struct Chord {
    int root = 0;               // pitch class, C = 0
    std::vector<int> intervals; // semitones above the root, the root (0) first
    std::optional<int> bass;    // pitch class of a slash bass ("C/E")
};

// A chord symbol such as "Am7", "F", "Dsus4" or "C/E"; empty if the word is not one.
std::optional<Chord> parseChord(const std::string& symbol);

// Pitches (MIDI numbers) of a chord voiced near octave `octave`, moving as little as it can from
// `previous` (empty for the first chord of a pattern). A slash bass is not part of the voicing.
std::vector<int> voiceChord(const Chord& chord, int octave, const std::vector<int>& previous);

} // namespace synth
