/*
 * Scans the text for size and bracket depth before the parser sees it, and reports each refusal as
 * a message beside a null value.
 */
#include "JsonReader.h"

#include <algorithm>

namespace engine {

int jsonDepth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            // Stops at the first bracket too many: with a limit of 128, the 129th level returns
            // 129.
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

JsonRead readJson(std::string_view text, const JsonLimits& limits) {
    JsonRead r;
    if (text.size() > limits.maxBytes) {
        r.error = "larger than " + std::to_string(limits.maxBytes) + " bytes";
        return r;
    }
    if (jsonDepth(text, limits.maxDepth) > limits.maxDepth) {
        r.error = "nested too deeply";
        return r;
    }
    // The false turns parse exceptions into a discarded value, replaced by null below.
    r.value = nlohmann::json::parse(text, nullptr, false);
    if (r.value.is_discarded()) {
        r.value = nullptr;
        r.error = "not valid JSON";
    }
    return r;
}

} // namespace engine
