// Loading the settings and game data over the defaults, and writing them back.
#include "Function.h"
#include "global.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const json kDefaultSetting = {{"isMusic", true},    {"volumeMusic", 0.7}, {"isSound", true},
                              {"volumeSound", 1.0}, {"language", "en"},   {"isVibrate", true}};

class SavedData : public ::testing::Test {
  protected:
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    fs::path docs = rt->files().documentsDir();

    void write(const std::string& name, const std::string& text) {
        std::ofstream(docs / name, std::ios::binary) << text;
    }
    std::string text(const std::string& name) {
        return engine::Files::readFile((docs / name).string()).value_or("");
    }
    json saved(const std::string& name) { return json::parse(text(name), nullptr, false); }
};

} // namespace

TEST_F(SavedData, FirstStartWritesTheDefaults) {
    ASSERT_FALSE(fs::exists(docs / "setting.sys"));
    Function::load_data_state(*rt);
    EXPECT_EQ(global.setting.data, kDefaultSetting);
    EXPECT_EQ(global.DataGame.data, json({{"HighScore", 0}}));
    EXPECT_EQ(saved("setting.sys"), kDefaultSetting);
    EXPECT_EQ(text("data_game.sys"), R"({"HighScore":0})");
}

TEST_F(SavedData, APartialSettingsFileKeepsTheOtherDefaults) {
    write("setting.sys", R"({"isMusic": false})");
    Function::load_data_state(*rt);
    EXPECT_FALSE(global.isMusic());
    json expected = kDefaultSetting;
    expected["isMusic"] = false;
    EXPECT_EQ(global.setting.data, expected);
    EXPECT_EQ(saved("setting.sys"), expected);
}

TEST_F(SavedData, SavedValuesWinAndExtraMembersAreKept) {
    write("setting.sys", R"({"language":"vi","volumeSound":0.25,"theme":{"dark":true}})");
    write("data_game.sys", R"({"HighScore":4321,"Username":"ann","medals":[1,2]})");
    Function::load_data_state(*rt);
    EXPECT_EQ(global.language(), "vi");
    EXPECT_DOUBLE_EQ(global.volumeSound(), 0.25);
    EXPECT_TRUE(global.isSound());
    EXPECT_EQ(global.highScore(), 4321);
    EXPECT_EQ(global.DataGame.getString("Username", ""), "ann");
    EXPECT_EQ(saved("setting.sys")["theme"], json({{"dark", true}}));
    EXPECT_EQ(saved("data_game.sys"), json({{"HighScore", 4321}, {"Username", "ann"}, {"medals", {1, 2}}}));
}

TEST_F(SavedData, DamagedFilesGiveTheDefaultsAndAreRewritten) {
    for (const std::string damaged :
         {"not json", "[1,2,3]", "", R"("HighScore")", R"({"HighScore":)", "null"}) {
        globalState::setDefaultSettings();
        global.DataGame.data = {{"HighScore", 0}};
        write("setting.sys", damaged);
        write("data_game.sys", damaged);
        Function::load_data_state(*rt);
        EXPECT_EQ(global.setting.data, kDefaultSetting) << damaged;
        EXPECT_EQ(global.highScore(), 0) << damaged;
        EXPECT_EQ(saved("setting.sys"), kDefaultSetting) << damaged;
        EXPECT_EQ(text("data_game.sys"), R"({"HighScore":0})") << damaged;
    }
}

TEST_F(SavedData, ADamagedSettingsFileDoesNotStopTheGameDataLoading) {
    write("setting.sys", "{{{");
    write("data_game.sys", R"({"HighScore":77})");
    Function::load_data_state(*rt);
    EXPECT_EQ(global.setting.data, kDefaultSetting);
    EXPECT_EQ(global.highScore(), 77);
}

TEST_F(SavedData, SaveStateWritesBothMaps) {
    global.setting.set("isSound", false);
    global.DataGame.set("HighScore", 55);
    global.DataGame.set("Username", "bo");
    Function::save_data_state(*rt);
    EXPECT_EQ(saved("setting.sys")["isSound"], false);
    EXPECT_EQ(text("data_game.sys"), R"({"HighScore":55,"Username":"bo"})");
}

TEST_F(SavedData, AFailedSaveKeepsTheOldFileAndTheNewValueInMemory) {
    Function::load_data_state(*rt);
    global.DataGame.set("HighScore", 99);
    ASSERT_TRUE(Function::saveDataGame(*rt));
    global.DataGame.set("HighScore", 150);
    fs::create_directory(docs / "data_game.sys.tmp"); // the temporary file cannot be made
    EXPECT_FALSE(Function::saveDataGame(*rt));
    EXPECT_EQ(text("data_game.sys"), R"({"HighScore":99})");
    EXPECT_EQ(global.highScore(), 150);
}
