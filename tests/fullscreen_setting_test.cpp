// The desktop's fullscreen choice in setting.sys: a member of its own, beside everyone else's.
#include "Function.h"
#include "global.h"
#include "support/harness.h"

#include <Files.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

nlohmann::json settingFile(const std::string& dir) {
    std::ifstream in(dir + "/setting.sys");
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str(), nullptr, false);
}

} // namespace

TEST(FullscreenSetting, AToggleIsKeptWithTheMembersOfOtherProgramsEvenBeforeLoading) {
    std::string dir = engine::makeTempDir("fullscreen");
    std::ofstream(dir + "/setting.sys") << R"({"isMusic":false,"otherProgram":{"theme":"dark"}})";
    harness::Options o;
    o.documentsDir = dir;
    auto rt = harness::gameRuntime(o);
    ASSERT_TRUE(rt->onFullscreenChange);

    // F11 during the consent screen, before the loading screen has read the file.
    rt->onFullscreenChange(true);
    auto saved = settingFile(dir);
    EXPECT_EQ(saved["isFullscreen"], true);
    EXPECT_EQ(saved["otherProgram"]["theme"], "dark");
    EXPECT_EQ(saved["isMusic"], false);

    Function::load_data_state(*rt);
    EXPECT_EQ(global.setting.data["isFullscreen"], true);
    EXPECT_FALSE(global.isMusic());

    rt->onFullscreenChange(false);
    saved = settingFile(dir);
    EXPECT_EQ(saved["isFullscreen"], false);
    EXPECT_EQ(saved["otherProgram"]["theme"], "dark");
}
