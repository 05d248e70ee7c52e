/*
 * Turns a played game into a file that can be played again and checked. begin notes the start
 * values and turns input capture on, the caller holds the header through play, and finish adds the
 * end values and writes header and lines through text. read goes the other way and refuses a file
 * at its first fault. verify takes what read accepted, sets the shared globals and a headless
 * runtime to the header's values, steps the play scene on the recorded input and compares the end
 * reached with the end written. Text written here must stay readable by readHeader, key for key.
 */
#include "GameReplay.h"

#include "global.h"
#include "playgame.h"
#include "startup.h"

#include <Files.h>
#include <Headless.h>
#include <InputRecording.h>
#include <JsonReader.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

namespace gameReplay {

Header begin(engine::Runtime& rt) {
    Header h;
    h.fps = rt.fps();
    h.random = rt.random().state();
    h.startFrame = rt.frameNumber();
    h.startStage = rt.frameStage();
    h.hintSeen = global.isHintSeen();
    h.contentWidth = _W;
    h.contentHeight = _H;
    h.scaleX = _dxScale;
    h.scaleY = _dyScale;
    h.distortion = _dScale;
    // Capture starts once the start values are taken. From here the caller keeps the header and
    // hands it to finish, which knows no other source for them.
    rt.startCapture(kMaxCaptureBytes);
    return h;
}

// The reader takes everything up to the first newline as the header. dump without an indent gives
// one line and escapes newlines inside strings, so the generator's state cannot split it.
std::string text(const Header& h, const std::string& lines) {
    nlohmann::ordered_json j{{"replay", h.format},
                             {"rules", h.rules},
                             {"fps", h.fps},
                             {"random", h.random},
                             {"startFrame", h.startFrame},
                             {"startStage", engine::frameStageName(h.startStage)},
                             {"hintSeen", h.hintSeen},
                             {"content", {h.contentWidth, h.contentHeight}},
                             {"scale", {h.scaleX, h.scaleY, h.distortion}},
                             {"endFrame", h.endFrame},
                             {"score", h.score},
                             {"cleared", h.cleared},
                             {"records", h.records},
                             {"complete", h.complete}};
    return j.dump() + "\n" + lines;
}

bool finish(engine::Runtime& rt, Header h, long long score, long long cleared) {
    // Capture stops before the count and the lines are read, so both describe the same input.
    rt.stopCapture();
    const engine::InputCapture& capture = rt.capture();
    h.endFrame = rt.frameNumber();
    h.score = score;
    h.cleared = cleared;
    h.records = capture.count;
    // Past the bound the game played on; its file says it cannot be checked.
    h.complete = !capture.overflowed;
    // An overflowed recording is written as a header alone, though its count may be above zero.
    // The reader gives up at the complete flag, before it would miss the records.
    return rt.files().writeDocument(kFileName, text(h, capture.overflowed ? std::string() : capture.lines));
}

// ---- Reading ----

namespace {

// A header is a few numbers and the generator's state (about 7 KB); far more is no header.
constexpr size_t kMaxHeaderBytes = 1 << 16;

// Reads one header value strictly by its JSON kind, leaving out untouched when it returns false.
// Integers must also be zero or more, so a score of -1 or 60.0 is refused.
template <typename T> bool member(const nlohmann::json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) return false;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!it->is_number() || !std::isfinite(it->get<double>())) return false;
    } else {
        if (!it->is_number_integer()) return false;
        // JSON integers may be held unsigned, up to twice what int64_t takes. 9223372036854775808
        // would turn negative in the cast below, so it is refused here.
        if (it->is_number_unsigned() ? it->get<uint64_t>() > uint64_t{INT64_MAX} : it->get<int64_t>() < 0)
            return false;
    }
    out = it->get<T>();
    return true;
}

// Reads an array of exactly size finite numbers, two for the content and three for the scale. out
// needs room for size values and may be partly filled when this returns false.
bool pair(const nlohmann::json& j, const char* key, size_t size, double* out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_array() || it->size() != size) return false;
    for (size_t i = 0; i < size; ++i) {
        const auto& v = (*it)[i];
        if (!v.is_number() || !std::isfinite(v.get<double>())) return false;
        out[i] = v.get<double>();
    }
    return true;
}

// Fills h and returns an empty string, or the reason the header is refused. Format and rules are
// judged before the other keys, so a file of another version is called unknown rather than damaged
// for lacking a value.
std::string readHeader(const std::string& line, Header& h) {
    auto j = engine::readJson(line, {kMaxHeaderBytes}).value;
    if (!j.is_object()) return "damaged: the first line is not a header";
    int64_t format = 0, rules = 0, fps = 0;
    if (!member(j, "replay", format)) return "damaged: the header has no format";
    if (format != kFormatVersion) return "unknown format " + std::to_string(format);
    if (!member(j, "rules", rules)) return "damaged: the header has no rules version";
    if (rules != kRulesVersion) return "unknown rules version " + std::to_string(rules);
    h.format = static_cast<int>(format);
    h.rules = static_cast<int>(rules);
    std::string stage;
    int64_t startFrame = 0, endFrame = 0, score = 0, cleared = 0, records = 0;
    double content[2], scale[3];
    if (!member(j, "fps", fps) || !member(j, "random", h.random) || !member(j, "startFrame", startFrame) ||
        !member(j, "startStage", stage) || !member(j, "hintSeen", h.hintSeen) ||
        !pair(j, "content", 2, content) || !pair(j, "scale", 3, scale) || !member(j, "endFrame", endFrame) ||
        !member(j, "score", score) || !member(j, "cleared", cleared) || !member(j, "records", records) ||
        !member(j, "complete", h.complete))
        return "damaged: a header value is missing or of the wrong kind";
    // Checked while still 64 bits wide, before the cast to int. The bound also keeps the
    // play-length product below small: at most 6 * 3600 * 1000 = 21,600,000 frames.
    if (fps < 1 || fps > 1000) return "damaged: no frame rate of the game";
    h.fps = static_cast<int>(fps);
    auto s = engine::frameStageFromName(stage);
    if (!s) return "damaged: the start stage";
    h.startStage = *s;
    // A throwaway generator tries the state here, because verify sets it without looking at the
    // result.
    engine::Random check;
    if (!check.setState(h.random)) return "damaged: the random state";
    // Frame clocks past this lose whole milliseconds in a double.
    if (startFrame > int64_t{1} << 40) return "damaged: the start frame";
    // With the end known to be past a start of zero or more, the subtraction below cannot
    // overflow. At 60 frames a second the limit is 6 * 3600 * 60 = 1,296,000 frames.
    if (endFrame <= startFrame) return "damaged: the game ends before it starts";
    if (endFrame - startFrame > kMaxPlayHours * 3600 * h.fps)
        return "refused: longer than " + std::to_string(kMaxPlayHours) + " hours of play";
    h.startFrame = startFrame;
    h.endFrame = endFrame;
    h.score = score;
    h.cleared = cleared;
    h.records = static_cast<size_t>(records);
    h.contentWidth = content[0];
    h.contentHeight = content[1];
    if (content[0] < 1 || content[0] > 8192 || content[1] < 1 || content[1] > 8192)
        return "damaged: the content size";
    h.scaleX = scale[0];
    h.scaleY = scale[1];
    h.distortion = scale[2];
    // Tested last, so only a header that is otherwise sound is called unverifiable; a broken one
    // is reported as damaged.
    if (!h.complete) return "unverifiable: the recording stopped at its bound";
    return {};
}

} // namespace

ReadResult read(const std::string& text) {
    if (text.size() > kMaxFileBytes) return {std::nullopt, "refused: larger than the largest recording"};
    size_t end = text.find('\n');
    if (end == std::string::npos) return {std::nullopt, "damaged: no header line"};
    Replay r;
    if (auto why = readHeader(text.substr(0, end), r.header); !why.empty()) return {std::nullopt, why};
    const Header& h = r.header;
    size_t pos = end + 1, lineNo = 1;
    int64_t lastFrame = h.startFrame;
    while (pos < text.size()) {
        end = text.find('\n', pos);
        // Each record must end in a newline, so a file cut off in its last line is caught even if
        // the remaining piece would parse.
        if (end == std::string::npos) return {std::nullopt, "damaged: the last line is cut off"};
        auto record = engine::readRecordLine(text.substr(pos, end - pos));
        ++lineNo;
        pos = end + 1;
        if (!record || record->type == engine::RecordType::None)
            return {std::nullopt, "damaged: line " + std::to_string(lineNo) + " is not an input record"};
        // Several records may share a frame, but none may go back or leave the game's span. With a
        // start of 100 and an end of 400, frames 100, 100, 250 pass and a following 249 is
        // refused.
        if (record->frame < lastFrame || record->frame > h.endFrame)
            return {std::nullopt, "damaged: line " + std::to_string(lineNo) + " is out of frame order"};
        lastFrame = record->frame;
        // Tested before the push, so the list never outgrows the header's count.
        if (r.records.size() >= h.records)
            return {std::nullopt, "damaged: more records than the header counts"};
        r.records.push_back(std::move(*record));
    }
    if (r.records.size() != h.records) return {std::nullopt, "damaged: fewer records than the header counts"};
    return {std::move(r), {}};
}

// ---- Playing one back ----

#ifndef __EMSCRIPTEN__

namespace {

// Every picture and font the play scene loads.
constexpr const char* kPictures[] = {
    "images/board_in.png", "images/board_out.png", "images/btn_pause.png",       "images/city.png",
    "images/cloud.png",    "images/moon.png",      "images/nu_than_tu_do_1.png", "images/nu_than_tu_do_2.png",
    "images/star1.png",    "images/star2.png",     "images/zandrix_sheet.png",   "bitfont/arial.png",
    "bitfont/pixel.png"};
constexpr const char* kFontDescriptors[] = {"bitfont/arial.json", "bitfont/pixel.json"};
constexpr size_t kMaxDescriptorBytes = size_t{4} << 20;

// FNV-1a: a fingerprint against a changed or mismatched installation, not against an attacker
// (the assets are the operator's own).
void mix(uint64_t& h, const std::string& bytes) {
    // The bytes are taken as unsigned: where char is signed, one such as 0x89 would be
    // sign-extended and change the upper bits of the sum.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
}

} // namespace

// The digest depends on the order of both name lists as well as on the files, so reordering them
// changes it. The first bad file ends the run with an empty digest and a reason.
AssetDigest assetDigest(const std::string& resourceDir) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char* name : kPictures) {
        // A PNG's size is in its first bytes: the signature, then the IHDR chunk's width and height.
        std::string b(24, '\0');
        std::ifstream in(resourceDir + "/" + name, std::ios::binary);
        if (!in) return {{}, std::string(name) + " is missing from " + resourceDir};
        in.read(b.data(), static_cast<std::streamsize>(b.size()));
        // Bytes 0 to 7 are the signature, 8 to 11 the chunk length, 12 to 15 the chunk name. A
        // shorter file fails on the count read.
        if (in.gcount() != 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
            return {{}, std::string(name) + " in " + resourceDir + " is no PNG picture"};
        // Only the name and bytes 16 to 23, width and height, go in: a picture redrawn at the same
        // size keeps the digest.
        mix(h, std::string(name) + " " + b.substr(16, 8) + "\n");
    }
    for (const char* name : kFontDescriptors) {
        auto f = engine::Files::readRegularFile(resourceDir + "/" + name, kMaxDescriptorBytes);
        if (f.status != engine::Files::ReadStatus::Ok)
            return {{}, std::string(name) + " is missing from " + resourceDir};
        // Descriptors go in whole, so even a changed space counts. The length in front marks where
        // each text ends.
        mix(h, std::string(name) + " " + std::to_string(f.text.size()) + "\n" + f.text);
    }
    // Sixteen digits and the terminating zero. Leading zeros are kept, as the digest is compared
    // as text.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return {hex, {}};
}

std::string checkAssets(const std::string& resourceDir) {
    auto assets = assetDigest(resourceDir);
    if (assets.digest.empty()) return assets.error;
    if (assets.digest == kRulesAssets) return {};
    return "the pictures and fonts in " + resourceDir + " are not those of rules version " +
           std::to_string(kRulesVersion) + " (digest " + assets.digest + ", not " + kRulesAssets + ")";
}

// Expects a replay that read accepted. It overwrites the layout and game globals and does not put
// them back, so it must not share a process with a game in play.
Outcome verify(const Replay& replay, const std::string& resourceDir) {
    const Header& h = replay.header;
    Outcome out;
    out.error = checkAssets(resourceDir);
    if (!out.error.empty()) {
        out.cannotVerify = true;
        return out;
    }
    engine::RuntimeOptions o;
    o.headless = true;
    o.render = false;
    o.audio = false;
    o.fps = h.fps;
    o.windowWidth = o.windowHeight = 1;
    // Saves of the game (the controls card seen) land in a scratch directory that goes with the run.
    o.documentsDir = engine::makeTempDir("zandrix-verify");
    o.resourceDir = resourceDir;
    engine::Runtime rt(o);
    rt.setHttp(std::make_unique<engine::ScriptedHttp>());
    // Records and the end frame carry absolute frame numbers, so the clock has to start at the
    // recorded one.
    rt.startClockAt(h.startFrame);
    startup::prepare(rt, Config{});
    // Set after prepare, so the header's values replace whatever it left, and before the scene
    // starts from them.
    _W = h.contentWidth;
    _H = h.contentHeight;
    _dxScale = h.scaleX;
    _dyScale = h.scaleY;
    _dScale = h.distortion;
    global.isHintSkipped = h.hintSeen;
    global.isShowPopup = false;
    global.isPause = false;
    // Restored after the setup, so no number drawn there can shift the sequence play sees.
    rt.random().setState(h.random);
    rt.setReplay(replay.records);
    rt.scenes().go("scripts/playgame", {{"replaying", true}});
    // Play began partway through a frame; the rest of that frame runs from the recorded stage
    // before whole steps follow.
    rt.finishFrame(h.startStage);

    auto* scene = dynamic_cast<playgame::Scene*>(rt.scenes().current());
    // Holding the game by shared pointer keeps its state readable after the loop.
    std::shared_ptr<game> g = scene ? scene->groupGame : nullptr;
    if (!g) {
        out.error = "the play scene did not start";
        return out;
    }
    // The end frame bounds the loop, so a game that never reaches its end still stops.
    while (g->state != game::State::Over && rt.frameNumber() < h.endFrame) {
        rt.step();
        if (rt.scenes().current() != scene) {
            out.error = "play left its scene at frame " + std::to_string(rt.frameNumber());
            return out;
        }
    }
    out.frames = rt.frameNumber() - h.startFrame;
    out.score = global.TotalScores;
    out.cleared = g->clearedCount;
    // The first difference is the one reported. A game over at frame 850 under a header saying 900
    // fails on the frame even when the score agrees.
    if (g->state != game::State::Over) {
        out.error = "the game does not end where the header says: still playing at frame " +
                    std::to_string(h.endFrame);
    } else if (rt.frameNumber() != h.endFrame) {
        out.error = "the game does not end where the header says: it ends at frame " +
                    std::to_string(rt.frameNumber()) + ", not " + std::to_string(h.endFrame);
    } else if (out.score != h.score || out.cleared != h.cleared) {
        out.error = "the game does not end where the header says: score " + std::to_string(out.score) +
                    " cleared " + std::to_string(out.cleared) + ", not score " + std::to_string(h.score) +
                    " cleared " + std::to_string(h.cleared);
    } else {
        out.ok = true;
    }
    return out;
}

#endif

} // namespace gameReplay
