// The game's one process-wide object of constants, settings, saved data, fonts, sounds and flags,
// and beside it the process-wide values of the content area and the device.
#pragma once

#include "libFunction.h"

#include <Runtime.h>
#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace libBmf {
struct Font;
}
namespace libKeyboard {
class Keyboard;
}

// Process-wide values, set once at start-up (their names are the game's own).
inline double _W = 768;
inline double _H = 1280;
inline double _dxScale = 1;
inline double _dyScale = 1;
inline double _dScale = 0;
inline int _APP_ID = 10001;
inline std::string _Platform_Name;
inline std::string _Device_Name;
inline std::string _Resolution;
// The game's one on-screen keyboard, built by the loading screen.
inline std::shared_ptr<libKeyboard::Keyboard> Key_board;

struct Rgb {
    int r, g, b;
    engine::Color color() const { return engine::Color::rgb255(r, g, b); }
};

// A JSON map that keeps members the game does not know, with typed accessors for those it does.
struct JsonMap {
    nlohmann::json data = nlohmann::json::object();
    bool getBool(const std::string& key, bool fallback) const;
    double getNumber(const std::string& key, double fallback) const;
    std::string getString(const std::string& key, const std::string& fallback) const;
    void set(const std::string& key, nlohmann::json value) { data[key] = std::move(value); }
    bool has(const std::string& key) const { return data.contains(key); }
};

// A saved score: a finite whole number from 0 up to the largest score the game can hold; any
// other value is none.
std::optional<long long> savedScore(const nlohmann::json& value);

struct Global {
    // Files and resources
    std::string datagameFile = "data_game.sys";
    std::string settingFile = "setting.sys";
    std::string ext_audio = ".mp3";
    std::map<std::string, std::shared_ptr<libBmf::Font>> bmf;
    std::vector<std::string> list_audio{"click",       "eat",         "change",      "collide",
                                        "gameover",    "soundtrack1", "soundtrack2", "soundtrack3",
                                        "soundtrack4", "soundtrack5", "soundtrack6", "soundtrack7",
                                        "soundtrack8"};
    std::map<std::string, engine::SoundHandle> audio;
    libFunction::TimerRegistry timer;

    // Play constants
    static constexpr int MAX_ROW = 16;
    static constexpr int MAX_COL = 6;
    static constexpr int WIDTH_CELL = 92;
    static constexpr int HEIGHT_CELL = 92;
    static constexpr int MAX_TILES_ROW = 3;
    static constexpr int MIN_TILES_EAT = 3;
    static constexpr int TARGET_ZANDRIX_LEVEL_UP = 70;
    static constexpr int TILES_SPECIAL = 7;
    // A tile picture is 6 units taller than its cell: the jewel's shadow hangs below it.
    static constexpr int HEIGHT_TILE = HEIGHT_CELL + 6;
    // The tag of every tween of play, cancelled as one when play or the menu is left.
    static constexpr const char* TAG_PLAY = "tran1";

    // Audio channels: the music, then one per kind of effect so each restarts only itself.
    static constexpr int CHANNEL_MUSIC = 1;
    static constexpr int CHANNEL_CLICK = 2;
    static constexpr int CHANNEL_CHANGE = 3;
    static constexpr int CHANNEL_EAT = 4;
    static constexpr int CHANNEL_COLLIDE = 5;
    std::vector<int> ARRAY_TILES{1, 2, 3, 4, 5, 6};

    // Scores and saved data
    long long TotalScores = 0;
    long long old_score = 0;
    JsonMap DataGame;

    // Settings
    double music_volume_max = 0.7;
    double sound_volume_max = 1;
    JsonMap setting;
    // The saved files have been read over the defaults (load_data_state) in this run.
    bool isDataLoaded = false;
    // Runs that must play at once (tests, tools) take the first game's controls card as seen,
    // without writing that into the settings.
    bool isHintSkipped = false;

    // Flags
    bool isShowScene = false;
    bool isShowPopup = false;
    bool isPause = false;

    // Level colours, entries 1 to 8 at indices 0 to 7
    std::array<Rgb, 8> level_color1{{{239, 95, 191},
                                     {193, 192, 194},
                                     {244, 128, 254},
                                     {64, 234, 234},
                                     {250, 107, 188},
                                     {125, 227, 66},
                                     {188, 199, 46},
                                     {181, 161, 245}}};
    std::array<Rgb, 8> level_color2{{{166, 60, 13},
                                     {128, 127, 129},
                                     {223, 41, 183},
                                     {0, 187, 110},
                                     {255, 38, 119},
                                     {43, 169, 0},
                                     {237, 65, 44},
                                     {46, 123, 213}}};
    std::array<Rgb, 8> level_color3{{{145, 103, 211},
                                     {160, 232, 239},
                                     {74, 163, 239},
                                     {56, 213, 71},
                                     {145, 103, 211},
                                     {145, 103, 211},
                                     {224, 217, 98},
                                     {74, 163, 239}}};

    // Typed views of the settings
    bool isMusic() const { return setting.getBool("isMusic", true); }
    bool isSound() const { return setting.getBool("isSound", true); }
    double volumeMusic() const { return setting.getNumber("volumeMusic", music_volume_max); }
    double volumeSound() const { return setting.getNumber("volumeSound", sound_volume_max); }
    std::string language() const { return setting.getString("language", "en"); }
    // The controls card has been closed on this device; until then every game starts with it.
    bool isHintSeen() const { return isHintSkipped || setting.getBool("isHintSeen", false); }
    // 0 when the best score held is not a score (the loading replaces such a value).
    long long highScore() const;
};

inline Global global;

namespace globalState {
// Sets the process-wide values from the device, ext_audio by platform, and every field of
// `global` to its initial value. Fonts are loaded by the libraries' loader.
void load(engine::Runtime& rt);
// Back to the state before load; tests call this between runtimes.
void reset();
void setDefaultSettings();
} // namespace globalState
