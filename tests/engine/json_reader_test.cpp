// The one reader of JSON from outside: its size and depth limits, each at its edge.
#include <JsonReader.h>
#include <gtest/gtest.h>

#include <string>

using engine::JsonLimits;
using engine::readJson;

namespace {

// Levels alternate, objects at even indexes and arrays at odd ones, and the closers run backwards
// so that each matches its opener: nested(3) gives {"a":[{"a":1}]}. The value inside adds no level
// as long as it is a plain number.
std::string nested(int depth, const std::string& inside = "1") {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += i % 2 ? "[" : "{\"a\":";
    s += inside;
    for (int i = depth - 1; i >= 0; --i)
        s += i % 2 ? "]" : "}";
    return s;
}

struct Case {
    std::string name, text;
    JsonLimits limits;
    std::string error; // empty: read
};

} // namespace

TEST(JsonReader, RefusesWhatIsOverALimitAndReadsWhatIsAtIt) {
    const std::string ten = R"({"a":12345})"; // 11 bytes
    // The last two depth cases run at a limit of 2. Brackets inside a text must not count, so the
    // object and the array of b make exactly 2. In the other, the text ends after its escaped
    // backslash, so [[1]] counts and reaches level 3.
    const Case cases[] = {
        {"at the size limit", ten, {11}, ""},
        {"one byte over", ten, {10}, "larger than 10 bytes"},
        {"at the depth limit", nested(128), {1 << 20, 128}, ""},
        {"one level deeper", nested(129), {1 << 20, 128}, "nested too deeply"},
        {"a hundred thousand deep", nested(100000), {1 << 20, 128}, "nested too deeply"},
        {"brackets inside texts", R"({"a":"[[[{{{\"[[[","b":[1]})", {1 << 20, 2}, ""},
        {"an escaped backslash ends its text", R"({"a":"\\","b":[[1]]})", {1 << 20, 2}, "nested too deeply"},
        {"not JSON", "{\"a\":", {1 << 20}, "not valid JSON"},
        {"nothing at all", "", {1 << 20}, "not valid JSON"},
    };
    for (const auto& c : cases) {
        auto r = readJson(c.text, c.limits);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.ok(), c.error.empty()) << c.name;
        if (r.ok()) {
            EXPECT_EQ(r.value, nlohmann::json::parse(c.text)) << c.name;
        } else {
            // A refusal must hand back a null value, not a half-read one.
            EXPECT_TRUE(r.value.is_null()) << c.name;
        }
    }
}
