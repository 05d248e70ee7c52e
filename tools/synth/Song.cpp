/*
 * Turns the text of a song file into a Song and a list of warnings. parseSong hands the text to a
 * Parser, which first sorts the lines into header settings and blocks and then reads them in a
 * fixed order: header, instruments, patterns, song sections. The order matters because patterns
 * store indices into the instrument list and sections store indices into the pattern list.
 * Mistakes are collected as warnings and parsing carries on. The pitch, duration and chord readers
 * after the Parser each judge one word and return nothing when it does not fit. Positions and
 * lengths are in beats, a quarter note being 1.
 */
#include "Song.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace synth {

namespace {

// One line of the file with its comment already cut off. The number counts from 1 and travels with
// the words so that a warning raised much later can still point at the right place.
struct Line {
    int number = 0;
    std::vector<std::string> words;
};

// A block of the file: the header words of its first line and the lines up to its "end".
struct Block {
    // Word 0 is the block keyword itself, so the block's name is word 1.
    Line head;
    std::vector<Line> body;
};

// Splits on any run of whitespace, so no returned word is empty; unroll relies on that when it
// looks at piece[0]. Blank text gives an empty list.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Accepts a word only if strtod used every character, so "12abc" is refused. Infinity, NaN and
// values that overflow fail the isfinite test. Whatever else strtod understands passes, such as
// "1e3" or a leading plus sign.
std::optional<double> parseNumber(const std::string& word) {
    if (word.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Builds on parseNumber, so "4.0" counts as the integer 4 while "4.5" does not. The limit of one
// million keeps the cast to int within range.
std::optional<int> parseInt(const std::string& word) {
    auto v = parseNumber(word);
    if (!v || *v != std::floor(*v) || std::fabs(*v) > 1e6) return std::nullopt;
    return int(*v);
}

// Splits a trailing repeat count "x4" off a word; returns 1 when there is none.
int takeRepeat(std::string& word) {
    // Looks at the last 'x': "C4/8x4" becomes "C4/8" and returns 4. A word that begins with its
    // only 'x' is left alone. When the text after the 'x' is not a count of at least 1, the word
    // keeps it, so the caller's own check still sees the whole word.
    auto pos = word.rfind('x');
    if (pos == std::string::npos || pos == 0 || pos + 1 >= word.size()) return 1;
    auto n = parseInt(word.substr(pos + 1));
    if (!n || *n < 1) return 1;
    word.erase(pos);
    return *n;
}

// Semitones above C within one octave. Only capitals match, so callers raise the letter first; -1
// marks anything that is not a note letter.
int pitchClass(char letter) {
    switch (letter) {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
        return 11;
    default:
        return -1;
    }
}

// Reads "C", "F#", "Bb" from the front of a word; returns the pitch class and how many characters it took.
std::optional<std::pair<int, size_t>> parseNoteName(const std::string& word) {
    if (word.empty()) return std::nullopt;
    int pc = pitchClass(char(std::toupper(static_cast<unsigned char>(word[0]))));
    if (pc < 0) return std::nullopt;
    // The first letter may be lower case, but a 'b' after it is read as a flat: "b" is B and "bb"
    // is B flat. Scanning stops at the first other character, which leaves an octave or chord
    // quality for the caller.
    size_t i = 1;
    while (i < word.size() && (word[i] == '#' || word[i] == 'b')) {
        pc += word[i] == '#' ? 1 : -1;
        ++i;
    }
    // Adding 24 before the remainder keeps the result positive when flats go below C: Cb is -1,
    // and (-1 + 24) % 12 gives 11, the class of B.
    return std::pair{(pc + 24) % 12, i};
}

// A slash bass sits below the chord, at least a fourth under its lowest note.
int bassBelow(int bassClass, int lowest) {
    // Finds the nearest note of the bass class at or below the chord, then drops an octave if that
    // is closer than 5 semitones. Under a lowest note of 60, G gives 55 and stays, while B gives
    // 59 and becomes 47. The 120 keeps the left side of the remainder positive.
    int bass = lowest - (lowest - bassClass + 120) % 12;
    if (bass > lowest - 5) bass -= 12;
    return bass;
}

constexpr size_t kMaxWords = 200000;    // notes in one pattern after unrolling its repeats
constexpr double kMaxSeconds = 15 * 60; // longest song rendered

// Holds the state of a single parse. The song and warnings are moved out at the end of run, so a
// Parser serves for one text.
class Parser {
  public:
    explicit Parser(const std::string& origin) : origin_(origin) {}

    ParseResult run(const std::string& text) {
        readBlocks(text);
        // Since the blocks were gathered beforehand, they may stand in any order in the file: a
        // song block can name patterns written below it, and a pattern can name an instrument
        // defined later.
        for (auto& line : header_)
            headerLine(line);
        for (auto& b : instruments_)
            instrumentBlock(b);
        for (auto& b : patterns_)
            patternBlock(b);
        for (auto& b : songs_)
            songBlock(b);
        limitLength();
        // The test is for song blocks, not for sections. A song block whose lines were all
        // rejected therefore leaves the song without sections instead of bringing in this default.
        if (songs_.empty() && !song_.patterns.empty()) {
            // Without a song block every pattern plays once, in file order.
            Section s{"all", 1, {}};
            for (size_t i = 0; i < song_.patterns.size(); ++i)
                s.parts.push_back({int(i), 0});
            song_.sections.push_back(s);
        }
        return {std::move(song_), std::move(warnings_)};
    }

  private:
    std::string origin_;
    Song song_;
    std::vector<std::string> warnings_;
    std::vector<Line> header_;
    // Blocks wait here as raw words until readBlocks has seen the whole text; each kind keeps its
    // file order.
    std::vector<Block> instruments_, patterns_, songs_;

    // Keeps a runaway song (huge repeats, very long rests) from filling the memory: sections past the
    // limit are dropped.
    void limitLength() {
        double seconds = 0;
        for (size_t i = 0; i < song_.sections.size(); ++i) {
            auto& s = song_.sections[i];
            // The parts of a section are taken to start together, so a section lasts as long as
            // its longest pattern. The pattern index needs no check because songBlock stores a
            // part only after finding its pattern.
            double len = 0;
            for (auto& p : s.parts)
                len = std::max(len, song_.patterns[size_t(p.pattern)].length);
            // Pattern lengths are in beats and tempo is beats per minute: 32 beats at tempo 120
            // last 16 seconds.
            double each = len * 60 / song_.tempo;
            if (seconds + each * s.repeat > kMaxSeconds) {
                // Keeps as many whole repeats as still fit. With 600 seconds used and a 50-second
                // section marked x10, the total would be 1100, so the repeat becomes (900 - 600) /
                // 50 = 6.
                s.repeat = each > 0 ? int((kMaxSeconds - seconds) / each) : s.repeat;
                // The message has to be built before the resize below, which may destroy the
                // section that s refers to.
                warnings_.push_back(origin_ + ": the song runs past " +
                                    std::to_string(int(kMaxSeconds / 60)) +
                                    " minutes; it is cut at section '" + s.label + "'");
                // Drops everything after this section, and the section itself when not even one
                // repeat fits.
                song_.sections.resize(s.repeat > 0 ? i + 1 : i);
                return;
            }
            seconds += each * s.repeat;
        }
    }

    // Gives messages the form "origin:line: message".
    void warn(int line, const std::string& message) {
        warnings_.push_back(origin_ + ":" + std::to_string(line) + ": " + message);
    }

    void readBlocks(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        int number = 0;
        // Points into one of the block vectors. That is sound because a new block is appended only
        // while this is null, so the vector cannot reallocate under an open block.
        Block* open = nullptr;
        int openLine = 0;
        while (std::getline(in, raw)) {
            ++number;
            // A comment starts with a "#" that begins a word; inside a word it is a sharp (F#4).
            for (size_t i = 0; i < raw.size(); ++i)
                if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                    raw.erase(i);
                    break;
                }
            // A carriage return counts as whitespace here, so files with Windows line endings read
            // the same.
            Line line{number, splitWords(raw)};
            // Empty lines are skipped after being counted. Every line that gets past this point
            // has at least one word, which is why later code reads words[0] without a check.
            if (line.words.empty()) continue;
            std::string key = lower(line.words[0]);
            // Blocks do not nest: inside an open block even "pattern" or "song" is an ordinary
            // body line, and only "end" closes it.
            if (open) {
                if (key == "end")
                    open = nullptr;
                else
                    open->body.push_back(line);
                continue;
            }
            if (key == "instrument")
                open = &instruments_.emplace_back(Block{line, {}});
            else if (key == "pattern")
                open = &patterns_.emplace_back(Block{line, {}});
            else if (key == "song")
                open = &songs_.emplace_back(Block{line, {}});
            else if (key == "end")
                warn(number, "'end' without a block");
            else
                header_.push_back(line);
            // Lines inside a block have already left the loop body through continue, so this
            // records the line that opened the block, for the warning about a missing "end".
            if (open) openLine = number;
        }
        if (open) warn(openLine, "block is not closed with 'end'; it runs to the end of the file");
    }

    // Reads the numbers after a key into `out`; warns and leaves the defaults when any is missing or bad.
    bool numbers(const Line& line, std::initializer_list<double*> out) {
        // The extra 1 is for the key in word 0. Words beyond the ones asked for are ignored here,
        // which lets callers read optional values from the same line.
        if (line.words.size() < out.size() + 1) {
            warn(line.number, "'" + line.words[0] + "' needs " + std::to_string(out.size()) + " number(s)");
            return false;
        }
        // Values are gathered first and copied out only once all have parsed, so a bad third
        // number leaves the first two outputs untouched as well.
        std::vector<double> values;
        for (size_t i = 0; i < out.size(); ++i) {
            auto v = parseNumber(line.words[i + 1]);
            if (!v) {
                warn(line.number, "'" + line.words[i + 1] + "' is not a number");
                return false;
            }
            values.push_back(*v);
        }
        size_t i = 0;
        for (double* p : out)
            *p = values[i++];
        return true;
    }

    // Plain double parameters let callers write bounds such as 20 and 400; std::clamp itself
    // insists on three arguments of one type.
    static double clampTo(double v, double lo, double hi) { return std::clamp(v, lo, hi); }

    // Lines are applied in file order, so a setting given twice keeps its last valid value. Most
    // numbers out of range are pulled to the nearest limit without a warning, while text that is
    // not a number warns and leaves the setting as it was.
    void headerLine(const Line& line) {
        std::string key = lower(line.words[0]);
        // Joins the words after the key with single spaces, so runs of spaces in a title shrink to
        // one.
        auto rest = [&] {
            std::string s;
            for (size_t i = 1; i < line.words.size(); ++i)
                s += (i > 1 ? " " : "") + line.words[i];
            return s;
        };
        double a = 0, b = 0, c = 0;
        if (key == "title")
            song_.title = rest();
        else if (key == "key") {
            // Only for the reader: notes are always written out in full.
        } else if (key == "tempo") {
            if (numbers(line, {&a})) song_.tempo = clampTo(a, 20, 400);
        } else if (key == "meter") {
            auto words = line.words.size() > 1 ? line.words[1] : "";
            // Only the part before the slash counts: "6/8" gives 6 beats per bar. Without a slash,
            // find returns npos and substr takes the whole word, so "3" works too. A missing word
            // is empty and ends in the warning.
            auto n = parseInt(words.substr(0, words.find('/')));
            if (n && *n >= 1 && *n <= 16)
                song_.beatsPerBar = *n;
            else
                warn(line.number, "meter should look like 4/4");
        } else if (key == "swing") {
            if (numbers(line, {&a})) song_.swing = clampTo(a, 0, 0.5);
        } else if (key == "loop") {
            std::string v = line.words.size() > 1 ? lower(line.words[1]) : "";
            if (v == "yes" || v == "no")
                song_.loop = v == "yes";
            else
                warn(line.number, "loop is 'yes' or 'no'");
        } else if (key == "channels") {
            // Compared exactly instead of clamped, so 3 is refused and does not turn into 2.
            if (numbers(line, {&a}) && (a == 1 || a == 2))
                song_.channels = int(a);
            else
                warn(line.number, "channels is 1 or 2");
        } else if (key == "loudness") {
            if (numbers(line, {&a})) song_.loudness = clampTo(a, -40, -6);
        } else if (key == "peak") {
            if (numbers(line, {&a})) song_.peak = clampTo(a, -30, 0);
        } else if (key == "bitrate") {
            if (numbers(line, {&a})) song_.bitrate = int(clampTo(a, 32, 320));
        } else if (key == "quality") {
            if (numbers(line, {&a})) song_.quality = clampTo(a, -0.1, 1);
        } else if (key == "tail") {
            if (numbers(line, {&a})) song_.tail = clampTo(a, 0, 10);
        } else if (key == "echo") {
            if (numbers(line, {&a, &b, &c}))
                song_.echo = {clampTo(a, 0.01, 8), clampTo(b, 0, 0.95), clampTo(c, 0, 1)};
        } else if (key == "reverb") {
            if (numbers(line, {&a, &b})) song_.reverb = {clampTo(a, 0, 1), clampTo(b, 0, 1)};
        } else {
            warn(line.number, "unknown setting '" + line.words[0] + "'");
        }
    }

    void instrumentBlock(const Block& block) {
        // Starts from the struct's defaults, and each body line changes just the settings it
        // names.
        Instrument ins;
        if (block.head.words.size() < 2) {
            warn(block.head.number, "instrument without a name");
            return;
        }
        ins.name = block.head.words[1];
        for (auto& line : block.body)
            instrumentLine(ins, line);
        // Compared before the new instrument is added, so it cannot match itself. Both definitions
        // are kept; findInstrument returns the first, so the earlier one is used.
        for (auto& other : song_.instruments)
            if (other.name == ins.name)
                warn(block.head.number, "instrument '" + ins.name + "' defined twice");
        song_.instruments.push_back(ins);
    }

    // Applies one line of an instrument block. Times are clamped as written and then divided by
    // 1000, so an attack of 250 is stored as 0.25.
    void instrumentLine(Instrument& ins, const Line& line) {
        std::string key = lower(line.words[0]);
        double a = 0, b = 0, c = 0, d = 0;
        if (key == "wave") {
            static const std::map<std::string, Wave> waves = {
                {"sine", Wave::Sine},           {"triangle", Wave::Triangle}, {"saw", Wave::Saw},
                {"square", Wave::Square},       {"pulse", Wave::Square},      {"noise", Wave::Noise},
                {"chipnoise", Wave::ChipNoise}, {"metal", Wave::Metal},       {"fm", Wave::Fm}};
            // A missing word and an unknown one both end as waves.end(), so one check and one
            // warning cover the two cases.
            auto it = line.words.size() > 1 ? waves.find(lower(line.words[1])) : waves.end();
            if (it == waves.end()) {
                warn(line.number,
                     "wave is one of sine, triangle, saw, square, pulse, noise, chipnoise, metal, fm");
                return;
            }
            // Stored before the optional width is read, so a bad width costs a warning but not the
            // wave.
            ins.wave = it->second;
            if (line.words.size() > 2) {
                auto w = parseNumber(line.words[2]);
                if (w)
                    ins.width = clampTo(*w, 0.02, 0.98);
                else
                    warn(line.number, "pulse width '" + line.words[2] + "' is not a number");
            }
        } else if (key == "unison") {
            if (numbers(line, {&a, &b})) {
                ins.unison = int(clampTo(a, 1, 8));
                ins.detune = clampTo(b, 0, 100);
                // The spread is optional; when the word is missing or not a number, the earlier
                // spread stays.
                if (line.words.size() > 3)
                    if (auto s = parseNumber(line.words[3])) ins.spread = clampTo(*s, 0, 1);
            }
        } else if (key == "adsr") {
            if (numbers(line, {&a, &b, &c, &d})) {
                ins.attack = clampTo(a, 0, 10000) / 1000;
                ins.decay = clampTo(b, 0, 20000) / 1000;
                ins.sustain = clampTo(c, 0, 1);
                ins.release = clampTo(d, 0, 20000) / 1000;
            }
        } else if (key == "gate") {
            if (numbers(line, {&a})) ins.gate = clampTo(a, 0.01, 1);
        } else if (key == "filter") {
            static const std::map<std::string, FilterType> types = {{"none", FilterType::None},
                                                                    {"lowpass", FilterType::Lowpass},
                                                                    {"highpass", FilterType::Highpass},
                                                                    {"bandpass", FilterType::Bandpass}};
            auto it = line.words.size() > 1 ? types.find(lower(line.words[1])) : types.end();
            if (it == types.end()) {
                warn(line.number, "filter is one of none, lowpass, highpass, bandpass");
                return;
            }
            ins.filter = it->second;
            if (ins.filter == FilterType::None) return;
            // Drops the word "filter" so that the type stands where numbers() expects the key:
            // "filter lowpass 800 0.3" is read as "lowpass 800 0.3". A warning about missing
            // values then names the type. The type is already stored and stays even if the numbers
            // are bad.
            Line values{line.number, {line.words.begin() + 1, line.words.end()}};
            if (numbers(values, {&a, &b})) {
                ins.cutoff = clampTo(a, 20, 20000);
                ins.resonance = clampTo(b, 0, 0.98);
            }
        } else if (key == "filterenv") {
            if (numbers(line, {&a, &b})) {
                ins.filterEnvOctaves = clampTo(a, -8, 8);
                // The lower limit of 1 means the stored time is at least 0.001 and never zero;
                // pitchenv does the same.
                ins.filterEnvTime = clampTo(b, 1, 20000) / 1000;
            }
        } else if (key == "keytrack") {
            if (numbers(line, {&a})) ins.keytrack = clampTo(a, 0, 1);
        } else if (key == "pitchenv") {
            if (numbers(line, {&a, &b})) {
                ins.pitchEnvSemitones = clampTo(a, -96, 96);
                ins.pitchEnvTime = clampTo(b, 1, 20000) / 1000;
            }
        } else if (key == "vibrato") {
            if (numbers(line, {&a, &b})) {
                ins.vibratoRate = clampTo(a, 0, 30);
                ins.vibratoDepth = clampTo(b, 0, 200);
                if (line.words.size() > 3) {
                    if (auto v = parseNumber(line.words[3]))
                        ins.vibratoDelay = clampTo(*v, 0, 10000) / 1000;
                    else
                        warn(line.number, "vibrato delay '" + line.words[3] + "' is not a number");
                }
            }
        } else if (key == "glide") {
            if (numbers(line, {&a})) ins.glide = clampTo(a, 0, 5000) / 1000;
        } else if (key == "fm") {
            if (numbers(line, {&a, &b})) {
                ins.fmRatio = clampTo(a, 0.01, 32);
                ins.fmIndex = clampTo(b, 0, 50);
                if (line.words.size() > 3) {
                    if (auto v = parseNumber(line.words[3]))
                        ins.fmDecay = clampTo(*v, 0, 20000) / 1000;
                    else
                        warn(line.number, "fm decay '" + line.words[3] + "' is not a number");
                }
            }
        } else if (key == "drive") {
            if (numbers(line, {&a})) ins.drive = clampTo(a, 0, 1);
        } else if (key == "pump") {
            if (numbers(line, {&a})) ins.pump = clampTo(a, 0, 1);
        } else if (key == "volume") {
            std::string w = line.words.size() > 1 ? line.words[1] : "";
            // The suffix must be joined to the number and may be in either case. The size test
            // wants at least one character before it, so a bare "dB" goes to the number check and
            // fails there.
            bool db = w.size() > 2 && lower(w.substr(w.size() - 2)) == "db";
            auto v = parseNumber(db ? w.substr(0, w.size() - 2) : w);
            if (!v)
                warn(line.number, "volume is a number 0..1 or a level such as -6dB");
            else
                ins.volume = db ? std::pow(10.0, clampTo(*v, -90, 12) / 20) : clampTo(*v, 0, 4);
        } else if (key == "pan") {
            if (numbers(line, {&a})) ins.pan = clampTo(a, -1, 1);
        } else if (key == "echo") {
            if (numbers(line, {&a})) ins.echoSend = clampTo(a, 0, 1);
        } else if (key == "reverb") {
            if (numbers(line, {&a})) ins.reverbSend = clampTo(a, 0, 1);
        } else if (key == "octave") {
            if (numbers(line, {&a})) ins.octave = int(clampTo(a, -4, 4));
        } else if (key == "note") {
            auto p = line.words.size() > 1 ? parsePitch(line.words[1]) : std::nullopt;
            if (p)
                ins.note = *p;
            else
                warn(line.number, "note needs a note name such as C2");
        } else {
            warn(line.number, "unknown instrument setting '" + line.words[0] + "'");
        }
    }

    // Names match exactly, including case, and the first match wins. On failure it has already
    // warned and returns -1, which callers must not use as an index.
    int findInstrument(const std::string& name, int line) {
        for (size_t i = 0; i < song_.instruments.size(); ++i)
            if (song_.instruments[i].name == name) return int(i);
        warn(line, "no instrument named '" + name + "'");
        return -1;
    }

    // Group brackets "( ... )x2" and bar lines "|" are unrolled here, so later steps see plain words.
    std::vector<std::pair<std::string, int>> unroll(const std::vector<Line>& body) {
        // stack[0] collects the finished words and each open bracket adds a level, so stack is
        // always one longer than openedAt. Both live outside the line loop, which lets a group run
        // over several lines. Each word keeps its line number for later warnings.
        std::vector<std::vector<std::pair<std::string, int>>> stack(1);
        std::vector<int> openedAt;
        for (auto& line : body) {
            for (auto word : line.words) {
                // Puts spaces around brackets and bars so that they split off as words, then moves
                // i past the inserted text so the same character is not met again. No space goes
                // after ')', so "B4)x2" becomes "B4" and ")x2" with the repeat still attached.
                for (size_t i = 0; i < word.size(); ++i) {
                    if (word[i] == '(' || word[i] == '|')
                        word.replace(i, 1, std::string(" ") + word[i] + " "), i += 2;
                    else if (word[i] == ')')
                        word.replace(i, 1, " )"), i += 1;
                }
                for (auto& piece : splitWords(word)) {
                    if (piece == "|") continue;
                    if (piece == "(") {
                        stack.emplace_back();
                        openedAt.push_back(line.number);
                    } else if (piece[0] == ')') {
                        if (stack.size() == 1) {
                            warn(line.number, "')' without '('");
                            continue;
                        }
                        std::string rep = piece.substr(1);
                        int times = 1;
                        if (!rep.empty()) {
                            // The whole suffix must be an 'x' and a count from 1 to 1000. Anything
                            // else warns and the group plays once.
                            auto n = rep[0] == 'x' ? parseInt(rep.substr(1)) : std::nullopt;
                            if (n && *n >= 1 && *n <= 1000)
                                times = *n;
                            else
                                warn(line.number,
                                     "')' is followed by a repeat such as x2, not '" + rep + "'");
                        }
                        auto group = std::move(stack.back());
                        stack.pop_back();
                        openedAt.pop_back();
                        // Inner groups are already unrolled when an outer one closes, so nested
                        // repeats are caught here: ((C4)x1000)x1000 would be 1,000,000 words, so
                        // the outer group plays once. Rests and velocity words count too. Using
                        // double keeps the product from overflowing.
                        if (double(group.size()) * times + double(stack.back().size()) > kMaxWords) {
                            warn(line.number, "repeats unroll to more than " + std::to_string(kMaxWords) +
                                                  " notes; the group plays once");
                            times = 1;
                        }
                        for (int t = 0; t < times; ++t)
                            stack.back().insert(stack.back().end(), group.begin(), group.end());
                    } else {
                        stack.back().push_back({piece, line.number});
                    }
                }
            }
        }
        // Groups still open at the end of the body are folded into their parent from the innermost
        // outwards, which keeps the words in written order; each plays once.
        while (stack.size() > 1) {
            warn(openedAt.back(), "'(' is never closed");
            auto group = std::move(stack.back());
            stack.pop_back();
            openedAt.pop_back();
            stack.back().insert(stack.back().end(), group.begin(), group.end());
        }
        return stack[0];
    }

    // Decides how a pattern's body is read: drumBody takes Drums and noteBody the other three.
    enum class Mode { Notes, Chords, Arp, Drums };

    // Octave serves chord patterns as well as arpeggios. Rate is the step in beats, so 0.25 is a
    // sixteenth note, and span is the number of octaves the figure climbs through.
    struct ArpSettings {
        int octave = 4;
        double rate = 0.25;
        std::string order = "up";
        int span = 1;
    };

    void patternBlock(const Block& block) {
        auto& head = block.head;
        if (head.words.size() < 3) {
            warn(head.number, "pattern needs a name and an instrument (or 'drums')");
            return;
        }
        Pattern pattern;
        pattern.name = head.words[1];
        // Lowered only for the comparison with "drums"; the instrument lookup further down uses
        // the word as written because names are case sensitive.
        std::string second = lower(head.words[2]);
        Mode mode = Mode::Notes;
        ArpSettings arp;
        int stepsPerBeat = 4;
        std::string mode3 = head.words.size() > 3 ? lower(head.words[3]) : "";
        if (second == "drums") {
            mode = Mode::Drums;
            if (head.words.size() > 4 && mode3 == "grid") {
                auto n = parseInt(head.words[4]);
                if (n && *n >= 1 && *n <= 48)
                    stepsPerBeat = *n;
                else
                    warn(head.number, "grid is the number of steps in a beat, 1..48");
            }
        } else if (mode3 == "chords" || mode3 == "arp") {
            mode = mode3 == "chords" ? Mode::Chords : Mode::Arp;
            if (head.words.size() > 4) {
                auto o = parseInt(head.words[4]);
                if (o && *o >= 0 && *o <= 8)
                    arp.octave = *o;
                else
                    warn(head.number, "chord octave '" + head.words[4] + "' should be 0..8");
            }
            if (mode == Mode::Arp) {
                if (head.words.size() > 5) {
                    std::string r = head.words[5];
                    // rfind with position 0 tests whether the word starts with "1/". The rest is
                    // read as a duration: "1/16" gives 0.25 beats and "1/8t" a third of a beat.
                    // parseDuration returns nothing below a 64th triplet, so the rate stays
                    // positive and the loop in arpeggiate moves forward.
                    auto d = r.rfind("1/", 0) == 0 ? parseDuration(r.substr(2)) : std::nullopt;
                    if (d)
                        arp.rate = *d;
                    else
                        warn(head.number, "arp rate should look like 1/16");
                }
                if (head.words.size() > 6) {
                    arp.order = lower(head.words[6]);
                    static const std::vector<std::string> orders = {"up",   "down",   "updown", "random",
                                                                    "root", "octave", "power"};
                    if (std::find(orders.begin(), orders.end(), arp.order) == orders.end()) {
                        warn(head.number, "arp order is up, down, updown, random, root, octave or power");
                        arp.order = "up";
                    }
                }
                if (head.words.size() > 7) {
                    auto s = parseInt(head.words[7]);
                    if (s && *s >= 1 && *s <= 4)
                        arp.span = *s;
                    else
                        warn(head.number, "arp span is 1..4 octaves");
                }
            }
        } else if (!mode3.empty()) {
            // The mode is still Notes here, so after the warning the body is read as plain notes.
            warn(head.number, "unknown pattern kind '" + head.words[3] + "' (chords or arp)");
        }

        if (mode == Mode::Drums) {
            drumBody(pattern, block.body, stepsPerBeat);
        } else {
            Track track;
            // With an unknown instrument the body is read all the same, for its warnings and its
            // length. The track is then left out, so no stored track carries an index of -1.
            track.instrument = findInstrument(head.words[2], head.number);
            pattern.length = noteBody(track, unroll(block.body), mode, arp, pattern.name);
            if (track.instrument >= 0) pattern.tracks.push_back(std::move(track));
        }
        // An empty pattern is still stored, so sections that name it find it.
        if (pattern.length <= 0) warn(head.number, "pattern '" + pattern.name + "' is empty");
        // Both patterns are kept. songBlock searches to the end of the list, so the later one is
        // used.
        for (auto& other : song_.patterns)
            if (other.name == pattern.name) warn(head.number, "pattern '" + pattern.name + "' defined twice");
        song_.patterns.push_back(std::move(pattern));
    }

    // Each line is a row of steps for one instrument (or several joined with "+"); a line that names
    // the same instruments again carries on where the row left off, so long rows can be laid out bar
    // under bar.
    void drumBody(Pattern& pattern, const std::vector<Line>& body, int stepsPerBeat) {
        // Length of one step in beats; the default of 4 steps gives sixteenth notes.
        double step = 1.0 / stepsPerBeat;
        struct Row {
            // Counts the steps over all lines of the row, which is how a later line carries on at
            // the right place. Tracks are held as indices because pattern.tracks may reallocate as
            // other rows add to it.
            int steps = 0;
            std::vector<size_t> tracks;
        };
        std::map<std::string, Row> rows;
        for (auto& line : body) {
            const std::string& names = line.words[0];
            // Has to be asked before rows[names] on the next line, which creates the entry. The
            // key is the text as written, so "kick" and "kick+snare" are separate rows with
            // separate tracks.
            bool fresh = !rows.count(names);
            Row& row = rows[names];
            if (fresh) {
                // Walks over the names between plus signs and skips empty pieces. At the last name
                // plus becomes the text's size, start goes one past it and the loop ends. An
                // unknown instrument gets no track, but its row still counts steps and adds to the
                // pattern's length.
                for (size_t start = 0; start <= names.size();) {
                    size_t plus = names.find('+', start);
                    if (plus == std::string::npos) plus = names.size();
                    if (plus > start) {
                        int i = findInstrument(names.substr(start, plus - start), line.number);
                        if (i >= 0) {
                            row.tracks.push_back(pattern.tracks.size());
                            pattern.tracks.push_back(Track{i, false, {}});
                        }
                    }
                    start = plus + 1;
                }
            }
            // Words are joined, so spaces in a row are for layout only, as are the bars skipped
            // below.
            std::string grid;
            for (size_t i = 1; i < line.words.size(); ++i)
                grid += line.words[i];
            for (char ch : grid) {
                if (ch == '|') continue;
                double velocity = 0;
                switch (ch) {
                case 'X':
                    velocity = 1.0;
                    break;
                case 'x':
                    velocity = 0.8;
                    break;
                case 'o':
                    velocity = 0.45;
                    break;
                case '.':
                case '-':
                    break;
                default:
                    // The unknown character still uses up a silent step, so the hits after it keep
                    // their places.
                    warn(line.number, std::string("grid step '") + ch + "' is not one of X x o . -");
                }
                if (velocity > 0)
                    for (size_t t : row.tracks) {
                        auto& track = pattern.tracks[t];
                        double pitch = song_.instruments[size_t(track.instrument)].note;
                        // The start is worked out from the step count instead of by adding up
                        // steps, so rounding errors do not build up along a row.
                        track.notes.push_back({row.steps * step, step, pitch, velocity});
                    }
                ++row.steps;
            }
            pattern.length = std::max(pattern.length, row.steps * step);
        }
        // A row shorter than the pattern repeats until the pattern ends.
        for (auto& [names, row] : rows) {
            // A row of 12 sixteenths is 3 beats long. In an 8-beat pattern it is copied at beats 3
            // and 6, and notes of the last copy that would start at beat 8 or later are dropped.
            double rowLength = row.steps * step;
            // Without this a row that has no steps would add 0 to the offset forever.
            if (rowLength <= 0) continue;
            for (size_t t : row.tracks) {
                auto& notes = pattern.tracks[t].notes;
                // Fixed before copying, so the copies added below are not copied again in the next
                // round.
                size_t once = notes.size();
                // The small margin absorbs rounding in step lengths such as 1/3, which could
                // otherwise start one more copy right at the pattern's end.
                for (double offset = rowLength; offset < pattern.length - 1e-9; offset += rowLength)
                    for (size_t i = 0; i < once; ++i)
                        if (notes[i].beat + offset < pattern.length - 1e-9) {
                            NoteEvent copy = notes[i];
                            copy.beat += offset;
                            notes.push_back(copy);
                        }
            }
        }
    }

    // Returns the pattern's length in beats.
    double noteBody(Track& track, const std::vector<std::pair<std::string, int>>& words, Mode mode,
                    const ArpSettings& arp, const std::string& patternName) {
        // The current position in beats. Rests, ties and rejected words move it on too, so its
        // final value is the pattern's length.
        double at = 0;
        // Length and velocity carry over from word to word until changed: in "C4/8 D4" both notes
        // are eighths.
        double length = 1;
        double velocity = 0.8;
        // The last chord's voicing, which voiceChord uses to keep the next chord close to it. It
        // is empty before the first chord.
        std::vector<int> voicing;
        // Runs on across chords, so a figure continues through a chord change and does not start
        // again from its first note.
        int arpStep = 0;
        // Random arpeggios are seeded by the pattern's name: the same file always plays the same notes.
        unsigned randomState = 2166136261u;
        for (unsigned char c : patternName)
            randomState = (randomState ^ c) * 16777619u;
        // The notes that a tie "~" lengthens: [lastFirst, lastFirst + lastCount) of the track.
        size_t lastFirst = 0, lastCount = 0;

        for (auto& [original, lineNo] : words) {
            std::string word = original;
            // A velocity word takes no time and affects the notes after it. "v80" is stored as
            // 0.8, and the clamp to 127 allows up to 1.27.
            if (word.size() > 1 && word[0] == 'v' && std::isdigit(static_cast<unsigned char>(word[1]))) {
                auto v = parseInt(word.substr(1));
                if (v)
                    velocity = std::clamp(*v, 0, 127) / 100.0;
                else
                    warn(lineNo, "velocity '" + word + "' should look like v80");
                continue;
            }
            // The repeat is written last, so it comes off first: "C4/8x4" leaves "C4/8", whose
            // duration is then split off to leave "C4".
            int repeat = takeRepeat(word);
            // The duration is the last "/" part that starts with a digit, so "C/E/2" is C over E for a half.
            std::string headWord = word;
            auto slash = word.rfind('/');
            if (slash != std::string::npos && slash + 1 < word.size() &&
                std::isdigit(static_cast<unsigned char>(word[slash + 1]))) {
                // A bad duration such as "/3" is cut off as well, but the note keeps the previous
                // length.
                auto d = parseDuration(word.substr(slash + 1));
                if (d)
                    length = *d;
                else
                    warn(lineNo, "duration in '" + original + "' should look like /4, /8. or /2t");
                headWord = word.substr(0, slash);
            }
            for (int r = 0; r < repeat; ++r) {
                // A tie lengthens the notes of the last sounding word: "C4/2 ~/4" holds C4 for 2 +
                // 1 = 3 beats. The remembered range is left as it is, so ties can follow one
                // another. After a rest, an arpeggio or a rejected word there is nothing to
                // lengthen, and the tie passes as silence with a warning.
                if (headWord == "~") {
                    if (lastCount == 0) warn(lineNo, "'~' ties to nothing");
                    for (size_t i = 0; i < lastCount; ++i)
                        track.notes[lastFirst + i].length += length;
                    at += length;
                    continue;
                }
                // Set before anything is added, so the count taken at the end of the loop covers
                // just this word's notes, and is 0 if none were added.
                lastFirst = track.notes.size();
                if (headWord == "r" || headWord == "R") {
                    // A rest: nothing sounds.
                } else if (mode == Mode::Notes) {
                    if (auto p = parsePitch(headWord))
                        track.notes.push_back({at, length, *p, velocity});
                    else
                        warn(lineNo, "'" + original + "' is not a note (like C4, F#3/8) or a rest (r)");
                } else if (auto chord = parseChord(headWord)) {
                    // The chord is voiced even in arpeggio mode, and the result becomes the
                    // starting point for the next chord. The slash bass is not part of it, so it
                    // does not pull later chords downwards.
                    voicing = voiceChord(*chord, arp.octave, voicing);
                    if (mode == Mode::Chords) {
                        if (chord->bass)
                            track.notes.push_back(
                                {at, length, double(bassBelow(*chord->bass, voicing[0])), velocity});
                        for (int p : voicing)
                            track.notes.push_back({at, length, double(p), velocity});
                    } else {
                        arpeggiate(track, arpNotes(*chord, voicing, arp), at, length, velocity, arp, arpStep,
                                   randomState);
                        // An arpeggio is already spread over its length; a tie does not stretch it.
                        lastFirst = track.notes.size();
                    }
                } else {
                    warn(lineNo, "'" + original + "' is not a chord (like Am, F, G7, Dsus4, C/E)");
                }
                lastCount = track.notes.size() - lastFirst;
                at += length;
            }
        }
        return at;
    }

    // The notes an arpeggio walks through: the voiced chord, or for the bass figures the chord's root
    // (its slash bass, if written) in the pattern's octave.
    static std::vector<int> arpNotes(const Chord& chord, const std::vector<int>& voicing,
                                     const ArpSettings& arp) {
        // Uses the same numbering as parsePitch: octave 4 with root A is 12 * 5 + 9 = 69.
        int root = 12 * (arp.octave + 1) + chord.bass.value_or(chord.root);
        if (arp.order == "root") return {root};
        if (arp.order == "octave") return {root, root + 12};
        // Root, fifth, octave, fifth. The three bass figures use neither the voicing nor the span.
        if (arp.order == "power") return {root, root + 7, root + 12, root + 7};
        std::vector<int> notes;
        for (int o = 0; o < arp.span; ++o)
            for (int p : voicing)
                notes.push_back(p + 12 * o);
        // Needed because a chord with a ninth can be wider than an octave: for 60 64 67 70 74 the
        // copy an octave up begins at 72, below the 74.
        std::sort(notes.begin(), notes.end());
        if (arp.order == "down")
            std::reverse(notes.begin(), notes.end());
        else if (arp.order == "updown" && notes.size() > 2)
            notes.insert(notes.end(), notes.rbegin() + 1, notes.rend() - 1);
        return notes;
    }

    // Fills the length of one chord with notes at the arp rate. step and randomState belong to
    // noteBody and are advanced here, so the next chord goes on from them.
    void arpeggiate(Track& track, const std::vector<int>& order, double at, double length, double velocity,
                    const ArpSettings& arp, int& step, unsigned& randomState) {
        // An empty list would make the remainders below divide by zero.
        if (order.empty()) return;
        for (double t = 0; t < length - 1e-9; t += arp.rate, ++step) {
            size_t index;
            if (arp.order == "random") {
                randomState = randomState * 1664525u + 1013904223u;
                // Takes the upper bits because the low bits of a generator of this kind repeat
                // after few steps.
                index = (randomState >> 16) % order.size();
            } else {
                index = size_t(step) % order.size();
            }
            // The last note is cut at the chord's end: at a rate of 0.75 a one-beat chord gets a
            // note of 0.75 and one of 0.25.
            double len = std::min(arp.rate, length - t);
            track.notes.push_back({at + t, len, double(order[index]), velocity});
        }
    }

    // Each line is one section: a label, an optional repeat such as x2, then the patterns that
    // play in it, each with an optional "@instrument" and a transpose, as in "verse x2
    // lead@organ-12". Several song blocks simply add their sections one after another.
    void songBlock(const Block& block) {
        for (auto& line : block.body) {
            Section s;
            s.label = line.words[0];
            size_t i = 1;
            if (i < line.words.size() && line.words[i].size() > 1 && line.words[i][0] == 'x') {
                auto n = parseInt(line.words[i].substr(1));
                // If this is not a valid count, i stays where it is and the word is read as a
                // pattern name, so names that begin with 'x' can be used here.
                if (n && *n >= 1 && *n <= 1000) {
                    s.repeat = *n;
                    ++i;
                }
            }
            for (; i < line.words.size(); ++i) {
                std::string name = line.words[i];
                int transpose = 0;
                // The transpose comes off before the '@' part because it is written last:
                // "lead@organ-12" first gives -12 and "lead@organ". If no whole number follows the
                // last sign, as in "bass-line", the name stays complete. A pattern name ending in
                // a sign and a number, such as "part-2", is therefore read as "part" moved by -2.
                auto sign = name.find_last_of("+-");
                if (sign != std::string::npos && sign > 0) {
                    auto t = parseInt(name.substr(sign));
                    if (t) {
                        transpose = std::clamp(*t, -48, 48);
                        name.erase(sign);
                    }
                }
                // -1 stands for no override, and an unknown name after '@' gives the same value
                // once it has been warned about.
                int instrument = -1;
                if (auto at = name.find('@'); at != std::string::npos) {
                    instrument = findInstrument(name.substr(at + 1), line.number);
                    name.erase(at);
                }
                // The search does not stop at the first hit, so the last pattern of that name is
                // taken.
                int found = -1;
                for (size_t p = 0; p < song_.patterns.size(); ++p)
                    if (song_.patterns[p].name == name) found = int(p);
                if (found < 0)
                    warn(line.number, "no pattern named '" + name + "'");
                else
                    s.parts.push_back({found, transpose, instrument});
            }
            // Unknown patterns are left out one by one; the section is dropped only when nothing
            // remains.
            if (s.parts.empty())
                warn(line.number, "section '" + s.label + "' plays nothing");
            else
                song_.sections.push_back(s);
        }
    }
};

} // namespace

// Turns a word such as "F#3" into a semitone number with C4 at 60 and A4 at 69. The octave is
// required, from -1 to 9, so a bare "C" is refused.
std::optional<double> parsePitch(const std::string& word) {
    auto name = parseNoteName(word);
    if (!name) return std::nullopt;
    std::string rest = word.substr(name->second);
    // Cb and B# spill into the neighbouring octave.
    int spill = 0;
    // Counts the accidentals again without wrapping, to see whether they left the octave. Cb4 has
    // raw -1 and class 11, giving 60 + 11 - 12 = 59; B#4 has raw 12 and class 0, giving 60 + 0 +
    // 12 = 72.
    int raw = pitchClass(char(std::toupper(static_cast<unsigned char>(word[0]))));
    for (size_t i = 1; i < name->second; ++i)
        raw += word[i] == '#' ? 1 : -1;
    if (raw < 0) spill = -12;
    if (raw > 11) spill = 12;
    auto octave = parseInt(rest);
    if (!octave || *octave < -1 || *octave > 9) return std::nullopt;
    return double(12 * (*octave + 1) + name->first + spill);
}

std::optional<double> parseDuration(const std::string& word) {
    size_t i = 0;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])))
        ++i;
    auto base = parseInt(word.substr(0, i));
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused.
    if (!base || *base < 1 || *base > 64 || (*base & (*base - 1)) != 0) return std::nullopt;
    double beats = 4.0 / *base;
    // Each further dot adds half of the one before, so "4.." is 1 + 0.5 + 0.25 beats.
    double dot = beats / 2;
    for (; i < word.size() && word[i] == '.'; ++i, dot /= 2)
        beats += dot;
    if (i < word.size() && word[i] == 't') {
        beats *= 2.0 / 3.0;
        ++i;
    }
    if (i < word.size() && word[i] == '*') {
        auto times = parseInt(word.substr(i + 1));
        if (!times || *times < 1 || *times > 256) return std::nullopt;
        beats *= *times;
        i = word.size();
    }
    // Leftover characters make the whole word invalid, so parts in the wrong order, such as "8t.",
    // are refused.
    if (i != word.size()) return std::nullopt;
    return beats;
}

std::optional<Chord> parseChord(const std::string& symbol) {
    auto slash = symbol.find('/');
    // Without a slash the position is npos and substr takes the whole symbol.
    std::string main = symbol.substr(0, slash);
    auto root = parseNoteName(main);
    if (!root) return std::nullopt;
    // Semitones above the root, with 14 for the ninth. The lookup is exact and case sensitive, so
    // a quality has to be written just as it is here.
    static const std::map<std::string, std::vector<int>> qualities = {{"", {0, 4, 7}},
                                                                      {"m", {0, 3, 7}},
                                                                      {"5", {0, 7}},
                                                                      {"7", {0, 4, 7, 10}},
                                                                      {"maj7", {0, 4, 7, 11}},
                                                                      {"m7", {0, 3, 7, 10}},
                                                                      {"6", {0, 4, 7, 9}},
                                                                      {"m6", {0, 3, 7, 9}},
                                                                      {"9", {0, 4, 7, 10, 14}},
                                                                      {"maj9", {0, 4, 7, 11, 14}},
                                                                      {"m9", {0, 3, 7, 10, 14}},
                                                                      {"add9", {0, 4, 7, 14}},
                                                                      {"madd9", {0, 3, 7, 14}},
                                                                      {"sus2", {0, 2, 7}},
                                                                      {"sus4", {0, 5, 7}},
                                                                      {"7sus4", {0, 5, 7, 10}},
                                                                      {"dim", {0, 3, 6}},
                                                                      {"dim7", {0, 3, 6, 9}},
                                                                      {"m7b5", {0, 3, 6, 10}},
                                                                      {"aug", {0, 4, 8}},
                                                                      {"mmaj7", {0, 3, 7, 11}}};
    auto q = qualities.find(main.substr(root->second));
    if (q == qualities.end()) return std::nullopt;
    Chord chord{root->first, q->second, std::nullopt};
    if (slash != std::string::npos) {
        std::string bassWord = symbol.substr(slash + 1);
        auto bass = parseNoteName(bassWord);
        // The bass must be a bare note name; "C/E4" is refused because of the octave.
        if (!bass || bass->second != bassWord.size()) return std::nullopt;
        chord.bass = bass->first;
    }
    return chord;
}

// Tries each inversion in three octaves and returns the one with the lowest score, notes
// ascending. The score weighs closeness to the wanted octave and, after the first chord, small
// movement from the previous voicing. C major in octave 4 with no previous chord gives 64 67 72,
// whose mean lies closest to the centre of 67.
std::vector<int> voiceChord(const Chord& chord, int octave, const std::vector<int>& previous) {
    // Reduces the intervals to pitch classes, so a ninth of 14 becomes 2 and can take its turn as
    // the lowest note.
    std::vector<int> classes;
    for (int i : chord.intervals) {
        int pc = (chord.root + i) % 12;
        if (std::find(classes.begin(), classes.end(), pc) == classes.end()) classes.push_back(pc);
    }
    double center = 12.0 * (octave + 1) + 7;
    double prevMean = 0;
    for (int p : previous)
        prevMean += p;
    if (!previous.empty()) prevMean /= double(previous.size());

    std::vector<int> best;
    double bestScore = 1e9;
    for (size_t inv = 0; inv < classes.size(); ++inv) {
        // noteBody passes an octave from 0 to 8, so the lowest one tried is -1 and note numbers
        // stay at 0 or above. The remainder in the stacking below relies on that.
        for (int o = octave - 1; o <= octave + 1; ++o) {
            // Close position, stacked upwards from the inversion's lowest note.
            std::vector<int> v{12 * (o + 1) + classes[inv]};
            for (size_t k = 1; k < classes.size(); ++k) {
                int pc = classes[(inv + k) % classes.size()];
                // Goes up to the nearest note of the next class: from 67 to class 0 the distance
                // is (0 - 7 + 12) % 12 = 5, giving 72.
                v.push_back(v.back() + (pc - v.back() % 12 + 12) % 12);
            }
            double mean = 0;
            for (int p : v)
                mean += p;
            mean /= double(v.size());
            double score = std::fabs(mean - center) * 0.4;
            if (!previous.empty()) {
                // Each note adds its distance to the nearest previous note, so shared notes cost
                // nothing. From 64 67 72 to F major, 65 69 72 adds 1 + 2 + 0 = 3, while 60 65 69
                // adds 4 + 1 + 2 = 7.
                for (int p : v) {
                    int nearest = 99;
                    for (int q : previous)
                        nearest = std::min(nearest, std::abs(p - q));
                    score += nearest;
                }
                score += std::fabs(mean - prevMean) * 0.5;
            }
            // On a tie the voicing tried first stays, and the margin keeps tiny rounding
            // differences from deciding the choice.
            if (score < bestScore - 1e-9) {
                bestScore = score;
                best = v;
            }
        }
    }
    return best;
}

// Uses a fresh Parser for each call, so no state passes between songs. Callers get a Song even
// from faulty text and should look at the warnings to learn what was left out.
ParseResult parseSong(const std::string& text, const std::string& origin) {
    return Parser(origin).run(text);
}

} // namespace synth
