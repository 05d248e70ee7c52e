// Recorded games: every game keeps its input from the first frame of play to its end, and at game
// over writes it with what it started from as `last_game.replay`. The same file, played through
// the game's own play scene in a fresh headless runtime, gives the same game, so a score can be
// checked against the input that made it.
//
// The file: one header line, a JSON object
//   {"replay": format, "rules": kRulesVersion, "fps": F, "random": the generator's whole state,
//    "startFrame": N, "startStage": the step of that frame play began in, "hintSeen": bool,
//    "content": [W, H], "scale": [x, y, distortion], "endFrame": N, "score": N, "cleared": N,
//    "records": count, "complete": bool}
// then the input records, one JSON line each, as --record writes them.
#pragma once

#include <Runtime.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gameReplay {

constexpr int kFormatVersion = 1;
// Raised whenever a change to the game could change the score a recording plays to.
constexpr int kRulesVersion = 1;
// The play scene lays itself out from its pictures and fonts (the pause button's size, the
// dialogs' text widths), so these are part of the rules: the digest of assetDigest below over
// the assets this version was built with. A change to them is a change of kRulesVersion.
constexpr const char* kRulesAssets = "470ce66fe8aeec2b";
constexpr const char* kFileName = "last_game.replay";
// In memory during play; an hour of play is a few megabytes of lines.
constexpr size_t kMaxCaptureBytes = size_t{16} << 20;
// What the reader takes at most: a file, and the hours of play its frames may span.
constexpr size_t kMaxFileBytes = size_t{24} << 20;
constexpr int64_t kMaxPlayHours = 6;

struct Header {
    int format = kFormatVersion;
    int rules = kRulesVersion;
    int fps = 60;
    std::string random;
    int64_t startFrame = 0;
    engine::FrameStage startStage = engine::FrameStage::Idle;
    bool hintSeen = true;
    double contentWidth = 768, contentHeight = 1280;
    double scaleX = 1, scaleY = 1, distortion = 0;
    int64_t endFrame = 0;
    long long score = 0;
    long long cleared = 0;
    size_t records = 0;
    bool complete = true;
};

// The start values of play, read where the play scene begins; input capture starts with it.
Header begin(engine::Runtime& rt);
// At game over: the end values, the input kept since begin, and the file written through the
// safe save. False when it could not be written.
bool finish(engine::Runtime& rt, Header header, long long score, long long cleared);
// The file's text for a header and the record lines that follow it.
std::string text(const Header& header, const std::string& lines);

struct Replay {
    Header header;
    std::vector<engine::InputRecord> records;
};
struct ReadResult {
    std::optional<Replay> replay;
    std::string error; // why not, when there is no replay
};
// Reads a file's text; every fault is a reason, never a throw.
ReadResult read(const std::string& text);

struct Outcome {
    bool ok = false;
    std::string error;
    long long score = 0;
    long long cleared = 0;
    int64_t frames = 0; // frames of play
    // No verdict: this installation cannot play the recording as the game did (its assets are
    // missing or not those of the rules). The fault of the verifier's machine, not the file's.
    bool cannotVerify = false;
};
#ifndef __EMSCRIPTEN__
struct AssetDigest {
    std::string digest; // 16 hex digits; empty when an asset is missing or damaged
    std::string error;
};
// The sizes of the pictures and the fonts' descriptors and sheet sizes under `resourceDir`,
// summed up: what of the assets decides where things stand in play. Colours and sounds are not
// in it (the verifier draws nothing and plays no sound, and nothing in play waits on a sound).
AssetDigest assetDigest(const std::string& resourceDir);
// Why an installation with its assets in `resourceDir` cannot verify; empty when it can.
std::string checkAssets(const std::string& resourceDir);
// Plays a recording through the play scene, headless, with no drawing, sound or network, and
// says whether it ends exactly as its header says. Desktop only: the browser plays, never checks.
Outcome verify(const Replay& replay, const std::string& resourceDir);
#endif

} // namespace gameReplay
