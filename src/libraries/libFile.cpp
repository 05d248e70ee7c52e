#include "libFile.h"

#include <cstdio>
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

std::optional<nlohmann::json> getTableFromFile(engine::Runtime& rt, const std::string& name, Dir dir) {
    std::string path = pathIn(rt, name, dir);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    auto text = engine::Files::readFile(path);
    if (!text) return std::nullopt;
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    if (tooDeep(value)) {
        std::fprintf(stderr, "zandrix: %s is nested too deeply; ignoring it\n", path.c_str());
        return std::nullopt;
    }
    return value;
}

} // namespace libFile
