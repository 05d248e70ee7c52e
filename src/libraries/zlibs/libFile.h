// JSON maps to and from whole files.
#pragma once

#include <Runtime.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace libFile {

enum class Dir { Resource, Documents };

// Saved files larger than this count as damaged.
constexpr std::size_t kMaxFileBytes = 1 << 20;

enum class ReadState {
    Ok,
    Missing,
    Unreadable, // exists but cannot be read, or is not a regular file: to be left alone
    Damaged,    // read, but too large, not valid JSON or nested too deeply
};
struct TableRead {
    ReadState state = ReadState::Missing;
    nlohmann::json value; // when Ok
    std::string reason;   // when not Ok, for a message
};
TableRead readTable(engine::Runtime& rt, const std::string& name, Dir dir = Dir::Documents);

bool fileIsExist(engine::Runtime& rt, const std::optional<std::string>& name, Dir dir = Dir::Resource);
// Writes the JSON text of a map or list to the documents directory (temporary file, then rename).
bool saveTableToFile(engine::Runtime& rt, const nlohmann::json& table, const std::string& name);
// The decoded value, or nothing when the file cannot be read or is not valid JSON.
std::optional<nlohmann::json> getTableFromFile(engine::Runtime& rt, const std::string& name,
                                               Dir dir = Dir::Documents);

} // namespace libFile
