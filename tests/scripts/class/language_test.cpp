/*
 * Checks the lookup of texts by key and language, and the language tables themselves. The fixture
 * puts "en" into the global settings before each test and restores them afterwards, so a test may
 * switch language freely. The lookup tests compare language::get with fixed strings, while the
 * table tests walk language::tables() and so take in whatever keys and languages it holds. The
 * last test needs no settings: it looks at the text that a language::Arg holds once it is built.
 */
#include "language.h"

#include "global.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test starts from the default language and leaves it so.
class languageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings are kept whole, not just the language, so even a value of another type
        // stored by a test is undone.
        saved_ = global.setting.data;
        global.setting.set("language", "en");
    }
    void TearDown() override { global.setting.data = saved_; }
    nlohmann::json saved_;
};

struct LookupCase {
    std::string key;
    std::vector<language::Arg> args;
    std::string out;
};

TEST_F(languageTest, get) {
    // An argument takes the place of {1}, so 20 and 20.0 both give ">20". With no argument,
    // nullopt or false the placeholder stays as written. Dots around the key, or a dot or bar with
    // more after it, make no difference, but a key one letter short finds nothing and gives an
    // empty text.
    const LookupCase cases[] = {
        {"txt_score", {}, "SCORE"},
        {"error_text_long", {20}, "The name entered is too long (>20 characters)"},
        {"error_text_long", {20.0}, "The name entered is too long (>20 characters)"},
        {"error_text_long", {"abc"}, "The name entered is too long (>abc characters)"},
        {"error_text_long", {}, "The name entered is too long (>{1} characters)"},
        {"error_text_long", {std::nullopt}, "The name entered is too long (>{1} characters)"},
        {"error_text_long", {false}, "The name entered is too long (>{1} characters)"},
        {"no_such_key", {}, ""},
        {"", {}, ""},
        {"txt_score.more", {}, "SCORE"},
        {".txt_score..", {}, "SCORE"},
        {"txt_score|x", {}, "SCORE"},
        {"txt_scor", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(language::get(c.key, c.args), c.out) << c.key;
}

TEST_F(languageTest, everyKeyOfTheTableIsAFlatPrintableText) {
    const auto& en = language::tables().at("en");
    // The exact count makes an added or removed key fail here until the number is changed with it.
    EXPECT_EQ(en.size(), 57u);
    for (const auto& [key, text] : en.items()) {
        // get<std::string>() throws on a value that is not a string, so the test has to stop here
        // first.
        ASSERT_TRUE(text.is_string()) << key;
        EXPECT_EQ(language::get(key), text.get<std::string>());
        // 32 to 126 is printable ASCII: a line break fails, and so does each byte of a multi-byte
        // UTF-8 letter.
        for (unsigned char c : text.get<std::string>())
            EXPECT_TRUE(c >= 32 && c <= 126) << key;
    }
}

// A few texts of each table as the game shows them, the placeholder among them.
TEST_F(languageTest, knownTextsOfEachLanguage) {
    struct Known {
        const char* language;
        const char* key;
        const char* text;
    };
    const Known known[] = {
        {"en", "txt_score", "SCORE"},
        {"en", "txt_gameover", "GAME OVER"},
        {"en", "send_score", "Do you want to send score to the server?"},
        {"en", "error_text_long", "The name entered is too long (>{1} characters)"},
        {"en", "txt_musicoff", "MUSIC: OFF"},
        {"en", "hint_close_keys", "TAP OR ANY KEY"},
        {"en", "no_service", "Online scores are not set up on this device."},
        {"en", "txt_thisdevice", "THIS DEVICE"},
        {"en", "txt_player", "PLAYER"},
    };
    for (const auto& k : known) {
        global.setting.set("language", k.language);
        EXPECT_EQ(language::get(k.key), k.text) << k.language << " " << k.key;
    }
}

// Every table has the keys of every other, each a text that is neither empty nor blank, with
// only well-formed placeholders: "{" and a number from 1, then "}".
TEST_F(languageTest, everyTableHasEveryKeyWithAText) {
    const auto& all = language::tables();
    ASSERT_TRUE(all.contains("en"));
    for (const auto& [code, table] : all.items()) {
        // Comparing the tables both ways round finds a key that just one of them has, whichever
        // table that is.
        for (const auto& [otherCode, other] : all.items())
            for (const auto& [key, text] : other.items())
                EXPECT_TRUE(table.contains(key)) << code << " lacks " << key << " of " << otherCode;
        for (const auto& [key, text] : table.items()) {
            ASSERT_TRUE(text.is_string()) << code << " " << key;
            const std::string t = text.get<std::string>();
            // npos comes back for an empty text as well as for one of spaces alone. Stopping here
            // also protects front() and back() below, which need at least one character.
            ASSERT_NE(t.find_first_not_of(' '), std::string::npos) << code << " " << key << " is blank";
            EXPECT_FALSE(t.front() == ' ' || t.back() == ' ') << code << " " << key;
            // In "(>{1} characters)" open is 2 and close is 4, so number is the one character "1".
            // The next search starts just past this brace.
            for (size_t open = t.find('{'); open != std::string::npos; open = t.find('{', open + 1)) {
                size_t close = t.find('}', open);
                ASSERT_NE(close, std::string::npos) << code << " " << key;
                const std::string number = t.substr(open + 1, close - open - 1);
                // Rejects {}, {0}, {01} and {a}, and accepts {1} and {12}.
                EXPECT_TRUE(!number.empty() && number[0] != '0' &&
                            number.find_first_not_of("0123456789") == std::string::npos)
                    << code << " " << key << ": {" << number << "}";
            }
            // npos is the largest size_t, so a text without "}" passes, while a "}" before the
            // first "{" or without one fails.
            EXPECT_FALSE(t.find('}') < t.find('{')) << code << " " << key << " has a stray }";
        }
    }
}

TEST_F(languageTest, aLanguageWithoutATableGivesNothing) {
    global.setting.set("language", "xx");
    // An unknown code does not fall back to English: the text is empty, with or without an
    // argument.
    EXPECT_EQ(language::get("txt_score"), "");
    EXPECT_EQ(language::get("error_text_long", {20}), "");
    global.setting.set("language", 3); // not a text: the default language holds
    EXPECT_EQ(language::get("txt_score"), "SCORE");
}

TEST(languageArg, numbersInShortestForm) {
    struct Case {
        language::Arg arg;
        std::string text;
    };
    // 20.0 must lose its decimal part, and 0.1, which has no exact binary form, must not show
    // extra digits.
    const Case cases[] = {{20.0, "20"}, {0.5, "0.5"}, {-3.25, "-3.25"}, {0.1, "0.1"}, {7, "7"}, {12LL, "12"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.arg.text, c.text);
}

} // namespace
