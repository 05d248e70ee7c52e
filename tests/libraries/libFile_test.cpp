// JSON maps to and from files, and saves that fail without harming the file already there.
#include "libFile.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Files a save writes before its rename; other saved files (the ad manager's start count, say) may
// stand beside them.
int temporaries(const fs::path& dir) {
    int n = 0;
    // The walk stays at the top level of dir. extension() gives the part from the last dot, so a
    // name such as data_game.sys.tmp counts while data_game.sys does not.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") ++n;
    return n;
}

// Gives each test a new runtime and a few helpers that reach its documents directory with plain
// file calls. A test can therefore plant bytes, or inspect them, without going through the libFile
// functions it is checking.
class LibFile : public ::testing::Test {
  protected:
    // Must stay declared before docs: members are initialised in declaration order, and docs asks
    // this runtime for its directory.
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    fs::path docs = rt->files().documentsDir();

    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps line ends as given. The unnamed stream is destroyed at the end of the
        // statement, so the text is flushed and the file closed before the caller goes on.
        std::ofstream(docs / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        return engine::Files::readFile((docs / name).string()).value_or("<none>");
    }
};

} // namespace

TEST_F(LibFile, SavesTheEncodersTextAndNothingElse) {
    json table = {{"HighScore", 120}, {"Username", "ann"}, {"volumeMusic", 0.7}, {"isMusic", false}};
    ASSERT_TRUE(libFile::saveTableToFile(*rt, table, "data_game.sys"));
    EXPECT_EQ(read("data_game.sys"), table.dump());
    // The last byte is the closing brace, so no newline or terminator follows the encoder's text.
    EXPECT_EQ(read("data_game.sys").back(), '}');
    EXPECT_EQ(temporaries(docs), 0) << "no temporary left";

    ASSERT_TRUE(libFile::saveTableToFile(*rt, json::array({1, "two"}), "list.sys"));
    EXPECT_EQ(read("list.sys"), R"([1,"two"])");
}

TEST_F(LibFile, RefusesWhatIsNeitherMapNorList) {
    // A lone number, string, null or boolean is valid JSON but not a table. The refusal has to
    // come before anything is created, hence the check that x.sys does not exist.
    for (const json& value : {json(3), json("text"), json(nullptr), json(true)}) {
        EXPECT_FALSE(libFile::saveTableToFile(*rt, value, "x.sys")) << value;
        EXPECT_FALSE(fs::exists(docs / "x.sys"));
    }
}

TEST_F(LibFile, TextThatIsNotUtf8IsReplacedNotThrownOn) {
    // The byte FF can never occur in UTF-8, and nlohmann's dump throws on it by default. Here the
    // save must succeed, with the byte turned into U+FFFD, whose UTF-8 form is the three bytes EF
    // BF BD.
    ASSERT_TRUE(libFile::saveTableToFile(*rt, {{"Username", std::string("an\xff")}}, "data_game.sys"));
    auto back = libFile::getTableFromFile(*rt, "data_game.sys");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["Username"], "an\xEF\xBF\xBD");
}

TEST_F(LibFile, ReadsAnyValidJsonAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<json> expected;
    };
    // Well formed, but nested 100,000 levels deep; the expected answer is nullopt, the same as for
    // broken text.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const Case& c :
         {Case{R"({"b":1,"a":"x"})", json{{"a", "x"}, {"b", 1}}},
          Case{"\n  [ 1 ,\t2 ]\n", json::array({1, 2})}, Case{"17", json(17)}, Case{"not json", std::nullopt},
          Case{"", std::nullopt}, Case{R"({"HighScore":)", std::nullopt},
          Case{R"({"a":1} trailing)", std::nullopt}, Case{deep, std::nullopt}}) {
        write("f.sys", c.text);
        // Both sides are optionals, so one comparison covers a parsed value and a refusal. The
        // message is cut to 40 characters because the deep case is 200,000 long.
        EXPECT_EQ(libFile::getTableFromFile(*rt, "f.sys"), c.expected) << c.text.substr(0, 40);
    }
    EXPECT_EQ(libFile::getTableFromFile(*rt, "missing.sys"), std::nullopt);
    fs::create_directory(docs / "folder.sys");
    EXPECT_EQ(libFile::getTableFromFile(*rt, "folder.sys"), std::nullopt);
}

TEST_F(LibFile, FileIsExistLooksInTheNamedDirectory) {
    auto res = engine::makeTempDir("zandrix-res");
    // A runtime of its own, because the test needs a resource directory it can fill. It shares the
    // fixture's documents directory, so write() still reaches it.
    auto own = engine::makeHeadless({.documentsDir = docs.string(), .resourceDir = res});
    std::ofstream(fs::path(res) / "in_res.txt") << "x";
    write("in_docs.sys", "{}");
    fs::create_directory(docs / "folder.sys");

    using libFile::Dir;
    // Without a third argument the lookup goes to the resource directory; the two directories are
    // not searched in turn, as the next check shows.
    EXPECT_TRUE(libFile::fileIsExist(*own, "in_res.txt"));
    EXPECT_FALSE(libFile::fileIsExist(*own, "in_docs.sys"));
    EXPECT_TRUE(libFile::fileIsExist(*own, "in_docs.sys", Dir::Documents));
    EXPECT_FALSE(libFile::fileIsExist(*own, "in_res.txt", Dir::Documents));
    EXPECT_FALSE(libFile::fileIsExist(*own, "folder.sys", Dir::Documents));
    EXPECT_FALSE(libFile::fileIsExist(*own, std::nullopt, Dir::Documents));
    // An empty name joined to the directory would name the directory itself, yet the answer has to
    // be false.
    EXPECT_FALSE(libFile::fileIsExist(*own, "", Dir::Documents));
}

// Each way of making the write fail must leave the file that was there before as it was.
TEST_F(LibFile, AFailedSaveReturnsFalseAndKeepsTheOldFile) {
    const std::string old = R"({"HighScore":900})";
    const json newer = {{"HighScore", 1000}};

    // The temporary file cannot be written whole (a full disk, say).
    write("data_game.sys", old);
    {
        // The limit lives as long as this inner block, so it is gone before the later checks and
        // the final save. The new text, {"HighScore":1000}, is 18 bytes long.
        harness::FileSizeLimit full(4);
        EXPECT_FALSE(libFile::saveTableToFile(*rt, newer, "data_game.sys"));
    }
    EXPECT_EQ(read("data_game.sys"), old);
    EXPECT_EQ(temporaries(docs), 0) << "no temporary left";

    // The target is a directory: nothing may replace it.
    fs::create_directories(docs / "setting.sys" / "inner");
    EXPECT_FALSE(libFile::saveTableToFile(*rt, newer, "setting.sys"));
    // The inner directory gives setting.sys some content, so this shows that the failed save
    // neither replaced nor emptied it.
    EXPECT_TRUE(fs::is_directory(docs / "setting.sys" / "inner"));

    // The save that follows a failure works again.
    EXPECT_TRUE(libFile::saveTableToFile(*rt, newer, "data_game.sys"));
    EXPECT_EQ(read("data_game.sys"), newer.dump());
}

TEST_F(LibFile, AReadOnlyDocumentsDirectoryKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes through read-only permissions";
    const std::string old = R"({"HighScore":900})";
    write("data_game.sys", old);
    // Without the write permission no entry can be created or renamed in the directory, while the
    // old file can still be opened and read.
    fs::permissions(docs, fs::perms::owner_read | fs::perms::owner_exec);
    // The result is kept and checked after the permissions are back; a directory left read-only
    // could not have its entries removed later.
    bool saved = libFile::saveTableToFile(*rt, {{"HighScore", 1000}}, "data_game.sys");
    fs::permissions(docs, fs::perms::owner_all);
    EXPECT_FALSE(saved);
    EXPECT_EQ(read("data_game.sys"), old);
}
