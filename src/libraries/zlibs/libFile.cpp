#include "libFile.h"

#include <JsonReader.h>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace libFile {

namespace {

// Deeper than this a file is taken as damaged: the encoder recurses, and a hostile file of a
// hundred thousand nested brackets would overflow the stack when the map is saved again.
constexpr int kMaxDepth = 128;

std::string pathIn(engine::Runtime& rt, const std::string& name, Dir dir) {
    return dir == Dir::Documents ? rt.files().documentPath(name) : rt.files().resourcePath(name);
}

} // namespace

bool fileIsExist(engine::Runtime& rt, const std::optional<std::string>& name, Dir dir) {
    if (!name || name->empty()) return false;
    std::string path = pathIn(rt, *name, dir);
    std::error_code ec;
    // A directory opens for reading on some systems but holds no text.
    if (std::filesystem::is_directory(path, ec)) return false;
    return engine::Files::canRead(path);
}

bool saveTableToFile(engine::Runtime& rt, const nlohmann::json& table, const std::string& name) {
    if (!table.is_object() && !table.is_array()) return false;
    // Text that is not UTF-8 (a typed name, say) is replaced rather than thrown on.
    std::string text = table.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return rt.files().writeDocument(name, text);
}

TableRead readTable(engine::Runtime& rt, const std::string& name, Dir dir) {
    using engine::Files;
    std::string path = pathIn(rt, name, dir);
    TableRead r;
    auto file = Files::readRegularFile(path, kMaxFileBytes);
    switch (file.status) {
    case Files::ReadStatus::Ok:
        break;
    case Files::ReadStatus::Missing:
        r.state = ReadState::Missing;
        return r;
    case Files::ReadStatus::TooLarge:
        r.state = ReadState::Damaged;
        r.reason = file.error;
        return r;
    case Files::ReadStatus::NotRegular:
    case Files::ReadStatus::Unreadable:
        r.state = ReadState::Unreadable;
        r.reason = file.error;
        return r;
    }
    auto read = engine::readJson(file.text, {kMaxFileBytes, kMaxDepth});
    if (!read.ok()) {
        r.state = ReadState::Damaged;
        r.reason = read.error;
    } else {
        r.state = ReadState::Ok;
        r.value = std::move(read.value);
    }
    return r;
}

namespace {

// Kept so that what the file held can be recovered; false when it could not be moved aside.
bool keepAside(const std::string& path, const std::string& name, const std::string& reason,
               const char* instead) {
    std::error_code ec;
    std::filesystem::rename(path, path + ".damaged", ec);
    if (ec) {
        std::fprintf(stderr, "zandrix: %s is damaged (%s) and cannot be kept aside (%s); leaving it alone\n",
                     path.c_str(), reason.c_str(), ec.message().c_str());
        return false;
    }
    std::fprintf(stderr, "zandrix: %s is damaged (%s); kept as %s.damaged, using %s\n", path.c_str(),
                 reason.c_str(), name.c_str(), instead);
    return true;
}

} // namespace

SavedRead readSaved(engine::Runtime& rt, const std::string& name, MemberCheck check) {
    const std::string path = rt.files().documentPath(name);
    auto read = readTable(rt, name, Dir::Documents);
    if (read.state == ReadState::Ok && !read.value.is_object()) {
        read.state = ReadState::Damaged;
        read.reason = "not a JSON object";
    }
    SavedRead r;
    r.state = read.state;
    switch (read.state) {
    case ReadState::Missing:
        break;
    case ReadState::Unreadable:
        std::fprintf(stderr, "zandrix: cannot read %s (%s); using the defaults and leaving it alone\n",
                     path.c_str(), read.reason.c_str());
        r.leaveAlone = true;
        break;
    case ReadState::Damaged:
        r.leaveAlone = !keepAside(path, name, read.reason, "the defaults");
        break;
    case ReadState::Ok:
        r.value = std::move(read.value);
        if (check) {
            std::string reason = check(r.value);
            if (!reason.empty()) r.leaveAlone = !keepAside(path, name, reason, "the default for that member");
        }
        break;
    }
    return r;
}

std::optional<nlohmann::json> getTableFromFile(engine::Runtime& rt, const std::string& name, Dir dir) {
    auto r = readTable(rt, name, dir);
    if (r.state != ReadState::Ok) return std::nullopt;
    return std::move(r.value);
}

} // namespace libFile
