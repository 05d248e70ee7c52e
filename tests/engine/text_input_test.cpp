// The desktop's editing keys while text input is on, through a real (dummy-driver) window: a
// Ctrl+V pastes the clipboard as text and is recorded; the system's key repeats never arrive, not
// even Backspace's while text is asked for (the keyboard repeats it on the frame clock).
#include <Files.h>
#include <Headless.h>
#include <Runtime.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct WindowedRuntime : ::testing::Test {
    void SetUp() override {
        // The last argument keeps a driver already set in the environment. This has to come before
        // the runtime is built, as SDL picks its driver when video starts.
        setenv("SDL_VIDEODRIVER", "dummy", 0); // no screen is needed, nor wanted
        dir = makeTempDir("zandrix-text");
        RuntimeOptions o;
        o.audio = false;
        o.documentsDir = dir;
        o.recordPath = dir + "/session.jsonl";
        rt = std::make_unique<Runtime>(o);
        // The comma runs push_back first and then returns true, which marks the text as handled.
        rt->addTextListener([this](const TextEvent& e) { return texts.push_back(e.text), true; });
        rt->addKeyListener([this](const KeyEvent& e) {
            if (e.phase == KeyPhase::Down) keys.push_back(e.keyName);
            return true;
        });
    }

    // Only puts the event into SDL's queue; the listeners hear of it at the next step. Several
    // calls before one step arrive in the order they were made.
    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ev.key.repeat = repeat ? 1 : 0;
        SDL_PushEvent(&ev);
    }

    std::string recorded() {
        // Destroys the runtime before the file is read, so that the recording is finished.
        // Afterwards rt is null, so a test must call this after its last step.
        rt.reset();
        std::ifstream in(dir + "/session.jsonl");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir;
    std::unique_ptr<Runtime> rt;
    std::vector<std::string> texts, keys;
};

TEST_F(WindowedRuntime, CtrlVPastesTheClipboardAsTextOnlyWhileTextIsAskedFor) {
    SDL_SetClipboardText("Ann\nLee");
    key(SDLK_v, KMOD_LCTRL);
    rt->step();
    EXPECT_TRUE(texts.empty());
    // With text input off, the same keys are an ordinary press of v and the clipboard is left
    // alone.
    EXPECT_EQ(keys, std::vector<std::string>{"v"});
    rt->startTextInput();
    key(SDLK_v, KMOD_LCTRL);
    rt->step();
    EXPECT_EQ(texts, std::vector<std::string>{"Ann\nLee"});
    EXPECT_EQ(keys.size(), 1u) << "the paste is no key press";
    const std::string file = recorded();
    // In this raw string \n is a backslash and an n, the way JSON writes the line break that the
    // listener received as a single character.
    EXPECT_NE(file.find(R"("type":"text","text":"Ann\nLee")"), std::string::npos) << file;
}

TEST_F(WindowedRuntime, TheSystemsKeyRepeatsAreIgnoredWhetherOrNotTextIsAskedFor) {
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE, KMOD_NONE, true);
    key(SDLK_LEFT, KMOD_NONE, true);
    rt->step();
    // Three events went in and one came out: the first press counts, and both repeats are dropped.
    EXPECT_EQ(keys, std::vector<std::string>{"backspace"});
    rt->startTextInput();
    key(SDLK_BACKSPACE, KMOD_NONE, true);
    key(SDLK_LEFT, KMOD_NONE, true);
    key(SDLK_BACKSPACE);
    rt->step();
    // The second entry comes from the real press at the end, as the two repeats before it add
    // nothing.
    EXPECT_EQ(keys, (std::vector<std::string>{"backspace", "backspace"}));
}

TEST_F(WindowedRuntime, PastedBytesThatAreNotUtf8AreRecordedAllTheSame) {
    rt->startTextInput();
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    // The last two bytes begin a three-byte UTF-8 character whose third byte is missing. The text
    // must still reach the listener once and leave a line in the recording.
    std::snprintf(ev.text.text, sizeof ev.text.text, "a\xE2\x82");
    SDL_PushEvent(&ev);
    rt->step();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(recorded().find("\"type\":\"text\""), std::string::npos);
}

} // namespace
