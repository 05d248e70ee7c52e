#include "language.h"

#include "global.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each test starts from the default language and leaves it so.
class languageTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
    EXPECT_EQ(en.size(), 57u);
    for (const auto& [key, text] : en.items()) {
        ASSERT_TRUE(text.is_string()) << key;
        EXPECT_EQ(language::get(key), text.get<std::string>());
        for (unsigned char c : text.get<std::string>())
            EXPECT_TRUE(c >= 32 && c <= 126) << key;
    }
}

// The whole English table, written out: a typo in any text shows here.
TEST_F(languageTest, theEnglishTableHoldsExactlyTheseTexts) {
    const std::map<std::string, std::string> expected = {
        {"exit", "Are you sure you want to quit game?"},
        {"network_error", "Network connection error. Please check your network connection!"},
        {"no_service", "Online scores are not set up on this device."},
        {"server_error", "The system is having problems or maintenance. Please try again in a few minutes!"},
        {"error_unknown", "An error occurred can not be determined, please try again!"},
        {"error_text_empty", "Please enter your name!"},
        {"error_text_long", "The name entered is too long (>{1} characters)"},
        {"error_charater_special", "The name does not contain special characters (Aa-Zz, 0-9)"},
        {"send_score", "Do you want to send score to the server?"},
        {"txt_score", "SCORE"},
        {"txt_zandrix", "ZANDRIX"},
        {"txt_level", "LEVEL"},
        {"txt_gameover", "GAME OVER"},
        {"txt_totalscores", "TOTAL SCORE"},
        {"txt_send", "SEND SCORE"},
        {"txt_your_name", "Enter your name"},
        {"txt_sending", "Sending..."},
        {"txt_pause", "GAME PAUSED"},
        {"txt_playnow", "PLAY NOW"},
        {"txt_leaderboard", "LEADER BOARD"},
        {"txt_hiscore", "HI SCORE"},
        {"txt_yes", "YES"},
        {"txt_no", "NO"},
        {"txt_ok", "OK"},
        {"txt_cancel", "CANCEL"},
        {"txt_menu", "MENU"},
        {"txt_reload", "RELOAD"},
        {"txt_musicon", "MUSIC: ON"},
        {"txt_musicoff", "MUSIC: OFF"},
        {"txt_soundon", "SOUND: ON"},
        {"txt_soundoff", "SOUND: OFF"},
        {"txt_today", "TODAY"},
        {"txt_thisweek", "THIS WEEK"},
        {"txt_alltime", "ALL TIME"},
        {"txt_thisdevice", "THIS DEVICE"},
        {"txt_player", "PLAYER"},
        {"txt_loading", "Loading..."},
        {"txt_back", "BACK"},
        {"hint_title", "HOW TO PLAY"},
        {"hint_touch", "TOUCH"},
        {"hint_keys", "KEYS"},
        {"hint_slide", "SLIDE"},
        {"hint_tap", "TAP"},
        {"hint_drag", "DRAG DOWN"},
        {"hint_flick", "FLICK DOWN"},
        {"hint_key_sides", "LEFT RIGHT"},
        {"hint_key_up", "UP"},
        {"hint_key_down", "DOWN"},
        {"hint_key_space", "SPACE"},
        {"hint_key_pause", "P / ESC"},
        {"hint_move", "MOVE"},
        {"hint_cycle", "CYCLE"},
        {"hint_push", "PUSH"},
        {"hint_drop", "DROP"},
        {"hint_pause", "PAUSE"},
        {"hint_close_touch", "TAP TO PLAY"},
        {"hint_close_keys", "TAP OR ANY KEY"},
    };
    const auto& en = language::tables().at("en");
    EXPECT_EQ(en.size(), expected.size());
    for (const auto& [key, text] : expected)
        EXPECT_EQ(language::get(key), text) << key;
}

TEST_F(languageTest, aLanguageWithoutATableGivesNothing) {
    global.setting.set("language", "xx");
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
    const Case cases[] = {{20.0, "20"}, {0.5, "0.5"}, {-3.25, "-3.25"}, {0.1, "0.1"}, {7, "7"}, {12LL, "12"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.arg.text, c.text);
}

} // namespace
