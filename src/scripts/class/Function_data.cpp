// The settings and game data files: loaded once per run over the defaults, then written back.
#include "Function.h"
#include "global.h"
#include "libFile.h"

#include <cstdio>
#include <filesystem>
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

// A damaged file is kept beside it as "<name>.damaged" before it is replaced, so what it held can
// be recovered; one that cannot be kept aside is left alone.
void keepAside(const std::string& path, const std::string& name, const std::string& reason,
               const char* instead) {
    std::error_code ec;
    std::filesystem::rename(path, path + ".damaged", ec);
    if (ec) {
        std::fprintf(stderr, "zandrix: %s is damaged (%s) and cannot be kept aside (%s); leaving it alone\n",
                     path.c_str(), reason.c_str(), ec.message().c_str());
        g_leftAlone.insert(path);
    } else {
        std::fprintf(stderr, "zandrix: %s is damaged (%s); kept as %s.damaged, using %s\n", path.c_str(),
                     reason.c_str(), name.c_str(), instead);
    }
}

// Mends the members of a read map in place; the reason when one was damaged, else empty.
using MemberCheck = std::string (*)(nlohmann::json& read);

std::string checkGameData(nlohmann::json& read) {
    auto best = read.find("HighScore");
    if (best == read.end() || savedScore(*best)) return {};
    std::string reason = "HighScore " + best->dump() + " is not a score";
    *best = 0;
    return reason;
}

// Members the file has replace the defaults, members beyond them are kept.
void mergeFromFile(engine::Runtime& rt, JsonMap& map, const std::string& name, MemberCheck check = nullptr) {
    std::string path = rt.files().documentPath(name);
    g_leftAlone.erase(path);
    auto read = libFile::readTable(rt, name, libFile::Dir::Documents);
    if (read.state == libFile::ReadState::Ok && !read.value.is_object()) {
        read.state = libFile::ReadState::Damaged;
        read.reason = "not a JSON object";
    }
    switch (read.state) {
    case libFile::ReadState::Missing:
        return;
    case libFile::ReadState::Unreadable:
        std::fprintf(stderr, "zandrix: cannot read %s (%s); using the defaults and leaving it alone\n",
                     path.c_str(), read.reason.c_str());
        g_leftAlone.insert(path);
        return;
    case libFile::ReadState::Damaged:
        keepAside(path, name, read.reason, "the defaults");
        return;
    case libFile::ReadState::Ok:
        break;
    }
    if (check) {
        std::string reason = check(read.value);
        if (!reason.empty()) keepAside(path, name, reason, "the default for that member");
    }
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
