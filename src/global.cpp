#include "global.h"
#include "libKeyboard.h"

#include "requireLibGlobal.h"

namespace {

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
    reset();
    const auto& device = rt.device();
    _APP_ID = 10001;
    _Platform_Name = device.platformName;
    _Device_Name = device.model;
    _Resolution = std::to_string(device.pixelWidth) + "x" + std::to_string(device.pixelHeight);
    global.ext_audio = _Platform_Name == "WinPhone" ? ".ogg" : ".mp3";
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
