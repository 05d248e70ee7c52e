// The game's command line: values it refuses, and replay files it cannot use.
#include <Files.h>
#include <Headless.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// exitCode stays -1 when the pipe cannot be opened, which no test here expects, so a game that
// never started cannot pass for one that exited.
struct GameRun {
    int exitCode = -1;
    std::string output;
};

// Inside single quotes the shell takes every character as it stands except the quote itself, which
// is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// An X display number with no server behind it.
std::string displayWithNoServer() {
    // With a socket X99 present and none for X100, the result is ":100".
    for (int n = 99;; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
}

// Without --headless: the given video driver, and the window it may or may not open. No driver
// named: SDL picks one itself, with DISPLAY naming no server and no Wayland.
GameRun runWindowed(const std::string& videoDriver, const std::string& args, std::string dir = "") {
    // A test that has to plant files before the start passes its own directory.
    if (dir.empty()) dir = engine::makeTempDir("cli");
    std::string driver = "SDL_VIDEODRIVER=" + videoDriver;
    if (videoDriver.empty()) {
        // Probing for a display, SDL opens D-Bus, whose library keeps a buffer to the end; that is
        // no leak of ours for the sanitizer build to stop on.
        const std::string suppressions = dir + "/lsan.supp";
        engine::Files::writeFileAtomic(suppressions, "leak:libdbus-1.so\n");
        // A plain assignment before a command can set a variable but not remove it, hence env -u.
        // DISPLAY and LSAN_OPTIONS are then arguments of env, which runs timeout with them.
        driver = "env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=" + displayWithNoServer() +
                 " LSAN_OPTIONS=suppressions=" + shellQuoted(suppressions);
    }
    // A game that hangs is stopped, and fails the test, instead of holding up the suite.
    std::string cmd = "SDL_AUDIODRIVER=dummy " + driver + " timeout 60 " + shellQuoted(ZANDRIX_GAME) +
                      " --no-audio --data-dir " + shellQuoted(dir) + " " + args + " 2>&1";
    GameRun r;
    // popen hands over standard output only, so the 2>&1 in the command is what brings error
    // messages into r.output. The shell splits args into words, since they stand unquoted there; a
    // caller quotes what must stay whole.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    // The pipe is read to its end before pclose waits, or a game with more output than the pipe
    // holds would block on writing.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int status = pclose(p);
    // A run stopped by timeout gives 124, which no test expects. A shell ended by signal 11 gives
    // 128 + 11 = 139.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

GameRun runGame(const std::string& args) {
    return runWindowed("dummy", "--headless --no-render " + args);
}

// args go through the shell, so --frames '' reaches the game as an empty value. mentions is looked
// for anywhere in the output and may be just the start of a message.
struct BadOption {
    std::string args, mentions;
};

class RefusedOption : public ::testing::TestWithParam<BadOption> {};

} // namespace

TEST_P(RefusedOption, ExitsWithTwoNamingTheOptionAndItsRange) {
    GameRun r = runGame(GetParam().args);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find(GetParam().mentions), std::string::npos) << r.output;
}

// Several values lie one step outside a range: 1000000000001, 4294967296 (2 to the 32nd), -1 and
// 0. The longest --frames value does not fit 64 bits, so it must be refused and not wrapped. 1e3,
// 60.5 and 540x960x3 begin with a usable number, which shows that the whole text has to fit.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedOption,
    ::testing::Values(BadOption{"--frames -1", "--frames wants a whole number from 0 to 1000000000000"},
                      BadOption{"--frames abc", "--frames wants a whole number from 0"},
                      BadOption{"--frames 1e3", "--frames wants a whole number from 0"},
                      BadOption{"--frames ''", "--frames wants a whole number from 0"},
                      BadOption{"--frames 1000000000001",
                                "--frames wants a whole number from 0 to 1000000000000"},
                      BadOption{"--frames 99999999999999999999999", "--frames wants a whole number"},
                      BadOption{"--seed abc", "--seed wants a whole number from 0 to 4294967295"},
                      BadOption{"--seed 4294967296", "--seed wants a whole number from 0 to 4294967295"},
                      BadOption{"--seed -1", "--seed wants a whole number from 0 to 4294967295"},
                      BadOption{"--window 540x960x3", "--window wants WxH, each from 1 to 8192"},
                      BadOption{"--window 540x", "--window wants WxH"},
                      BadOption{"--window 0x960", "--window wants WxH"},
                      BadOption{"--window 540x100000", "--window wants WxH, each from 1 to 8192"},
                      BadOption{"--fps 0", "--fps wants a whole number from 1 to 1000"},
                      BadOption{"--fps 100000", "--fps wants a whole number from 1 to 1000"},
                      BadOption{"--fps 60.5", "--fps wants a whole number from 1 to 1000"},
                      BadOption{"--frames", "--frames needs a value"},
                      BadOption{"--scene nowhere", "no scene named nowhere"},
                      BadOption{"--scene scripts/playgam", "no scene named scripts/playgam"}));

// The two window sizes swap 1 and 8192, so both width and height are tried at both ends.
TEST(CommandLine, ValuesAtTheEdgesOfTheirRangesAreTaken) {
    for (const std::string args :
         {"--frames 0", "--frames 3 --fps 1000 --seed 4294967295 --window 1x8192",
          "--frames 2 --fps 1 --seed 0 --window 8192x1", "--frames 2 --scene scripts/playgame"}) {
        GameRun r = runGame(args);
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.output;
    }
}

TEST(CommandLine, AReplayThatCannotBeUsedIsAnError) {
    std::string dir = engine::makeTempDir("cli-replay");
    // Each line fails in its own way: a comment, text that is not JSON, and JSON whose frame is a
    // string. Without this file the third case would meet the message for an unreadable replay, so
    // the test stops here if writing fails.
    ASSERT_TRUE(
        engine::Files::writeFileAtomic(dir + "/bad.jsonl", "# only comments\nnot json\n{\"frame\":\"x\"}\n"));
    struct Case {
        std::string file, mentions;
    };
    for (const Case& c : {Case{dir + "/missing.jsonl", "cannot read replay"}, Case{dir, "cannot read replay"},
                          Case{dir + "/bad.jsonl", "holds no usable line"}}) {
        GameRun r = runGame("--frames 5 --replay " + shellQuoted(c.file));
        EXPECT_EQ(r.exitCode, 2) << c.file << "\n" << r.output;
        EXPECT_NE(r.output.find(c.mentions), std::string::npos) << r.output;
    }
}

TEST(CommandLine, NoWindowMeansAMessageAndExitOneUnlessHeadless) {
    GameRun failed = runWindowed("nosuchdriver", "--frames 5");
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.output.find("zandrix: cannot start video"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("--headless"), std::string::npos) << failed.output;

    // The same unknown driver does no harm here, so a headless run must not depend on video
    // starting.
    GameRun headless = runWindowed("nosuchdriver", "--headless --no-render --frames 5");
    EXPECT_EQ(headless.exitCode, 0) << headless.output;
}

TEST(CommandLine, AFallBackToADriverThatShowsNothingIsNoWindow) {
    // The empty name takes the branch of runWindowed that strips the driver and display variables.
    GameRun unseen = runWindowed("", "--frames 5");
    EXPECT_EQ(unseen.exitCode, 1) << unseen.output;
    EXPECT_NE(unseen.output.find("zandrix: no display to open a window on"), std::string::npos)
        << unseen.output;

    // Asked for by name, the same drivers are the caller's choice.
    for (const std::string driver : {"offscreen", "dummy"}) {
        // These runs must succeed where the one above fails, so the game cannot judge by the
        // driver alone; it also matters whether one was asked for.
        GameRun asked = runWindowed(driver, "--frames 5");
        EXPECT_EQ(asked.exitCode, 0) << driver << "\n" << asked.output;
    }
}

// Saved files in the place of which something else stands are read without waiting on it, also
// the settings read before the window opens.
TEST(CommandLine, AFifoOrADeviceForASavedFileNeverHoldsUpTheStart) {
    // The two kinds hang a careless reader differently: opening a fifo for reading normally waits
    // for a writer, while /dev/zero opens at once but never reaches an end.
    for (const std::string kind : {"fifo", "/dev/zero"}) {
        std::string dir = engine::makeTempDir("cli-fifo");
        for (const char* name : {"setting.sys", "data_game.sys", "policy.sys", "ads.sys"}) {
            const std::string path = dir + "/" + name;
            if (kind == "fifo")
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            else
                std::filesystem::create_symlink(kind, path);
        }
        // Without --headless the start includes opening a window. A read that blocks runs into the
        // 60 second limit and shows up as a nonzero exit code.
        GameRun r = runWindowed("dummy", "--frames 5", dir);
        EXPECT_EQ(r.exitCode, 0) << kind << "\n" << r.output;
    }
}

TEST(CommandLine, VersionPrintsTheVersionAlone) {
    // Standard error is part of output, so the exact comparison below also fails on a stray
    // warning.
    GameRun r = runGame("--version");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "zandrix " ZANDRIX_VERSION "\n");
}
