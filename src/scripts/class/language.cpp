/*
 * Turns a dotted key into display text in the language global.language() names and fills its
 * numbered placeholders. The tables are one JSON object, built on first use and shared by later
 * calls; get only reads it and fills a copy of the text. Numbers and flags have already become
 * text in the Arg constructors, so get handles strings alone. A lookup that fails at any step
 * gives an empty string instead of an error.
 */
#include "language.h"

#include "global.h"
#include "libString.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace language {

Arg::Arg(double v) {
    // Shortest form that reads back as the same number, so 20 gives "20" and 0.5 gives "0.5".
    char buf[32];
#ifdef __EMSCRIPTEN__
    // The web build's C++ library has no to_chars for doubles: the fewest digits that read back.
    for (int digits = 1; digits <= 17; ++digits) {
        // Seventeen significant digits are enough to read any finite double back exactly, so the
        // loop finds its match by the last pass; 0.5 stops at one digit. A NaN equals nothing, so
        // it runs all the passes and keeps the last text.
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    text = buf;
#else
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no closing zero, so the string is cut at end. The fallback, to_string,
    // prints six decimals instead of the shortest form.
    text = ec == std::errc() ? std::string(buf, end) : std::to_string(v);
#endif
}

const nlohmann::json& tables() {
    // A brace list becomes a JSON object only while each element is a pair that starts with a
    // string. One entry of another shape would turn the whole map into an array, and the lookups
    // in get would then find nothing.
    static const nlohmann::json all = {
        {"en",
         {
             {"exit", "Are you sure you want to quit game?"},
             {"network_error", "Network connection error. Please check your network connection!"},
             {"no_service", "Online scores are not set up on this device."},
             {"server_error",
              "The system is having problems or maintenance. Please try again in a few minutes!"},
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
         }},
    };
    return all;
}

namespace {

// Every occurrence of the placeholder, scanning past what was put in so a value never refills itself.
void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
        text.replace(at, placeholder.size(), value);
        // Without this step, a value that contains its own placeholder would be found again at the
        // same place and the loop would not end.
        at += value.size();
    }
}

} // namespace

std::string get(const std::string& key, const std::vector<Arg>& args) {
    const auto& all = tables();
    auto table = all.find(global.language());
    if (table == all.end()) return "";
    // A pointer into the static tables, moved down one level for each piece of the key; the text
    // itself is copied only once it has been found.
    const nlohmann::json* value = &*table;
    for (const auto& piece : libString::splitBySub(key, '.')) {
        // Pieces after a text has been reached are ignored.
        if (!value->is_object()) continue;
        auto entry = value->find(piece);
        if (entry == value->end()) return "";
        value = &*entry;
    }
    // A key that stops at a map ends here, because only a string can be shown.
    if (!value->is_string()) return "";
    std::string text = value->get<std::string>();
    // Placeholders count from 1 and the vector from 0: for error_text_long, a first argument of 20
    // turns "(>{1} characters)" into "(>20 characters)". An absent argument leaves its placeholder
    // standing, while an empty text removes it.
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i].text) replaceAll(text, "{" + std::to_string(i + 1) + "}", *args[i].text);
    return text;
}

} // namespace language
