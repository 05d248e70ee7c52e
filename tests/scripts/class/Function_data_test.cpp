// Loading the settings and game data over the defaults, and writing them back.
#include "Function.h"
#include "global.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The complete settings object, compared as a whole by several tests. A setting added to or
// dropped from the defaults has to change here too, or those comparisons fail.
const json kDefaultSetting = {{"isMusic", true},    {"volumeMusic", 0.7}, {"isSound", true},
                              {"volumeSound", 1.0}, {"language", "en"},   {"isVibrate", true}};

// Gives each test its own runtime and short ways to plant and read files in that runtime's
// documents directory. The tests look at both sides of a load or save: the values in `global` and
// the bytes on disk.
class SavedData : public ::testing::Test {
  protected:
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    // Initialised from rt, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path docs = rt->files().documentsDir();

    void write(const std::string& name, const std::string& text) {
        std::ofstream(docs / name, std::ios::binary) << text;
    }
    // A file that cannot be read gives "", the same as an empty one. Tests that must tell the two
    // apart also check that the file exists.
    std::string text(const std::string& name) {
        return engine::Files::readFile((docs / name).string()).value_or("");
    }
    // Parses with exceptions turned off. Broken text becomes a discarded value, so a comparison
    // with the expected object fails instead of the parser throwing out of the test.
    json saved(const std::string& name) { return json::parse(text(name), nullptr, false); }
};

} // namespace

TEST_F(SavedData, FirstStartWritesTheDefaults) {
    // A settings file left in the directory would make this an ordinary load and not a first
    // start, so the test stops here if there is one.
    ASSERT_FALSE(fs::exists(docs / "setting.sys"));
    Function::load_data_state(*rt);
    EXPECT_EQ(global.setting.data, kDefaultSetting);
    EXPECT_EQ(global.DataGame.data, json({{"HighScore", 0}}));
    EXPECT_EQ(saved("setting.sys"), kDefaultSetting);
    // Compares the raw text and not the parsed value, which also pins the compact form without
    // spaces.
    EXPECT_EQ(text("data_game.sys"), R"({"HighScore":0})");
}

TEST_F(SavedData, APartialSettingsFileKeepsTheOtherDefaults) {
    write("setting.sys", R"({"isMusic": false})");
    Function::load_data_state(*rt);
    EXPECT_FALSE(global.isMusic());
    json expected = kDefaultSetting;
    expected["isMusic"] = false;
    EXPECT_EQ(global.setting.data, expected);
    // Loading writes the merged result back: the file that held one member now holds all six.
    EXPECT_EQ(saved("setting.sys"), expected);
}

TEST_F(SavedData, SavedValuesWinAndExtraMembersAreKept) {
    // "theme" here, and "medals" in the other file, have no default. They show that the merge
    // keeps members it does not know, nested objects and arrays included.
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
    // The texts cover two kinds of damage: those that do not parse (plain words, an empty file, an
    // object cut short) and those that parse to something other than an object (an array, a
    // string, null).
    for (const std::string damaged :
         {"not json", "[1,2,3]", "", R"("HighScore")", R"({"HighScore":)", "null"}) {
        // `global` outlives one pass of the loop. Without this reset, values left by the pass
        // before could stand in for the defaults that loading has to provide.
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
    // The two files are judged apart: broken settings fall back to the defaults while the score of
    // 77 beside them is still read.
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
    // The members come out sorted by name, as nlohmann's json stores its objects, so HighScore
    // stands before Username whatever the order of the set() calls.
    EXPECT_EQ(text("data_game.sys"), R"({"HighScore":55,"Username":"bo"})");
}

TEST_F(SavedData, AFailedSaveKeepsTheOldFileAndTheNewValueInMemory) {
    Function::load_data_state(*rt);
    global.DataGame.set("HighScore", 99);
    ASSERT_TRUE(Function::saveDataGame(*rt));
    global.DataGame.set("HighScore", 150);
    {
        // The guard lives for this block, so the limit is gone again before the checks below read
        // the file.
        harness::FileSizeLimit full(4);
        EXPECT_FALSE(Function::saveDataGame(*rt));
    }
    // The earlier content is whole, neither cut short nor half replaced, while memory still holds
    // 150 for a later save to write.
    EXPECT_EQ(text("data_game.sys"), R"({"HighScore":99})");
    EXPECT_EQ(global.highScore(), 150);
}

namespace {

const std::string kSaved = R"({"HighScore":4321,"Username":"alice"})";

// The outcomes of a load. Read takes the saved score. Defaults writes a new file where there was
// none. KeptAsDamaged moves the old bytes to data_game.sys.damaged and starts from 0. LeftAlone
// neither reads nor replaces what is there, and saving is refused for the rest of the run.
enum class Then { Read, Defaults, KeptAsDamaged, LeftAlone };

struct FileCase {
    std::string name;
    // Receives the full path of data_game.sys and puts the thing under test there, or nothing at
    // all for the missing file.
    std::function<void(const fs::path&)> make;
    Then then;
};

// Valid JSON of exactly `bytes` bytes: the saved object padded with spaces.
std::string padded(size_t bytes) {
    // `bytes` must be at least the 37 bytes of kSaved, because the unsigned subtraction would wrap
    // below that. JSON allows trailing spaces, so the result parses to the same object at any
    // size.
    return kSaved + std::string(bytes - kSaved.size(), ' ');
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

class SavedFileKinds : public SavedData, public ::testing::WithParamInterface<FileCase> {};

} // namespace

// Every kind of thing that can stand where data_game.sys should be, and what loading does with it.
TEST_P(SavedFileKinds, LoadingKeepsOrReplacesItAsItShould) {
    const FileCase& c = GetParam();
    fs::path file = docs / "data_game.sys";
    c.make(file);
    // Read for the damaged cases alone. Reading the fifo would block with no writer, and /dev/zero
    // has no end.
    std::string before = c.then == Then::KeptAsDamaged ? text("data_game.sys") : "";
    // symlink_status does not follow links, so a link counts as a link. If loading swapped it for
    // a regular file, the type compared below would differ.
    auto kind = fs::symlink_status(file).type();

    Function::load_data_state(*rt);

    switch (c.then) {
    case Then::Read:
        EXPECT_EQ(global.highScore(), 4321);
        EXPECT_EQ(saved("data_game.sys"), json::parse(kSaved));
        break;
    case Then::Defaults:
        EXPECT_EQ(global.highScore(), 0);
        EXPECT_EQ(text("data_game.sys"), R"({"HighScore":0})");
        break;
    case Then::KeptAsDamaged:
        EXPECT_EQ(global.highScore(), 0);
        EXPECT_EQ(text("data_game.sys"), R"({"HighScore":0})");
        EXPECT_EQ(text("data_game.sys.damaged"), before);
        break;
    case Then::LeftAlone:
        EXPECT_EQ(global.highScore(), 0);
        EXPECT_EQ(fs::symlink_status(file).type(), kind);
        // 99 would be a new best, so the refusal below comes from what stands at the path and not
        // from the score being too low.
        global.DataGame.set("HighScore", 99);
        EXPECT_FALSE(Function::saveDataGame(*rt)) << "never written over in this run";
        EXPECT_EQ(fs::symlink_status(file).type(), kind);
        break;
    }
    // Checks the opposite as well: a copy set aside in the other outcomes would mean that loading
    // had called a good, missing or unreadable file damaged.
    if (c.then != Then::KeptAsDamaged) {
        EXPECT_FALSE(fs::exists(docs / "data_game.sys.damaged"));
    }
    if (c.then != Then::LeftAlone) {
        // Saving keeps a higher score found on disk, so the new value has to beat the 4321 of the
        // Read cases to show up in the file.
        global.DataGame.set("HighScore", 99999);
        EXPECT_TRUE(Function::saveDataGame(*rt));
        EXPECT_EQ(saved("data_game.sys")["HighScore"], 99999);
    }
}

// The size limit is 1 << 20, that is 1048576 bytes. The padded object is read at exactly that size
// and treated as damaged one byte above it, although both hold the same valid JSON. The last
// lambda names the tests, and GoogleTest needs those names to be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SavedFileKinds,
    ::testing::Values(
        FileCase{"missing", [](const fs::path&) {}, Then::Defaults},
        FileCase{"valid", [](const fs::path& p) { writeText(p, kSaved); }, Then::Read},
        FileCase{"atTheSizeLimit", [](const fs::path& p) { writeText(p, padded(1 << 20)); }, Then::Read},
        FileCase{"empty", [](const fs::path& p) { writeText(p, ""); }, Then::KeptAsDamaged},
        FileCase{"cutShort", [](const fs::path& p) { writeText(p, R"({"HighScore":43)"); },
                 Then::KeptAsDamaged},
        FileCase{"notAnObject", [](const fs::path& p) { writeText(p, "[4321]"); }, Then::KeptAsDamaged},
        FileCase{"tooLarge", [](const fs::path& p) { writeText(p, padded((1 << 20) + 1)); },
                 Then::KeptAsDamaged},
        // Opens, but every read fails with an I/O error.
        FileCase{"unreadable", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
                 Then::LeftAlone},
        FileCase{"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, Then::LeftAlone},
        FileCase{"deviceSymlink", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                 Then::LeftAlone},
        FileCase{"directory", [](const fs::path& p) { fs::create_directory(p); }, Then::LeftAlone}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST_F(SavedData, APermissionDeniedFileIsLeftAlone) {
    // Root may open the file in spite of its mode, so the load would succeed and the score would
    // not be 0.
    if (geteuid() == 0) GTEST_SKIP() << "root reads through permissions";
    write("data_game.sys", kSaved);
    fs::permissions(docs / "data_game.sys", fs::perms::none);
    Function::load_data_state(*rt);
    // Access is given back before the check, since text() could not read the file otherwise and
    // would return "".
    fs::permissions(docs / "data_game.sys", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(global.highScore(), 0);
    EXPECT_EQ(text("data_game.sys"), kSaved);
}

TEST_F(SavedData, ANewDamagedFileReplacesAnOlderKeptOne) {
    write("data_game.sys.damaged", "older");
    write("data_game.sys", "newer {");
    Function::load_data_state(*rt);
    // There is one kept copy under a fixed name, so the latest damage takes the place of "older".
    EXPECT_EQ(text("data_game.sys.damaged"), "newer {");
}

// Another game on the same directory saved a higher best score after this one loaded.
TEST_F(SavedData, SavingNeverLowersABestScoreAnotherGameSaved) {
    write("data_game.sys", R"({"HighScore":100})");
    Function::load_data_state(*rt);
    write("data_game.sys", R"({"HighScore":500,"Username":"bo"})");
    global.DataGame.set("HighScore", 300);
    global.DataGame.set("Username", "ann");
    ASSERT_TRUE(Function::saveDataGame(*rt));
    // The two members merge differently: the score is the larger of 300 and 500, while Username
    // comes from memory and replaces "bo".
    EXPECT_EQ(saved("data_game.sys"), json({{"HighScore", 500}, {"Username", "ann"}}));
    // The higher score is also taken into memory, so this run goes on with 500 as its best.
    EXPECT_EQ(global.highScore(), 500);
}

// A best score that is not a finite whole number from 0 to the largest long long is damaged: read as
// 0, the file kept aside and written back with 0 and its other members.
TEST_F(SavedData, ABestScoreThatIsNotAScoreIsReadAsZeroAndWrittenBack) {
    // The cases sit on both sides of the range and of the type: 9223372036854775808 is one more
    // than the largest long long, 0.5 and 2.5 are not whole, and "12" in quotes is a string
    // although it looks like a score.
    for (const std::string bad : {"1e30", "-5", "-1", "2.5", "0.5", "9223372036854775808", "9.3e18",
                                  "18446744073709551615", R"("12")", "null", "true", "[7]", "{}"}) {
        globalState::setDefaultSettings();
        global.DataGame.data = {{"HighScore", 0}};
        std::string file = R"({"HighScore":)" + bad + R"(,"Username":"ann","medals":[1]})";
        write("data_game.sys", file);
        Function::load_data_state(*rt);
        EXPECT_EQ(global.highScore(), 0) << bad;
        EXPECT_EQ(saved("data_game.sys"), json({{"HighScore", 0}, {"Username", "ann"}, {"medals", {1}}}))
            << bad;
        EXPECT_EQ(text("data_game.sys.damaged"), file) << bad;
        // Removed so that the next pass has to make its own copy.
        fs::remove(docs / "data_game.sys.damaged");
    }
}

TEST_F(SavedData, BestScoresAtTheEndsOfTheRangeAreKept) {
    // A whole number written with a decimal point or an exponent still counts as a score.
    // 9223372036854774784 is the largest double below 2 to the power 63, so it is the highest
    // score of that form that fits a long long.
    for (const auto& [good, value] :
         std::vector<std::pair<std::string, long long>>{{"0", 0},
                                                        {"-0", 0},
                                                        {"4321.0", 4321},
                                                        {"9223372036854775807", 9223372036854775807LL},
                                                        {"9.223372036854774784e18", 9223372036854774784LL}}) {
        global.DataGame.data = {{"HighScore", 0}};
        write("data_game.sys", R"({"HighScore":)" + good + "}");
        Function::load_data_state(*rt);
        EXPECT_EQ(global.highScore(), value) << good;
        EXPECT_FALSE(fs::exists(docs / "data_game.sys.damaged")) << good;
    }
}

// Another game's file that holds no score never replaces this game's best when saving.
TEST_F(SavedData, SavingIgnoresABestScoreOnDiskThatIsNotAScore) {
    write("data_game.sys", R"({"HighScore":100})");
    Function::load_data_state(*rt);
    // 1e30 is larger than 300, so a plain "keep the larger number" would let it win. It has to be
    // rejected as a score before the two are compared.
    write("data_game.sys", R"({"HighScore":1e30})");
    global.DataGame.set("HighScore", 300);
    ASSERT_TRUE(Function::saveDataGame(*rt));
    EXPECT_EQ(saved("data_game.sys"), json({{"HighScore", 300}}));
    EXPECT_EQ(global.highScore(), 300);
}

TEST_F(SavedData, LeftoversOfKilledWritersAreRemovedOthersKept) {
    // Makes a process id that belongs to no running process. The child leaves through _exit so
    // that it does not run the parent's exit handlers, and waitpid reaps it, because an unreaped
    // child still holds its id.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    std::string stale = "data_game.sys." + std::to_string(dead) + ".3.tmp";
    // The parent of the test process is still running, so a temporary file carrying its id may be
    // in use and has to stay.
    std::string live = "data_game.sys." + std::to_string(getppid()) + ".3.tmp";
    write(stale, "{");
    write(live, "{");
    // Has the same start and ending, but "notes" stands where a process id would be, so it is no
    // writer's leftover.
    write("data_game.sys.notes.tmp", "mine");
    ASSERT_TRUE(Function::saveDataGame(*rt));
    EXPECT_FALSE(fs::exists(docs / stale));
    EXPECT_TRUE(fs::exists(docs / live));
    EXPECT_TRUE(fs::exists(docs / "data_game.sys.notes.tmp"));
}
