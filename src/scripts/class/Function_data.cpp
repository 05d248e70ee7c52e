// The settings and game data files: loaded once per run over the defaults, then written back.
#include "Function.h"
#include "global.h"
#include "libFile.h"

#include <cstdio>

namespace Function {

namespace {

// Members the file has replace the defaults, members beyond them are kept; a file that is not a
// JSON object counts as damaged and the defaults stay.
void mergeFromFile(engine::Runtime& rt, JsonMap& map, const std::string& name) {
    if (!libFile::fileIsExist(rt, name, libFile::Dir::Documents)) return;
    auto table = libFile::getTableFromFile(rt, name, libFile::Dir::Documents);
    if (!table || !table->is_object()) {
        std::fprintf(stderr, "zandrix: %s is damaged; using the defaults\n",
                     rt.files().documentPath(name).c_str());
        return;
    }
    if (!map.data.is_object()) map.data = nlohmann::json::object();
    for (auto& [key, value] : table->items())
        map.data[key] = value;
}

} // namespace

bool saveDataSetting(engine::Runtime& rt) {
    return libFile::saveTableToFile(rt, global.setting.data, global.settingFile);
}

bool saveDataGame(engine::Runtime& rt) {
    return libFile::saveTableToFile(rt, global.DataGame.data, global.datagameFile);
}

void load_data_state(engine::Runtime& rt) {
    mergeFromFile(rt, global.setting, global.settingFile);
    saveDataSetting(rt);
    mergeFromFile(rt, global.DataGame, global.datagameFile);
    saveDataGame(rt);
}

void save_data_state(engine::Runtime& rt) {
    saveDataSetting(rt);
    saveDataGame(rt);
}

} // namespace Function
