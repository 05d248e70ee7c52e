// The settings and game data files: loaded once per run over the defaults, then written back.
#include "Function.h"
#include "global.h"
#include "libFile.h"

#include <set>

namespace Function {

namespace {

// Files that exist but could not be read this run: writing the defaults over them would lose
// what they hold, so they are left as they are until the next run.
std::set<std::string> g_leftAlone;

bool save(engine::Runtime& rt, const JsonMap& map, const std::string& name) {
    if (g_leftAlone.count(rt.files().documentPath(name))) return false;
    return libFile::saveTableToFile(rt, map.data, name);
}

std::string checkGameData(nlohmann::json& read) {
    auto best = read.find("HighScore");
    if (best == read.end() || savedScore(*best)) return {};
    std::string reason = "HighScore " + best->dump() + " is not a score";
    *best = 0;
    return reason;
}

// Members the file has replace the defaults, members beyond them are kept.
void mergeFromFile(engine::Runtime& rt, JsonMap& map, const std::string& name,
                   libFile::MemberCheck check = nullptr) {
    std::string path = rt.files().documentPath(name);
    auto read = libFile::readSaved(rt, name, check);
    if (read.leaveAlone)
        g_leftAlone.insert(path);
    else
        g_leftAlone.erase(path);
    if (read.state != libFile::ReadState::Ok) return;
    if (!map.data.is_object()) map.data = nlohmann::json::object();
    for (auto& [key, value] : read.value.items())
        map.data[key] = value;
}

} // namespace

bool saveDataSetting(engine::Runtime& rt) {
    return save(rt, global.setting, global.settingFile);
}

bool saveDataGame(engine::Runtime& rt) {
    // Another game on the same directory may have saved a higher best score since this one read
    // the file; the lock keeps that read and this write together.
    engine::DirectoryLock lock(rt.files().documentsDir());
    if (!g_leftAlone.count(rt.files().documentPath(global.datagameFile))) {
        auto onDisk = libFile::readTable(rt, global.datagameFile, libFile::Dir::Documents);
        if (onDisk.state == libFile::ReadState::Ok && onDisk.value.is_object()) {
            auto best = onDisk.value.find("HighScore");
            if (best != onDisk.value.end() && savedScore(*best).value_or(0) > global.highScore())
                global.DataGame.data["HighScore"] = *best;
        }
    }
    return save(rt, global.DataGame, global.datagameFile);
}

void load_data_state(engine::Runtime& rt) {
    global.isDataLoaded = true;
    mergeFromFile(rt, global.setting, global.settingFile);
    saveDataSetting(rt);
    mergeFromFile(rt, global.DataGame, global.datagameFile, checkGameData);
    saveDataGame(rt);
}

bool saveSettingMember(engine::Runtime& rt, const std::string& name, const nlohmann::json& value) {
    if (!global.setting.data.is_object()) global.setting.data = nlohmann::json::object();
    // Until the loading screen has read the file, it is the truth and the map holds defaults only.
    if (!global.isDataLoaded) {
        auto onDisk = libFile::readTable(rt, global.settingFile, libFile::Dir::Documents);
        if (onDisk.state == libFile::ReadState::Ok && onDisk.value.is_object())
            for (auto& [key, v] : onDisk.value.items())
                global.setting.data[key] = v;
    }
    global.setting.data[name] = value;
    return saveDataSetting(rt);
}

void save_data_state(engine::Runtime& rt) {
    saveDataSetting(rt);
    saveDataGame(rt);
}

} // namespace Function
