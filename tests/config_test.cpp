// Where the score service comes from: the distribution's default settings, a --config file and
// the environment, in that rising order.
#include "config.h"

#include <Files.h>
#include <Headless.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller goes on to read it.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(Config, TheInstalledDefaultSettingsAreFoundOnlyWhenTheyAreAFile) {
    const fs::path dir = engine::makeTempDir("config");
    EXPECT_EQ(Config::defaultSettingsPath(dir.string()), "");
    // A directory of the right name must still give the empty path, so a check for mere existence
    // would not do.
    fs::create_directory(dir / "default_settings.json");
    EXPECT_EQ(Config::defaultSettingsPath(dir.string()), "");
    fs::remove(dir / "default_settings.json");
    write(dir / "default_settings.json", R"({"scoreServiceUrl": "https://scores.example.org/"})");
    EXPECT_EQ(Config::defaultSettingsPath(dir.string()), (dir / "default_settings.json").string());
    fs::remove_all(dir);
}

// The variable is cleared first so that one inherited from the shell cannot decide the first
// check, and cleared again before the last, which also keeps it from later tests in this process.
// The file stays the same between the two loads; only the environment changes the answer. With
// neither source the address is empty.
TEST(Config, TheEnvironmentWinsOverTheSettingsFile) {
    const fs::path dir = engine::makeTempDir("config");
    write(dir / "default_settings.json", R"({"scoreServiceUrl": "https://scores.example.org/"})");
    ::unsetenv("ZANDRIX_SCORE_URL");
    EXPECT_EQ(Config::load(Config::defaultSettingsPath(dir.string())).scoreServiceUrl,
              "https://scores.example.org/");
    ::setenv("ZANDRIX_SCORE_URL", "http://127.0.0.1:8080/", 1);
    EXPECT_EQ(Config::load(Config::defaultSettingsPath(dir.string())).scoreServiceUrl,
              "http://127.0.0.1:8080/");
    ::unsetenv("ZANDRIX_SCORE_URL");
    EXPECT_EQ(Config::load("").scoreServiceUrl, "");
    fs::remove_all(dir);
}

} // namespace
