// The channel rules, stopping, volume and the fade-in over the recording mixer.
#include "global.h"
#include "libAudio.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using libAudio::PlayOptions;

namespace {

// Members are set up in the order they are declared, so rt has to stay first: the mixer reference
// and both sound handles come from it.
class LibAudio : public ::testing::Test {
  protected:
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    engine::RecordingMixer& mixer = harness::mixer(*rt);
    engine::SoundHandle click = mixer.load("audio/click.mp3", false);
    engine::SoundHandle eat = mixer.load("audio/eat.mp3", false);

    void SetUp() override {
        // With 20 channels reserved, the first one handed out without a request is 21. The log is
        // cleared afterwards so that each test sees only the calls it causes.
        rt->mixer().reserveChannels(20);
        mixer.calls.clear();
    }
    static PlayOptions on(int channel) { return PlayOptions{.channel = channel}; }
    // The volumes set on one channel, oldest first, picked out of the mixer's log.
    std::vector<float> volumesOn(int channel) const {
        std::vector<float> out;
        for (const auto& c : mixer.calls)
            if (c.op == "volume" && c.channel == channel) out.push_back(c.volume);
        return out;
    }
};

} // namespace

// A busy channel refuses a new sound unless restart is given; on an idle one restart makes no
// difference. A refused play returns no channel and leaves the click running, so channel 2 is
// active at the end of every case.
TEST_F(LibAudio, ChannelRules) {
    struct Case {
        const char* what;
        bool busy;
        bool restart;
        std::optional<int> channel;
        std::vector<std::string> played;
    };
    for (const Case& c : {
             Case{"idle, no restart", false, false, 2, {"eat"}},
             Case{"idle, restart", false, true, 2, {"eat"}},
             Case{"busy, restart cuts it off", true, true, 2, {"click", "eat"}},
             Case{"busy, no restart leaves it", true, false, std::nullopt, {"click"}},
         }) {
        // Channel 0 stands for all channels. The log is cleared after the stop, so played() lists
        // only the sounds of this case.
        rt->mixer().stop(0);
        mixer.calls.clear();
        if (c.busy) libAudio::playAudio(*rt, click, on(2));
        EXPECT_EQ(libAudio::playAudio(*rt, eat, on(2), c.restart), c.channel) << c.what;
        EXPECT_EQ(mixer.played(), c.played) << c.what;
        EXPECT_TRUE(mixer.isActive(2)) << c.what;
    }
}

// The first click is still playing when the second one starts, so the second moves on to channel
// 22. Each play makes a single mixer call, and loops is 0 unless given.
TEST_F(LibAudio, WithoutAChannelAnyFreeOneAboveTheReservedIsUsed) {
    EXPECT_EQ(libAudio::playAudio(*rt, click), 21);
    EXPECT_EQ(libAudio::playAudio(*rt, click, PlayOptions{.loops = 2}), 22);
    ASSERT_EQ(mixer.calls.size(), 2u);
    EXPECT_EQ(mixer.calls[0].loops, 0);
    EXPECT_EQ(mixer.calls[1].loops, 2);
}

TEST_F(LibAudio, ANullSoundPlaysNothingAndLeavesTheChannelAlone) {
    libAudio::playAudio(*rt, click, on(2));
    // Even with restart set, a null sound must not cut off what is playing on the channel.
    EXPECT_EQ(libAudio::playAudio(*rt, nullptr, on(2), true), std::nullopt);
    EXPECT_EQ(libAudio::playAudio(*rt, nullptr), std::nullopt);
    EXPECT_EQ(mixer.played(), std::vector<std::string>{"click"});
    EXPECT_TRUE(mixer.isActive(2));
}

TEST_F(LibAudio, OnCompleteGetsTheNoticeOnTheEventLoop) {
    std::vector<libAudio::CompletionNotice> notices;
    PlayOptions options = on(4);
    options.onComplete = [&](const libAudio::CompletionNotice& n) { notices.push_back(n); };
    libAudio::playAudio(*rt, eat, options);
    // The clock moves 50 ms past the end of the sound, so the notice has been delivered when it is
    // checked.
    rt->advance(mixer.soundLengthMs + 50);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].completed);
    EXPECT_EQ(notices[0].channel, 4);
    EXPECT_EQ(notices[0].handle, eat);
    EXPECT_EQ(notices[0].name, "audio");

    // Cut off by a restart: the first play's notice says it did not complete.
    libAudio::playAudio(*rt, eat, options);
    // The click has no callback of its own, so the one further notice belongs to the eat sound it
    // cut off. The notice is looked for after a step of the event loop.
    libAudio::playAudio(*rt, click, on(4), true);
    rt->step();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_FALSE(notices[1].completed);
}

TEST_F(LibAudio, StopAudio) {
    libAudio::stopAudio(*rt, 1); // idle: nothing to do
    EXPECT_TRUE(mixer.calls.empty());

    libAudio::playAudio(*rt, click, on(1));
    libAudio::playAudio(*rt, eat, on(3));
    libAudio::stopAudio(*rt, 1);
    EXPECT_FALSE(mixer.isActive(1));
    EXPECT_TRUE(mixer.isActive(3));

    // Without a channel everything stops, through a single mixer call with channel 0.
    libAudio::stopAudio(*rt);
    EXPECT_FALSE(mixer.isActive(3));
    EXPECT_EQ(mixer.calls.back().op, "stop");
    EXPECT_EQ(mixer.calls.back().channel, 0);
}

// With either value absent the mixer is not called at all.
TEST_F(LibAudio, SetVolumeNeedsBothChannelAndVolume) {
    libAudio::setVolume(*rt, std::nullopt, 0.5);
    libAudio::setVolume(*rt, 2, std::nullopt);
    EXPECT_TRUE(mixer.calls.empty());
    libAudio::setVolume(*rt, 2, 0.5);
    EXPECT_EQ(volumesOn(2), std::vector<float>{0.5f});
}

// A fade of 0.3 s has 30 steps of 10 ms, and step k sets 0.7 x k / 30, so step 15 sets 0.35. The
// fade must not show up in global.timer.
TEST_F(LibAudio, FadeRaisesTheVolumeStepByStepAndSitsInNoRegistry) {
    int done = 0;
    auto fade = libAudio::increaseVolume(*rt, 1, 0.7, 0.3, [&] { done++; });
    EXPECT_EQ(global.timer.size(), 0u);
    // At 60 frames a second 17 frames are about 283 ms, short of the last step; the 18th reaches
    // 300 ms.
    rt->run(17);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(fade.isRunOut());
    rt->run(1);
    auto steps = volumesOn(1);
    ASSERT_EQ(steps.size(), 30u);
    for (int k = 1; k <= 30; ++k)
        EXPECT_FLOAT_EQ(steps[k - 1], 0.7f * k / 30) << "step " << k;
    EXPECT_FLOAT_EQ(mixer.volume(1), 0.7f);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(fade.isRunOut());
}

// 30 steps of 10 ms take 0.3 s whatever the frame rate, not 30 frames.
TEST(LibAudioFade, TakesItsDurationAtAnyFrameRate) {
    struct Case {
        int fps;
        int framesToEnd;
    };
    // 0.3 s is 9 frames at 30 a second and 18 at 60. The callback must still be silent one frame
    // earlier.
    for (const Case& c : {Case{30, 9}, Case{60, 18}}) {
        auto rt = harness::gameRuntime({.fps = c.fps});
        int done = 0;
        // The returned fade is dropped here, and it runs to its end all the same.
        libAudio::increaseVolume(*rt, 1, 1, 0.3, [&] { done++; });
        rt->run(c.framesToEnd - 1);
        EXPECT_EQ(done, 0) << c.fps;
        rt->run(1);
        EXPECT_EQ(done, 1) << c.fps;
        EXPECT_FLOAT_EQ(rt->mixer().volume(1), 1.f) << c.fps;
    }
}

// One step for each 10 ms: 1 s gives 100 and 0.05 s gives 5. A duration of zero or less still
// takes one step, which sets the full volume at once.
TEST_F(LibAudio, FadeLengthFollowsTheDuration) {
    struct Case {
        double duration;
        size_t steps;
    };
    for (const Case& c : {Case{1, 100}, Case{0.05, 5}, Case{0, 1}, Case{-2, 1}}) {
        mixer.calls.clear();
        libAudio::increaseVolume(*rt, 1, 1, c.duration);
        // 120 frames are 2 s, enough for the longest fade in the table.
        rt->run(120);
        EXPECT_EQ(volumesOn(1).size(), c.steps) << c.duration;
        EXPECT_FLOAT_EQ(mixer.volume(1), 1.f) << c.duration;
    }
}

TEST(LoadSound, SoundtracksStreamAndWinPhoneLoadsOgg) {
    auto res = fs::path(engine::makeTempDir("zandrix-res"));
    fs::create_directory(res / "audio");
    // click exists in both formats, so the path shows which one was chosen. The content is a mere
    // "x": these loads need the file to be there, not to hold real sound.
    for (const char* f : {"click.ogg", "soundtrack3.ogg", "click.mp3"})
        std::ofstream(res / "audio" / f) << "x";
    auto rt = engine::makeHeadless({.resourceDir = res.string()});
    auto device = rt->device();
    device.platformName = "WinPhone";
    rt->setDevice(device);
    // The device is set before this call, so the state is loaded with WinPhone as the platform.
    globalState::load(*rt);

    auto click = libAudio::loadSound(*rt, "click");
    auto music = libAudio::loadSound(*rt, "soundtrack3");
    ASSERT_TRUE(click && music);
    EXPECT_EQ(fs::path(click->path), res / "audio" / "click.ogg");
    EXPECT_FALSE(click->streamed);
    EXPECT_EQ(fs::path(music->path), res / "audio" / "soundtrack3.ogg");
    EXPECT_TRUE(music->streamed);

    testing::internal::CaptureStderr();
    EXPECT_EQ(libAudio::loadSound(*rt, "eat"), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("audio/eat.ogg"), std::string::npos) << err;
    // The state is global and outlives the test, so it is put back for the tests that follow.
    globalState::reset();
}

// A headless run plays sounds for ever; the stand-in mixer keeps only the latest calls.
TEST(RecordingMixerLog, KeepsTheLatestCallsOnly) {
    double clock = 0;
    engine::RecordingMixer mixer(clock);
    auto sound = mixer.load("audio/eat.mp3", false);
    // More than three times what the log keeps, so old entries have to be dropped many times over.
    const size_t total = engine::RecordingMixer::kKeptCalls * 3 + 5;
    for (size_t i = 0; i < total; ++i)
        mixer.setVolume(1, static_cast<float>(i % 100) / 100);
    mixer.play(sound, 2, 0, nullptr);
    EXPECT_EQ(mixer.calls.size(), engine::RecordingMixer::kKeptCalls);
    EXPECT_EQ(mixer.calls.back().op, "play");
    // The play is call number total, counted from 0, so the oldest call kept is number total -
    // kKeptCalls + 1. The volume encodes that number modulo 100, which proves that exactly the
    // latest calls survived, in order.
    EXPECT_FLOAT_EQ(mixer.calls.front().volume,
                    static_cast<float>((total - engine::RecordingMixer::kKeptCalls + 1) % 100) / 100);
    EXPECT_EQ(mixer.played(), (std::vector<std::string>{"eat"}));
}
