// The SDL2_mixer backend on SDL's dummy driver: channels, streamed sounds and finished notices.
#include "engine/sdl_audio_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Comparison covers all three fields, so a test can match the whole list of notices, order
// included. The stream operator makes a mismatch readable, as in "long@2 cut off".
struct Finished {
    std::string what;
    int channel;
    bool completed;
    bool operator==(const Finished&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Finished& f) {
        return os << f.what << "@" << f.channel << (f.completed ? " completed" : " cut off");
    }
};

class SdlMixer : public ::testing::Test {
  protected:
    std::unique_ptr<engine::Runtime> rt = engine::makeHeadless();
    fs::path dir = engine::makeTempDir("zandrix-wav");
    std::vector<Finished> finished;

    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and the test body is then not run, so tests can count on
        // the SDL mixer and its 20 reserved channels.
        if (!sdlaudio::useSdlMixer(*rt)) GTEST_SKIP() << "SDL cannot open its dummy audio driver";
        rt->mixer().reserveChannels(20);
    }
    engine::SoundHandle wav(const std::string& name, int ms, bool streamed) {
        sdlaudio::writeWav((dir / name).string(), ms);
        return rt->mixer().load((dir / name).string(), streamed);
    }
    // The label is captured by copy because the notice comes after this call has returned; the
    // fixture is captured by pointer.
    engine::SoundFinished note(const std::string& what) {
        return [this, what](int channel, bool completed) { finished.push_back({what, channel, completed}); };
    }
    // Frames at their real pace until the channel falls idle (or a few seconds pass).
    void runUntilIdle(int channel) {
        // The sound plays in real time, hence the sleep. 300 rounds of 10 ms give up after roughly
        // three seconds, so a channel that never falls idle fails the caller's comparison instead
        // of hanging.
        for (int i = 0; i < 300 && rt->mixer().isActive(channel); ++i) {
            rt->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One more frame lets a notice still waiting be delivered before the caller looks at
        // finished.
        rt->step();
    }
};

} // namespace

// The second play takes channel 2 while the 2000 ms sound is running. Its notice must not replace
// the first one's: "long" is reported cut off, then "short" completed.
TEST_F(SdlMixer, ARestartedChannelKeepsEachPlaysOwnNotice) {
    auto longOne = wav("long.wav", 2000, false);
    auto shortOne = wav("short.wav", 50, false);
    ASSERT_TRUE(longOne && shortOne);
    ASSERT_EQ(rt->mixer().play(longOne, 2, 0, note("long")), 2);
    ASSERT_EQ(rt->mixer().play(shortOne, 2, 0, note("short")), 2);
    runUntilIdle(2);
    EXPECT_EQ(finished, (std::vector<Finished>{{"long", 2, false}, {"short", 2, true}}));
}

// Channel 0 asks play for any idle channel and tells stop to silence them all. With 20 reserved
// the first pick is 21; the blip lasts 500 ms, so 21 is still busy at the second call and 22
// follows.
TEST_F(SdlMixer, AnyChannelMeansAnIdleOneAboveTheReserved) {
    auto blip = wav("blip.wav", 500, false);
    ASSERT_TRUE(blip);
    EXPECT_EQ(rt->mixer().play(blip, 0, 0, {}), 21);
    EXPECT_EQ(rt->mixer().play(blip, 0, 0, {}), 22);
    EXPECT_FALSE(rt->mixer().isActive(1));
    rt->mixer().stop(0);
    EXPECT_FALSE(rt->mixer().isActive(21) || rt->mixer().isActive(22));
}

TEST_F(SdlMixer, AStreamedSoundPlaysOnItsChannelAndOneStreamPlaysAtATime) {
    auto first = wav("first.wav", 3000, true);
    auto second = wav("second.wav", 100, true);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(rt->mixer().play(first, 1, -1, note("first")), 1);
    EXPECT_TRUE(rt->mixer().isActive(1));
    EXPECT_FALSE(rt->mixer().isActive(2));
    rt->mixer().setVolume(1, 0.35f);
    EXPECT_FLOAT_EQ(rt->mixer().volume(1), 0.35f);

    // The next piece cuts the first off, as a level-up's soundtrack change does.
    ASSERT_EQ(rt->mixer().play(second, 1, 0, note("second")), 1);
    // A new play starts at full volume and does not inherit the 0.35 set for the piece before it.
    EXPECT_FLOAT_EQ(rt->mixer().volume(1), 1.f);
    runUntilIdle(1);
    EXPECT_EQ(finished, (std::vector<Finished>{{"first", 1, false}, {"second", 1, true}}));

    // The handle cut off earlier can be played again, and an explicit stop also reports its play
    // as not completed.
    ASSERT_EQ(rt->mixer().play(first, 1, -1, note("again")), 1);
    rt->mixer().stop(1);
    rt->step();
    EXPECT_FALSE(rt->mixer().isActive(1));
    EXPECT_EQ(finished.back(), (Finished{"again", 1, false}));
}

TEST_F(SdlMixer, AFileThatCannotBeLoadedGivesNullAndNamesIt) {
    std::ofstream(dir / "broken.mp3") << "not a sound at all";
    for (bool streamed : {false, true}) {
        for (const char* name : {"missing.mp3", "broken.mp3"}) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(rt->mixer().load((dir / name).string(), streamed), nullptr) << name;
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find(name), std::string::npos) << err;
        }
    }
    // The null handle from a failed load may be passed straight to play, which answers 0, not a
    // channel number.
    EXPECT_EQ(rt->mixer().play(nullptr, 1, 0, {}), 0);
}
