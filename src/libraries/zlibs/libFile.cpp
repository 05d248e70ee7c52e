#include "libFile.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace libFile {

namespace {

// Deeper than this a file is taken as damaged: the encoder recurses, and a hostile file of a
// hundred thousand nested brackets would overflow the stack when the map is saved again.
constexpr int kMaxDepth = 128;

std::string pathIn(engine::Runtime& rt, const std::string& name, Dir dir) {
    return dir == Dir::Documents ? rt.files().documentPath(name) : rt.files().resourcePath(name);
}

bool tooDeep(const nlohmann::json& root) {
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth > kMaxDepth) return true;
        for (const auto& child : *value)
            pending.emplace_back(&child, depth + 1);
    }
    return false;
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
    auto value = nlohmann::json::parse(file.text, nullptr, false);
    if (value.is_discarded()) {
        r.state = ReadState::Damaged;
        r.reason = "not valid JSON";
    } else if (tooDeep(value)) {
        r.state = ReadState::Damaged;
        r.reason = "nested too deeply";
    } else {
        r.state = ReadState::Ok;
        r.value = std::move(value);
    }
    return r;
}

std::optional<nlohmann::json> getTableFromFile(engine::Runtime& rt, const std::string& name, Dir dir) {
    auto r = readTable(rt, name, dir);
    if (r.state != ReadState::Ok) return std::nullopt;
    return std::move(r.value);
}

} // namespace libFile
