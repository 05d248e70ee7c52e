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

// A saved map read for use. A damaged file (not a JSON object, too large, nested too deeply) is
// kept beside it as NAME.damaged and reads as Damaged; one whose members `check` had to mend is
// kept aside the same way and reads as Ok with the mended members. A file that cannot be read, or
// not kept aside, is to be left alone: nothing is written over it this run.
using MemberCheck = std::string (*)(nlohmann::json& read); // the reason it mended, else empty
struct SavedRead {
    ReadState state = ReadState::Missing;
    nlohmann::json value = nlohmann::json::object(); // when Ok
    bool leaveAlone = false;
};
SavedRead readSaved(engine::Runtime& rt, const std::string& name, MemberCheck check = nullptr);

bool fileIsExist(engine::Runtime& rt, const std::optional<std::string>& name, Dir dir = Dir::Resource);
// Writes the JSON text of a map or list to the documents directory (temporary file, then rename).
bool saveTableToFile(engine::Runtime& rt, const nlohmann::json& table, const std::string& name);
// The decoded value, or nothing when the file cannot be read or is not valid JSON.
std::optional<nlohmann::json> getTableFromFile(engine::Runtime& rt, const std::string& name,
                                               Dir dir = Dir::Documents);

} // namespace libFile
