// The game's table of services: number formatting, sound and music under the player's switches,
// saving and loading the settings and game data, and the scenes' message box.
#pragma once

#include "libAudio.h"

#include <Runtime.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace Box {
class MessageBox;
}

namespace Function {

// Zero-padded on the left to width; longer values come back whole; "" when either is absent.
std::string formatNumber(const std::optional<std::variant<long long, std::string>>& value,
                         std::optional<int> width);
std::string formatNumber(long long value, int width);

// The loaded sound of that name from `global.audio`, or null.
engine::SoundHandle sound(const std::string& name);

std::optional<int> playSound(engine::Runtime& rt, const engine::SoundHandle& sound,
                             const std::optional<libAudio::PlayOptions>& options = std::nullopt,
                             bool restart = false);
// "click" on its channel, as every button release plays it; restart cuts off a click still playing.
void playClick(engine::Runtime& rt, bool restart = true);
// Defaults to channel 1, looping without end, cutting off what plays there.
std::optional<int> playMusic(engine::Runtime& rt, const engine::SoundHandle& sound,
                             const std::optional<libAudio::PlayOptions>& options = std::nullopt,
                             bool restart = true);

bool saveDataSetting(engine::Runtime& rt);
bool saveDataGame(engine::Runtime& rt);
void load_data_state(engine::Runtime& rt);
void save_data_state(engine::Runtime& rt);
// Sets one member of `setting` and saves it, at any moment: what the file holds that the map
// lacks (before the loading screen has read it, or another program's members) is kept.
bool saveSettingMember(engine::Runtime& rt, const std::string& name, const nlohmann::json& value);

// What newMessageBox adds to a scene's root group.
struct MessageBoxHost {
    std::shared_ptr<engine::Rect> bgmodal;
    std::shared_ptr<Box::MessageBox> boxMessage;
};

MessageBoxHost newMessageBox(engine::Runtime& rt, engine::Group& sceneRoot);
void showMessageBox(engine::Runtime& rt, MessageBoxHost& host, const std::string& message, int mode,
                    std::function<void()> onOk = {}, std::function<void()> onCancel = {},
                    std::function<void()> onShown = {});

} // namespace Function
