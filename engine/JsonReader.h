// The one way JSON from outside (a file, a reply, a replay line) is read: a text longer than its
// use allows, or nested deeper than the limit, is refused before it is parsed, so no hostile text
// can freeze the game or overflow the stack where a value is copied or written again.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

struct JsonLimits {
    std::size_t maxBytes;
    int maxDepth = 128; // arrays and objects inside one another, the outermost counting 1
};

struct JsonRead {
    nlohmann::json value; // when ok()
    std::string error;    // why the text was refused, for a message; empty when read
    bool ok() const { return error.empty(); }
};

JsonRead readJson(std::string_view text, const JsonLimits& limits);

// How deep the text's arrays and objects go, or more than `limit` once they go deeper; strings
// are skipped, so brackets inside them do not count.
int jsonDepth(std::string_view text, int limit);

} // namespace engine
