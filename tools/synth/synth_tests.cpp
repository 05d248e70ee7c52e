/*
 * Feeds short song texts through the parser, renderer, levelling and encoders, and checks what
 * comes out at each stage. Parser tests look at the Song and its warnings directly; the later ones
 * parse a text first and pass the Song on, so a parser fault can show up as a rendering failure
 * too. renderMix gives the mix without the levelling step and renderSong the levelled sound, and
 * both results are interleaved float samples. The looped tune in kTonalLoop is shared by the seam,
 * ceiling and encoding tests, so changing it shifts what they measure. The two decoding tests
 * build only where mpg123 or vorbisfile is available.
 */
#include "Encode.h"
#include "Mastering.h"
#include "Render.h"
#include "Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#ifdef SYNTH_HAVE_MPG123
#include <mpg123.h>
#endif
#ifdef SYNTH_HAVE_VORBISFILE
#include <vorbis/vorbisfile.h>
#endif

using namespace synth;

namespace {

// Turns each parser warning into a non-fatal failure, so a test lists all its warnings at once and
// still goes on with the Song that was read. Texts meant to be faulty have to call parseSong
// themselves.
Song parseClean(const std::string& text) {
    auto r = parseSong(text, "test.txt");
    for (auto& w : r.warnings)
        ADD_FAILURE() << w;
    return r.song;
}

// A short tonal loop with every effect that carries sound across the seam: held pad notes, echo,
// reverb, glide and pumping. No noise and no unison, so the notes do not depend on their place.
const char* kTonalLoop = R"(
tempo 150
loop yes
echo 0.75 0.5 0.5
reverb 0.8 0.3
instrument pad
  wave saw
  filter lowpass 1500 0.2
  adsr 50 200 0.7 900
  pump 0.4
  reverb 0.5
end
instrument lead
  wave square 0.3
  adsr 5 100 0.6 400
  glide 40
  echo 0.5
end
pattern chords pad chords 4
  Am/1 F/1
end
pattern tune lead
  A5/8 C6 E6 A6 G6/4 E6/4 | F6/4. E6/8 C6/2
end
song
  A  chords tune
end
)";

// Compares each sample with the one a whole frame earlier, ch places back, because neighbours in
// the interleaved array belong to different channels. The wrap from the last frame to the first is
// left out, so a caller can measure it against this result. Fewer than two frames give 0.
float maxStep(const Audio& a) {
    float m = 0;
    auto ch = size_t(a.channels);
    for (size_t f = 1; f < a.frames(); ++f)
        for (size_t c = 0; c < ch; ++c)
            m = std::max(m, std::fabs(a.samples[f * ch + c] - a.samples[(f - 1) * ch + c]));
    return m;
}

} // namespace

// ---- reading the text ------------------------------------------------------------------------

TEST(ParsePitch, NamesAndOctaves) {
    // The octave number belongs to the letter and the accidental is applied afterwards, so it may
    // cross the octave line: Cb4 is 60 - 1 = 59, and B#3 is 59 + 1 = 60, the same key as C4.
    struct Case {
        const char* word;
        double midi;
    } cases[] = {{"C4", 60},  {"A4", 69},  {"F#3", 54}, {"Bb5", 82},
                 {"Cb4", 59}, {"B#3", 60}, {"c-1", 0},  {"G9", 127}};
    for (auto& c : cases) {
        auto p = parsePitch(c.word);
        ASSERT_TRUE(p) << c.word;
        EXPECT_EQ(*p, c.midi) << c.word;
    }
    for (const char* bad : {"", "H4", "C", "C10", "4C", "C#", "Cx4"})
        EXPECT_FALSE(parsePitch(bad)) << bad;
}

// Lengths are in quarter-note beats, so a plain number n lasts 4/n. Each dot adds half of the
// previous addition (2.. is 2 + 1 + 0.5 = 3.5), t takes two thirds (8t is 0.5 * 2/3), and *3
// multiplies the result (1*3 is 12).
TEST(ParseDuration, NoteValuesDotsTripletsAndMultiples) {
    struct Case {
        const char* word;
        double beats;
    } cases[] = {{"1", 4},    {"2", 2},     {"4", 1},        {"8", 0.5}, {"16", 0.25},
                 {"4.", 1.5}, {"2..", 3.5}, {"8t", 1.0 / 3}, {"1*3", 12}};
    for (auto& c : cases) {
        auto d = parseDuration(c.word);
        ASSERT_TRUE(d) << c.word;
        EXPECT_NEAR(*d, c.beats, 1e-12) << c.word;
    }
    // Only powers of two count as note values, and 128 is already too short. A multiple needs a
    // value in front of it and must not be zero, or a note would take no time.
    for (const char* bad : {"", "3", "0", "128", "4x", "*2", "1*0", "8.t."})
        EXPECT_FALSE(parseDuration(bad)) << bad;
}

// Root and bass are pitch classes counted from C = 0, so A is 9 and Eb is 3, while the intervals
// are semitones above the root. A slash bass therefore takes no octave number, which is why C/E4
// is refused.
TEST(ParseChord, QualitiesAndSlashBass) {
    auto am = parseChord("Am");
    ASSERT_TRUE(am);
    EXPECT_EQ(am->root, 9);
    EXPECT_EQ(am->intervals, (std::vector<int>{0, 3, 7}));
    EXPECT_FALSE(am->bass);

    auto g7 = parseChord("G7");
    ASSERT_TRUE(g7);
    EXPECT_EQ(g7->intervals, (std::vector<int>{0, 4, 7, 10}));

    auto slash = parseChord("F/Eb");
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->root, 5);
    EXPECT_EQ(slash->bass, 3);

    for (const char* bad : {"", "Hm", "Cxyz", "C/H", "C/E4", "m7"})
        EXPECT_FALSE(parseChord(bad)) << bad;
}

// The last argument is the previous chord's voicing; an empty one leaves only the octave to go by.
// The bounds 55 and 79 are G3 and G5, a fifth below and a fifth above the octave C4 to C5.
TEST(VoiceChord, StaysNearItsOctaveAndKeepsCommonTones) {
    auto am = voiceChord(*parseChord("Am"), 4, {});
    ASSERT_EQ(am.size(), 3u);
    for (int p : am) {
        EXPECT_GE(p, 55);
        EXPECT_LE(p, 79);
    }
    // From A minor to F major the A and the C stay where they are and only E moves, to F.
    auto f = voiceChord(*parseChord("F"), 4, am);
    // Counts exact pitches, not note names: an A that jumped an octave would not be counted as
    // kept.
    int kept = 0;
    for (int p : f)
        kept += std::count(am.begin(), am.end(), p) ? 1 : 0;
    EXPECT_EQ(kept, 2);
}

TEST(ParseSong, HeaderInstrumentsPatternsAndSections) {
    Song s = parseClean(R"(
title  Test Tune
tempo  96
meter  3/4
loop   yes
channels 1
loudness -18
peak -2
instrument lead   # a comment after a word
  wave pulse 0.25
  adsr 10 200 0.5 300
  filter lowpass 2000 0.4
  volume -6dB
end
instrument kick
  wave sine
  note C2
end
pattern tune lead
  C5/8 D5 E5/4 ~/4 | (G5/16 A5/16)x2 r/4 F#5/2.
end
pattern pads lead chords 3
  C/2 Am7/4
end
pattern arps lead arp 4 1/16 updown
  C/4
end
pattern beat drums
  kick x..
  kick .X.
end
song
  A x2 tune pads beat
  B tune+5 arps@kick
end
)");
    EXPECT_EQ(s.title, "Test Tune");
    EXPECT_EQ(s.tempo, 96);
    EXPECT_EQ(s.beatsPerBar, 3);
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.loudness, -18);
    EXPECT_EQ(s.peak, -2);

    ASSERT_EQ(s.instruments.size(), 2u);
    auto& lead = s.instruments[0];
    // The word pulse is read as a square wave whose width comes from the number after it.
    EXPECT_EQ(lead.wave, Wave::Square);
    EXPECT_DOUBLE_EQ(lead.width, 0.25);
    // The text gives envelope times in milliseconds and the Song holds seconds.
    EXPECT_DOUBLE_EQ(lead.attack, 0.010);
    EXPECT_DOUBLE_EQ(lead.release, 0.300);
    EXPECT_EQ(lead.filter, FilterType::Lowpass);
    // Decibels become a linear factor: 10^(-6/20) is about 0.501.
    EXPECT_NEAR(lead.volume, 0.501, 0.001);
    EXPECT_EQ(s.instruments[1].note, 36);

    ASSERT_EQ(s.patterns.size(), 4u);
    // tune: 0.5 + 0.5 + 1 + tie 1 | 4 x 0.25 + 1 + 3 = 8 beats; the tie makes E5 two beats long.
    auto& tune = s.patterns[0];
    EXPECT_DOUBLE_EQ(tune.length, 8);
    ASSERT_EQ(tune.tracks.size(), 1u);
    auto& notes = tune.tracks[0].notes;
    // The eight notes are C5, D5, the tied E5, then G5 A5 twice from the repeated group, and F#5.
    // The tie lengthens E5 and the rest only moves time on, so neither adds an entry; F#5 starts
    // at 3 + 1 + 1 = 5.
    ASSERT_EQ(notes.size(), 8u);
    EXPECT_EQ(notes[2].pitch, 76);
    EXPECT_DOUBLE_EQ(notes[2].length, 2);
    EXPECT_EQ(notes[3].pitch, 79);
    EXPECT_DOUBLE_EQ(notes[3].beat, 3);
    EXPECT_EQ(notes[6].pitch, 81);
    EXPECT_EQ(notes[7].pitch, 78);
    EXPECT_DOUBLE_EQ(notes[7].beat, 5);

    auto& pads = s.patterns[1];
    EXPECT_DOUBLE_EQ(pads.length, 3);
    // Each chord becomes one note per voice: three for C and four for Am7.
    EXPECT_EQ(pads.tracks[0].notes.size(), 3u + 4u);

    // updown over C E G (in octave 4) at sixteenths: C E G E.
    auto& arps = s.patterns[2].tracks[0].notes;
    // One beat of C cut into sixteenths gives four steps. The way down starts below the top note,
    // so G is not struck twice and the fourth step is E again.
    ASSERT_EQ(arps.size(), 4u);
    EXPECT_EQ(arps[0].pitch, arps.front().pitch);
    EXPECT_LT(arps[0].pitch, arps[1].pitch);
    EXPECT_LT(arps[1].pitch, arps[2].pitch);
    EXPECT_EQ(arps[3].pitch, arps[1].pitch);

    // Two lines of the same drum row run on from each other: hits on steps 0 and 4.
    auto& beat = s.patterns[3];
    // Each step is a sixteenth, 0.25 beat. The joined row x...X. has 6 steps, so it lasts 1.5
    // beats, and the capital X at step 4 falls on beat 1.0 with full velocity.
    EXPECT_DOUBLE_EQ(beat.length, 1.5);
    ASSERT_EQ(beat.tracks.size(), 1u);
    ASSERT_EQ(beat.tracks[0].notes.size(), 2u);
    EXPECT_DOUBLE_EQ(beat.tracks[0].notes[1].beat, 1.0);
    EXPECT_DOUBLE_EQ(beat.tracks[0].notes[1].velocity, 1.0);
    EXPECT_FALSE(beat.tracks[0].transposable);

    ASSERT_EQ(s.sections.size(), 2u);
    EXPECT_EQ(s.sections[0].repeat, 2);
    ASSERT_EQ(s.sections[1].parts.size(), 2u);
    EXPECT_EQ(s.sections[1].parts[0].transpose, 5);
    // The @ suffix replaces the pattern's own instrument for this part. The value is an index into
    // the instrument list in file order, where lead is 0 and kick is 1.
    EXPECT_EQ(s.sections[1].parts[1].instrument, 1);
}

// The longest row sets the length: the kick's 16 steps. The two-step hat row is laid out eight
// times to fill it, giving 8 hits against the kick's 2.
TEST(ParseSong, ShortDrumRowsRepeatToThePatternLength) {
    Song s = parseClean(R"(
instrument hat
end
instrument kick
end
pattern beat drums
  kick x... .... x... ....
  hat  x.
end
)");
    auto& tracks = s.patterns[0].tracks;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].notes.size(), 2u);
    EXPECT_EQ(tracks[1].notes.size(), 8u);
}

TEST(ParseSong, BadInputWarnsWithFileAndLineAndKeepsGoing) {
    auto r = parseSong(R"(tempo fast
wobble 3
instrument lead
  wave kazoo
  adsr 1 2
end
pattern tune lead
  C4/4 H4/4 D4/3 (E4/4
end
pattern other nobody
  C4/4
end
song
  A tune missing x
end
)",
                       "bad.txt");
    std::vector<int> lines;
    for (auto& w : r.warnings) {
        EXPECT_EQ(w.rfind("bad.txt:", 0), 0u) << w;
        // The prefix bad.txt: is 8 characters long, and stoi stops at the first character after
        // the line number.
        lines.push_back(std::stoi(w.substr(8)));
    }
    for (int line : {1, 2, 4, 5, 8, 10, 14})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // What could be read still plays: the tune keeps its good notes and defaults stand in for the rest.
    EXPECT_EQ(r.song.tempo, 120);
    ASSERT_FALSE(r.song.sections.empty());
    auto& notes = r.song.patterns[0].tracks[0].notes;
    // Three of the four notes survive: H4 names no pitch, while D4 with its bad length and E4 in
    // the unclosed group are kept.
    EXPECT_EQ(notes.size(), 3u);
}

TEST(ParseSong, RunawayRepeatsAreCutWithAWarning) {
    // The nested repeats ask for 1000 * 1000 * 1000 notes. The long pattern is 4 * 256 = 1024
    // beats, 512 s at the default tempo of 120, so under the 15-minute limit its section can be
    // played only once.
    auto r = parseSong(R"(
instrument i
end
pattern p i
  ((((C4/64)x1000)x1000)x1000)
end
pattern long i
  C4/1*256
end
song
  A x1000 long
end
)",
                       "huge.txt");
    EXPECT_GE(r.warnings.size(), 2u);
    EXPECT_LE(r.song.patterns[0].tracks[0].notes.size(), 200000u);
    double seconds = 0;
    for (auto& s : r.song.sections)
        seconds += 1024 * 60 / r.song.tempo * s.repeat;
    EXPECT_LE(seconds, 15 * 60);
}

TEST(ParseSong, ArbitraryBytesNeverCrash) {
    // The fixed seed produces the same 200 texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // These letters cannot spell end or song, so the pattern opened by the prefix stays open to
    // the end of the text and no section list follows. The byte 0xff is negative where char is
    // signed, which matters to code that uses characters as table indexes.
    const std::string alphabet = "abcdefgrvxABCDEFGX#b0123456789/.*~()|+-@ \n\t\x01\xff";
    for (int round = 0; round < 200; ++round) {
        std::string text = round % 2 ? "instrument i\nend\npattern p i\n" : "pattern p drums\n i ";
        int n = int(rng() % 300);
        for (int i = 0; i < n; ++i)
            text += alphabet[rng() % alphabet.size()];
        auto r = parseSong(text, "noise.txt");
        Song& s = r.song;
        s.tail = 0.01;
        EXPECT_NO_THROW(renderMix(s));
    }
}

// ---- rendering -------------------------------------------------------------------------------

TEST(Render, SameTextGivesTheSameSamples) {
    // Noise, unison and a random arpeggio: everything that could differ between runs.
    const char* text = R"(
tempo 200
loop yes
instrument hiss
  wave noise
  adsr 0 60 0 20
end
instrument pad
  wave saw
  unison 4 20
  adsr 10 100 0.5 100
end
pattern beat drums
  hiss x.x.
end
pattern sparkle pad arp 4 1/16 random
  Am/1
end
song
  A beat sparkle
end
)";
    Song s = parseClean(text);
    // The second render parses the text again, so random choices made while reading are covered as
    // well as those made while rendering.
    Audio a = renderSong(s), b = renderSong(parseClean(text));
    // Two empty results would compare equal, so there must be sound before the comparison means
    // anything.
    ASSERT_GT(a.frames(), 0u);
    EXPECT_EQ(a.samples, b.samples);
}

TEST(Render, LoopEqualsAPassOfAnEndlessPerformance) {
    Song loop = parseClean(kTonalLoop);
    // The unlevelled mix is compared because levelling may give the loop and the longer
    // performance different gains.
    Audio once = renderMix(loop);
    ASSERT_EQ(once.frames(), songFrames(loop));

    // The same music played three times straight through, as a one-shot: its middle pass hears the end
    // of the first pass ringing on, just as the loop's start must.
    Song straight = loop;
    straight.loop = false;
    straight.sections[0].repeat = 3;
    Audio three = renderMix(straight);
    size_t n = once.frames();
    ASSERT_GE(three.frames(), 2 * n);
    double worst = 0;
    // Both counts are in samples of a stereo mix: a pass is n * 2 samples long, so index n * 2 + i
    // reads the second pass. The length check above keeps the last index, 4n - 1, in range.
    for (size_t i = 0; i < n * 2; ++i)
        worst = std::max(worst, double(std::fabs(once.samples[i] - three.samples[n * 2 + i])));
    // The loop carries the ringing of endless earlier passes, the straight version that of just
    // one. What is left from two passes back, over 3.2 s earlier, has to fit within this
    // tolerance.
    EXPECT_LT(worst, 1e-4);
}

TEST(Render, LoopSeamIsNoBiggerThanAnyStepInside) {
    Song s = parseClean(kTonalLoop);
    Audio a = renderSong(s);
    auto ch = size_t(a.channels);
    size_t n = a.frames();
    float seam = 0;
    for (size_t c = 0; c < ch; ++c)
        seam = std::max(seam, std::fabs(a.samples[c] - a.samples[(n - 1) * ch + c]));
    // The bound is the music's own steepest step, so it follows the tune and its level instead of
    // being a fixed number.
    EXPECT_LE(seam, maxStep(a));
}

TEST(Render, OneShotStartsAtOnceAndEndsInSilence) {
    Song s = parseClean(R"(
instrument blip
  wave sine
  note A5
  adsr 0 80 0 30
end
pattern hit drums
  blip x
end
)");
    Audio a = renderSong(s);
    ASSERT_GT(a.frames(), 100u);
    // One sixteenth step at the default tempo lasts 0.125 s, so 0.2 s has room for the 30 ms
    // release but not for a long silent tail.
    EXPECT_LT(a.frames(), size_t(0.2 * kSampleRate));
    float early = 0;
    for (size_t i = 0; i < 60; ++i)
        early = std::max(early, std::fabs(a.samples[i]));
    EXPECT_GT(early, 0.05f);
    EXPECT_LT(std::fabs(a.samples.back()), 1e-3f);
}

// ---- levels ----------------------------------------------------------------------------------

TEST(Mastering, LoudnessOfAReferenceTone) {
    // A full-scale 997 Hz sine in one channel reads -3.01 LUFS.
    Audio a;
    a.channels = 1;
    for (int i = 0; i < kSampleRate * 2; ++i)
        a.samples.push_back(float(std::sin(2 * 3.14159265358979 * 997 * i / kSampleRate)));
    EXPECT_NEAR(integratedLoudness(a), -3.01, 0.1);
}

TEST(Mastering, PeaksNeverPassTheCeiling) {
    Song s = parseClean(kTonalLoop);
    s.loudness = -7; // far louder than the ceiling allows without limiting
    s.peak = -1;
    Audio a = renderSong(s);
    EXPECT_LE(peakDb(a), -1 + 1e-4);

    // This target can be met without heavy limiting, so loudness has to land on it, while the
    // ceiling of -1 set above still applies.
    s.loudness = -16;
    Audio b = renderSong(s);
    EXPECT_LE(peakDb(b), -1 + 1e-4);
    EXPECT_NEAR(integratedLoudness(b), -16, 0.3);
}

// For a one-shot the peak setting decides the level. The text also has no song block, so the
// pattern has to be played without one for there to be a peak at all.
TEST(Mastering, OneShotPeakIsSetExactly) {
    Song s = parseClean(R"(
peak -9
instrument blip
  wave square
  adsr 0 50 0 20
end
pattern p blip
  C5/16 G5/16
end
)");
    EXPECT_NEAR(peakDb(renderSong(s)), -9, 0.01);
}

TEST(Mastering, CircularLimiterLowersTheGainBeforeAPeakAtTheLoopStart) {
    Audio a;
    a.channels = 1;
    const size_t n = 100000;
    for (size_t i = 0; i < n; ++i)
        a.samples.push_back(i < 50 ? 1.0f : 0.25f);
    // 20 * log10(0.5) is about -6.02 dB, a linear ceiling of 0.5. Only the first 50 samples exceed
    // it; the rest, at 0.25, would need no change on their own. The last argument makes the buffer
    // wrap round.
    limitPeaks(a, 20 * std::log10(0.5), true);
    EXPECT_LE(*std::max_element(a.samples.begin(), a.samples.end()), 0.5f + 1e-6f);
    // The look-ahead sees across the seam: the end of the loop already ducks for its start.
    EXPECT_LT(a.samples[n - 5], 0.2f);
    // Halfway through, far from the peak in both directions, the gain must be back at 1. Near the
    // end, a value below 0.2 means the gain has already fallen under 0.2 / 0.25 = 0.8.
    EXPECT_NEAR(a.samples[n / 2], 0.25f, 1e-3f);
}

// ---- encoding --------------------------------------------------------------------------------

class Encoding : public ::testing::Test {
  protected:
    // Runs before each test of this fixture, so each one encodes a freshly rendered, levelled
    // loop.
    void SetUp() override { audio = renderSong(parseClean(kTonalLoop)); }
    Audio audio;
};

// A random stream serial number or a date in the tags would break this. The encoders return empty
// bytes on failure, hence the checks that keep two failures from passing as equal.
TEST_F(Encoding, BothFormatsAreByteForByteRepeatable) {
    Bytes mp3 = encodeMp3(audio, 128), ogg = encodeOgg(audio, 0.4, "tune", "Tune");
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(ogg.empty());
    EXPECT_EQ(mp3, encodeMp3(audio, 128));
    EXPECT_EQ(ogg, encodeOgg(audio, 0.4, "tune", "Tune"));
}

TEST_F(Encoding, Mp3StartsWithAnInfoTagAndNoId3) {
    Bytes mp3 = encodeMp3(audio, 128);
    ASSERT_GT(mp3.size(), 200u);
    // 0xff begins an MPEG frame header, so audio frames start at the first byte. The Info frame
    // with its LAME part carries the encoder delay and padding that a gapless decoder trims.
    EXPECT_EQ(mp3[0], 0xff);
    std::string head(mp3.begin(), mp3.begin() + 200);
    EXPECT_NE(head.find("Info"), std::string::npos);
    EXPECT_NE(head.find("LAME"), std::string::npos);
    EXPECT_EQ(head.find("ID3"), std::string::npos);
}

#ifdef SYNTH_HAVE_MPG123
TEST_F(Encoding, GaplessMp3DecodesToExactlyTheRenderedSamples) {
    // Decoded the way SDL_mixer does it: libmpg123 on a seekable file, gapless on.
    std::string path = ::testing::TempDir() + "synth_gapless.mp3";
    Bytes mp3 = encodeMp3(audio, 128);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(mp3.data(), 1, mp3.size(), f);
    std::fclose(f);

    mpg123_init();
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    ASSERT_TRUE(h);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET, 0.);
    // Clearing the format list and then allowing a single entry stops mpg123 from choosing another
    // rate, channel count or sample type, so its output can be compared index by index.
    mpg123_format_none(h);
    mpg123_format(h, kSampleRate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    ASSERT_EQ(mpg123_open(h, path.c_str()), MPG123_OK);
    std::vector<float> pcm;
    std::vector<unsigned char> out(1 << 16);
    size_t got = 0;
    int rc = MPG123_OK;
    // MPG123_NEW_FORMAT announces the format before the audio and is no error. Bytes delivered
    // along with the final status are still appended, because the status is tested only after the
    // insert.
    while (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
        rc = mpg123_read(h, out.data(), out.size(), &got);
        auto* samples = reinterpret_cast<float*>(out.data());
        pcm.insert(pcm.end(), samples, samples + got / sizeof(float));
    }
    mpg123_close(h);
    mpg123_delete(h);
    std::remove(path.c_str());

    ASSERT_EQ(pcm.size(), audio.samples.size());
    // The decoded start and end line up with the input: no delay in front, no padding behind. Shifted
    // by even a few samples the difference would be as loud as the music itself.
    auto misfit = [&](size_t from, size_t to) {
        double error = 0, signal = 0;
        for (size_t i = from; i < to; ++i) {
            error += std::pow(pcm[i] - audio.samples[i], 2);
            signal += std::pow(audio.samples[i], 2);
        }
        return std::sqrt(error / signal);
    };
    EXPECT_LT(misfit(0, 4000), 0.3);
    EXPECT_LT(misfit(pcm.size() - 4000, pcm.size()), 0.3);
}
#endif

#ifdef SYNTH_HAVE_VORBISFILE
TEST_F(Encoding, OggDecodesToExactlyTheRenderedLength) {
    Bytes ogg = encodeOgg(audio, 0.4, "tune", "Tune");
    // Lets vorbisfile read the encoded bytes from memory; the callbacks share the position in at.
    struct Source {
        const Bytes* data;
        size_t at = 0;
    } src{&ogg};
    // Zeroed callbacks leave the close function null, so ov_clear does not try to close the
    // source, which belongs to this test.
    ov_callbacks io{};
    io.read_func = [](void* dst, size_t size, size_t count, void* s) -> size_t {
        auto* in = static_cast<Source*>(s);
        size_t n = std::min(size * count, in->data->size() - in->at);
        std::memcpy(dst, in->data->data() + in->at, n);
        in->at += n;
        // Follows fread and returns whole items, not bytes; a size of 0 gives 0 instead of a
        // division by zero.
        return size ? n / size : 0;
    };
    io.seek_func = [](void* s, ogg_int64_t offset, int whence) -> int {
        auto* in = static_cast<Source*>(s);
        ogg_int64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? ogg_int64_t(in->at)
                                                : ogg_int64_t(in->data->size());
        // The position just past the last byte is allowed, since seeking to the end is how the
        // stream's size is found. The total length below is available only for a seekable source.
        if (base + offset < 0 || base + offset > ogg_int64_t(in->data->size())) return -1;
        in->at = size_t(base + offset);
        return 0;
    };
    io.tell_func = [](void* s) -> long { return long(static_cast<Source*>(s)->at); };
    OggVorbis_File vf;
    ASSERT_EQ(ov_open_callbacks(&src, &vf, nullptr, 0, io), 0);
    // The total counts samples per channel, which is why it is compared with frames.
    EXPECT_EQ(ov_pcm_total(&vf, -1), ogg_int64_t(audio.frames()));
    float** pcm = nullptr;
    int section = 0;
    long first = ov_read_float(&vf, &pcm, 64, &section);
    ASSERT_GT(first, 0);
    // vorbisfile returns one array per channel, so pcm[0][0] is the first left sample. The wide
    // tolerance allows for lossy coding.
    EXPECT_NEAR(pcm[0][0], audio.samples[0], 0.1);
    ov_clear(&vf);
}
#endif
