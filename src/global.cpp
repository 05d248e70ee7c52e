/*
 * Reads typed values out of loosely typed JSON and puts the process-wide state into its starting
 * form. The accessors go through one lookup and answer with the fallback when a key is missing or
 * holds another type, so a damaged file cannot throw here. At start-up, load resets everything
 * first and then fills in device values, libraries and defaults.
 */
#include "global.h"
#include "libAudio.h"
#include "libKeyboard.h"

#include "requireLibGlobal.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The pointer leads into data itself, so use it before the map is changed.
const nlohmann::json* member(const nlohmann::json& data, const std::string& key) {
    if (!data.is_object()) return nullptr;
    auto it = data.find(key);
    return it == data.end() ? nullptr : &*it;
}

} // namespace

bool JsonMap::getBool(const std::string& key, bool fallback) const {
    const auto* v = member(data, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

double JsonMap::getNumber(const std::string& key, double fallback) const {
    const auto* v = member(data, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

std::optional<long long> savedScore(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        // A larger value would not fit the signed result.
        if (v > static_cast<uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(v);
    }
    // True for unsigned numbers too, but those have already returned above.
    if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        if (v < 0) return std::nullopt;
        return static_cast<long long>(v);
    }
    if (!value.is_number_float()) return std::nullopt;
    // A score written as 1200.0 passes as 1200, while 12.5 is refused.
    double v = value.get<double>();
    // 2^63 is the first whole number past the largest long long.
    if (!std::isfinite(v) || v < 0 || v >= 0x1p63 || v != std::floor(v)) return std::nullopt;
    return static_cast<long long>(v);
}

long long Global::highScore() const {
    const auto* v = member(DataGame.data, "HighScore");
    return v ? savedScore(*v).value_or(0) : 0;
}

std::string JsonMap::getString(const std::string& key, const std::string& fallback) const {
    const auto* v = member(data, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

namespace globalState {

void setDefaultSettings() {
    global.setting.data = {{"isMusic", true},  {"volumeMusic", global.music_volume_max},
                           {"isSound", true},  {"volumeSound", global.sound_volume_max},
                           {"language", "en"}, {"isVibrate", true}};
}

void reset() {
    global = Global{};
    Key_board.reset();
}

void load(engine::Runtime& rt) {
    // Must come first: it replaces the whole object and would wipe the fields set below.
    reset();
    const auto& device = rt.device();
    _APP_ID = 10001;
    _Platform_Name = device.platformName;
    _Device_Name = device.model;
    _Resolution = std::to_string(device.pixelWidth) + "x" + std::to_string(device.pixelHeight);
    global.ext_audio = libAudio::soundExtension(_Platform_Name);
    global.timer = {};
    requireLibGlobal::load(rt);
    global.TotalScores = 0;
    global.old_score = 0;
    global.DataGame.data = {{"HighScore", 0}};
    setDefaultSettings();
    global.isShowScene = global.isPause = false;
    global.isShowPopup = rt.hasModal();
}

} // namespace globalState
