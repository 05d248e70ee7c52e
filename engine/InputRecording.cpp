/*
 * Turns input records into lines of JSON and back, and feeds both ends of that trip to the
 * runtime. Going out, record() formats a record once and offers the line to the capture in memory
 * and the recording file, whichever are on. Coming in, loadReplay() splits a file into lines, has
 * each checked and converted, and leaves the records sorted by frame. The name functions are the
 * shared vocabulary of both directions, so a name changed in one must change in its counterpart.
 */
#include "InputRecording.h"

#include "JsonReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace engine {

namespace {

// A line of a replay is one event; a pasted text is the longest a person would write.
constexpr size_t kMaxReplayLineBytes = 1 << 20;

Phase phaseFromName(const std::string& s) {
    if (s == "moved") return Phase::Moved;
    if (s == "ended") return Phase::Ended;
    if (s == "cancelled") return Phase::Cancelled;
    return Phase::Began;
}

const char* recordTypeName(RecordType t) {
    switch (t) {
    case RecordType::Touch:
        return "touch";
    case RecordType::Key:
        return "key";
    case RecordType::Wheel:
        return "wheel";
    case RecordType::System:
        return "system";
    case RecordType::Text:
        return "text";
    case RecordType::None:
        break;
    }
    return "";
}

// Searches the names recordTypeName gives, so the spelling lives in one place. A new type must
// also join this list, or its lines read back as None.
RecordType recordTypeFromName(const std::string& s) {
    for (auto t :
         {RecordType::Touch, RecordType::Key, RecordType::Wheel, RecordType::System, RecordType::Text})
        if (s == recordTypeName(t)) return t;
    return RecordType::None;
}

// Members of a replay line: an absent one takes its default; one of the wrong type, or out of the
// range of the field it fills, makes the whole line unusable.
bool replayText(const nlohmann::json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    // Success with out untouched, which is how the caller's default survives an absent member.
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool replayCoordinate(const nlohmann::json& j, const char* key, float& out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_number()) return false;
    double v = it->get<double>();
    // The bound keeps the cast to float in range, and whole numbers up to it are exact in a float.
    if (!std::isfinite(v) || std::fabs(v) > 1e7) return false;
    out = static_cast<float>(v);
    return true;
}

std::optional<InputRecord> replayRecord(const nlohmann::json& j) {
    InputRecord r;
    auto frame = j.find("frame");
    if (frame == j.end() || !frame->is_number_integer()) return std::nullopt;
    // The parser holds non-negative integers as unsigned. Without this test 9223372036854775808
    // would turn negative in the conversion below and sort ahead of every real frame.
    if (frame->is_number_unsigned() && frame->get<uint64_t>() > uint64_t{INT64_MAX}) return std::nullopt;
    r.frame = frame->get<int64_t>();
    r.id = 1;
    if (auto id = j.find("id"); id != j.end()) {
        // The unsigned test must precede the conversion: 18446744073709551615 would become -1 and
        // pass the range check below.
        if (!id->is_number_integer() || (id->is_number_unsigned() && id->get<uint64_t>() > uint64_t{INT_MAX}))
            return std::nullopt;
        int64_t v = id->get<int64_t>();
        if (v < INT_MIN || v > INT_MAX) return std::nullopt;
        r.id = static_cast<int>(v);
    }
    std::string type, phase, key, event, text;
    // All members are checked whatever the type, so a key line with a string for x is refused too.
    if (!replayText(j, "type", type) || !replayCoordinate(j, "x", r.x) || !replayCoordinate(j, "y", r.y) ||
        !replayCoordinate(j, "dy", r.dy) || !replayText(j, "phase", phase) || !replayText(j, "key", key) ||
        !replayText(j, "event", event) || !replayText(j, "text", text))
        return std::nullopt;
    r.type = recordTypeFromName(type);
    if (r.type == RecordType::Touch) r.phase = phaseFromName(phase.empty() ? "began" : phase);
    if (r.type == RecordType::Key) {
        r.key = key;
        // Anything but "up" is a press, a missing phase included.
        r.keyPhase = phase == "up" ? KeyPhase::Up : KeyPhase::Down;
    }
    if (r.type == RecordType::System) r.key = event;
    if (r.type == RecordType::Text) r.key = text;
    return r;
}

} // namespace

const char* phaseName(Phase p) {
    switch (p) {
    case Phase::Began:
        return "began";
    case Phase::Moved:
        return "moved";
    case Phase::Ended:
        return "ended";
    case Phase::Cancelled:
        return "cancelled";
    }
    return "began";
}

const char* keyPhaseName(KeyPhase p) {
    return p == KeyPhase::Up ? "up" : "down";
}

const char* systemName(SystemEventType t) {
    switch (t) {
    case SystemEventType::ApplicationStart:
        return "start";
    case SystemEventType::ApplicationExit:
        return "exit";
    case SystemEventType::ApplicationSuspend:
        return "suspend";
    case SystemEventType::ApplicationResume:
        return "resume";
    }
    return "start";
}

SystemEventType systemFromName(const std::string& s) {
    if (s == "exit") return SystemEventType::ApplicationExit;
    if (s == "suspend") return SystemEventType::ApplicationSuspend;
    if (s == "resume") return SystemEventType::ApplicationResume;
    return SystemEventType::ApplicationStart;
}

// Writes only the members the type uses. The ordered object keeps them in the order they are
// added, so each line starts with frame and type. Coordinates widen from float to double and come
// back as the same float. A newline inside a text is escaped by the dump, so one record stays one
// line.
std::string recordLine(const InputRecord& in) {
    nlohmann::ordered_json j{{"frame", in.frame}, {"type", recordTypeName(in.type)}};
    if (in.type == RecordType::Touch) {
        j["phase"] = phaseName(in.phase);
        j["id"] = in.id;
        j["x"] = in.x;
        j["y"] = in.y;
    } else if (in.type == RecordType::Key) {
        j["key"] = in.key;
        j["phase"] = keyPhaseName(in.keyPhase);
    } else if (in.type == RecordType::Wheel) {
        j["x"] = in.x;
        j["y"] = in.y;
        j["dy"] = in.dy;
    } else if (in.type == RecordType::System) {
        j["event"] = in.key;
    } else if (in.type == RecordType::Text) {
        j["text"] = in.key;
    }
    // Pasted text may hold bytes that are not UTF-8; they are written as U+FFFD, never thrown on.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<InputRecord> readRecordLine(const std::string& line) {
    auto j = readJson(line, {kMaxReplayLineBytes}).value;
    // A refused or malformed line arrives as null, so this one test covers it along with arrays
    // and bare values.
    if (!j.is_object()) return std::nullopt;
    return replayRecord(j);
}

void Runtime::record(const InputRecord& in) {
    if (!recordOut_.is_open() && !capture_.on) return;
    std::string line = recordLine(in);
    if (capture_.on) {
        // The extra 1 is the newline. With a limit of 100 and 60 bytes held, a line of 40 needs
        // 101 and ends the capture. The line is dropped whole, and switching off keeps a later,
        // shorter line from slipping in after the gap; what was captured before stays.
        if (capture_.lines.size() + line.size() + 1 > capture_.maxBytes) {
            capture_.overflowed = true;
            capture_.on = false;
        } else {
            capture_.lines += line;
            capture_.lines += '\n';
            capture_.count++;
        }
    }
    if (!recordOut_.is_open()) return;
    recordOut_ << line << '\n';
    // Flushed at each line, so that the input leading up to a crash is already out of the stream's
    // buffer.
    recordOut_.flush();
}

void Runtime::startCapture(size_t maxBytes) {
    // A fresh value clears the lines, count and overflow mark of an earlier capture.
    capture_ = InputCapture{};
    capture_.maxBytes = maxBytes;
    capture_.on = true;
}

// Rewinds to the first record. Unlike loadReplay, it does not sort: the records keep the order
// given.
void Runtime::setReplay(std::vector<InputRecord> records) {
    replay_ = std::move(records);
    replayPos_ = 0;
}

bool Runtime::loadReplay() {
    // Far beyond any session, but it keeps a wrong file from filling the memory.
    constexpr size_t kMaxReplayBytes = size_t{256} << 20;
    const char* path = options_.replayPath.c_str();
    auto file = Files::readRegularFile(options_.replayPath, kMaxReplayBytes);
    if (file.status != Files::ReadStatus::Ok) {
        std::fprintf(stderr, "zandrix: cannot read replay %s: %s\n", path, file.error.c_str());
        return false;
    }
    const std::string& text = file.text;
    size_t lineNo = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then passes the size and
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        lineNo++;
        // The blank test comes first because the second search would find nothing in an empty
        // line, and its result is used as an index. Counting '\r' as blank lets empty lines of a
        // CRLF file through as empty.
        if (line.find_first_not_of(" \t\r") == std::string::npos ||
            line[line.find_first_not_of(" \t")] == '#')
            continue;
        std::optional<InputRecord> r = readRecordLine(line);
        // A bad line costs only itself. Blank and comment lines were counted too, so the number
        // reported matches the file.
        if (!r) {
            std::fprintf(stderr, "zandrix: %s:%zu: not a replay line, skipped\n", path, lineNo);
            continue;
        }
        replay_.push_back(*r);
    }
    if (replay_.empty()) {
        std::fprintf(stderr, "zandrix: replay %s holds no usable line\n", path);
        return false;
    }
    // Stable, so events of one frame keep their order in the file: a touch that begins and ends in
    // frame 12 still begins first.
    std::stable_sort(replay_.begin(), replay_.end(),
                     [](const InputRecord& a, const InputRecord& b) { return a.frame < b.frame; });
    return true;
}

} // namespace engine
