// Sound effects and music under the player's switches.
#include "Function.h"
#include "engine/sdl_audio_fixture.h"
#include "global.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using libAudio::CompletionNotice;
using libAudio::PlayOptions;

namespace {

// Each test gets its own runtime whose mixer logs every call, so a test checks both what was
// returned and what reached the mixer. Settings and the timer registry are reached through
// `global`, not through the fixture.
class GameAudio : public ::testing::Test {
  protected:
    // Must stay the first member: the mixer reference and both handles below are initialised from
    // it, in declaration order.
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    engine::RecordingMixer& mixer = harness::mixer(*rt);
    engine::SoundHandle click = mixer.load("audio/click.mp3", false);
    engine::SoundHandle track = mixer.load("audio/soundtrack2.mp3", true);

    void SetUp() override {
        rt->mixer().reserveChannels(20);
        // Tests read `calls` from index 0 or expect it to be empty, so anything logged during
        // setup has to go first.
        mixer.calls.clear();
    }
    static PlayOptions on(int channel, std::function<void(const CompletionNotice&)> done = {}) {
        return PlayOptions{.channel = channel, .onComplete = std::move(done)};
    }
    // Keeps call order, so the result can be read as the volume history of one channel.
    std::vector<float> volumesOn(int channel) const {
        std::vector<float> out;
        for (const auto& c : mixer.calls)
            if (c.op == "volume" && c.channel == channel) out.push_back(c.volume);
        return out;
    }
};

} // namespace

TEST_F(GameAudio, SoundPlaysAtTheSoundVolume) {
    global.setting.set("volumeSound", 0.4);
    EXPECT_EQ(Function::playSound(*rt, click, on(2), true), 2);
    EXPECT_EQ(mixer.played(), std::vector<std::string>{"click"});
    // Compares the whole list, so a second volume call on channel 2 would fail here even if it set
    // the same value.
    EXPECT_EQ(volumesOn(2), std::vector<float>{0.4f});
    EXPECT_FLOAT_EQ(mixer.volume(2), 0.4f);
}

TEST_F(GameAudio, AClickCutsOffAClickButTheMessageBoxClickWaits) {
    Function::playSound(*rt, click, on(2), true);
    EXPECT_EQ(Function::playSound(*rt, click, on(2), true), 2);
    EXPECT_EQ(mixer.played(), (std::vector<std::string>{"click", "click"}));

    mixer.calls.clear();
    // Clearing the log does not stop channel 2, which still holds the click from above. With the
    // last argument false the new click gives way instead of replacing it.
    EXPECT_EQ(Function::playSound(*rt, click, on(2), false), std::nullopt);
    EXPECT_TRUE(mixer.calls.empty()) << "nothing played and no volume set";
}

TEST_F(GameAudio, WithSoundOffTheNoticeComesHalfASecondLater) {
    global.setting.set("isSound", false);
    std::vector<CompletionNotice> notices;
    EXPECT_EQ(
        Function::playSound(*rt, click, on(2, [&](const CompletionNotice& n) { notices.push_back(n); })),
        std::nullopt);
    EXPECT_EQ(Function::playSound(*rt, click), std::nullopt); // no options: nothing to call
    EXPECT_TRUE(mixer.calls.empty());
    // Both calls registered a timer, including the one that has no callback to run.
    EXPECT_EQ(global.timer.size(), 2u);
    // 450 ms, then 550 ms in total: the two checks bracket the half-second delay.
    rt->advance(450);
    EXPECT_TRUE(notices.empty());
    rt->advance(100);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].completed);
    EXPECT_EQ(notices[0].channel, 2);
    EXPECT_EQ(notices[0].handle, click);
    EXPECT_EQ(notices[0].name, "audio");
    // The notice fires once; more time must not repeat it.
    rt->advance(1000);
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(mixer.calls.empty());
}

TEST_F(GameAudio, ClearingTheSharedTimersCancelsTheSoundOffNotice) {
    global.setting.set("isSound", false);
    int called = 0;
    // No channel is requested, so the notice must carry an empty one rather than a default number.
    PlayOptions anyChannel{.onComplete = [&](const CompletionNotice& n) {
        called++;
        EXPECT_EQ(n.channel, std::nullopt);
    }};
    Function::playSound(*rt, click, anyChannel);
    rt->advance(200);
    // The returned registry has to be assigned back. At 200 ms the notice is still pending, so
    // this is what keeps it from firing at 500 ms.
    global.timer = libFunction::removeArrayTimer(global.timer);
    rt->advance(1000);
    EXPECT_EQ(called, 0);

    Function::playSound(*rt, click, anyChannel); // and without the clearing it does come
    rt->advance(600);
    EXPECT_EQ(called, 1);
}

// A long game with sound off: the shared registry keeps only the notices still to come.
TEST_F(GameAudio, AThousandSoundsWithSoundOffLeaveOnlyPendingNoticesInTheRegistry) {
    global.setting.set("isSound", false);
    for (int i = 0; i < 1000; ++i) {
        Function::playSound(*rt, click);
        rt->run(3);
    }
    // 500 ms at 50 ms a sound: at most 11 notices are still waiting.
    EXPECT_LE(global.timer.size(), 11u);
    // About 500 / 50 = 10 notices should be pending, with one either way for timing at the edges.
    // The lower bound catches pruning that drops notices which have not fired yet.
    EXPECT_GE(global.timer.size(), 9u);
}

TEST_F(GameAudio, MusicStartsSilentAndFadesUpToTheMusicVolume) {
    EXPECT_EQ(Function::playMusic(*rt, track), 1);
    ASSERT_FALSE(mixer.calls.empty());
    EXPECT_EQ(mixer.calls[0].op, "play");
    EXPECT_EQ(mixer.calls[0].loops, -1);
    // Before any frame runs there is only the silent start; the fade itself is driven by timers.
    EXPECT_EQ(volumesOn(1), std::vector<float>{0.f});
    // More frames than the fade needs, so a fade that went on past its last step would show up in
    // the count below.
    rt->run(40);
    auto steps = volumesOn(1);
    // The initial zero plus 30 fade steps. It is an ASSERT because the loop indexes up to
    // `steps[30]`.
    ASSERT_EQ(steps.size(), 31u);
    // Starts at 1 because `steps[0]` is the silent start. The ramp is linear: step 15 gives 0.7 *
    // 15 / 30 = 0.35.
    for (int k = 1; k <= 30; ++k)
        EXPECT_FLOAT_EQ(steps[k], 0.7f * k / 30) << "step " << k;
    EXPECT_FLOAT_EQ(mixer.volume(1), 0.7f);
}

TEST_F(GameAudio, MusicRestartsByDefaultUnlessToldNot) {
    Function::playMusic(*rt, track);
    Function::playMusic(*rt, track);
    EXPECT_EQ(mixer.played().size(), 2u);
    mixer.calls.clear();
    // Fades from the two plays above may still be pending, so the check compares against this
    // count and not against zero.
    size_t timers = rt->timers().pending();
    EXPECT_EQ(Function::playMusic(*rt, track, std::nullopt, false), std::nullopt);
    EXPECT_TRUE(mixer.calls.empty());
    EXPECT_EQ(rt->timers().pending(), timers) << "no fade for what did not start";
}

TEST_F(GameAudio, MusicOffPlaysNothingAndStartsNoFade) {
    global.setting.set("isMusic", false);
    size_t timers = rt->timers().pending();
    EXPECT_EQ(Function::playMusic(*rt, track), std::nullopt);
    EXPECT_TRUE(mixer.calls.empty());
    EXPECT_EQ(rt->timers().pending(), timers);
}

TEST_F(GameAudio, AMissingSoundPlaysNothing) {
    // The fixture loads its files straight into the mixer, which does not make them findable by
    // name here.
    EXPECT_EQ(Function::sound("click"), nullptr); // nothing loaded in this runtime
    size_t timers = rt->timers().pending();
    // A null handle is accepted and yields no channel. Unlike the sound-off case, it must not
    // leave a timer behind either.
    EXPECT_EQ(Function::playSound(*rt, Function::sound("click"), on(2), true), std::nullopt);
    EXPECT_EQ(Function::playMusic(*rt, Function::sound("soundtrack1")), std::nullopt);
    EXPECT_TRUE(mixer.calls.empty());
    EXPECT_EQ(rt->timers().pending(), timers);
}

// With the real mixer the finished notice is raised on the audio thread; the game must see it
// only inside a frame, on the thread that runs the frames.
TEST(GameAudioSdl, OnCompleteRunsInsideAFrameOnTheEventThread) {
    // Built without the fixture, because the recording mixer is swapped for the SDL one before
    // anything is loaded.
    auto rt = harness::gameRuntime();
    if (!sdlaudio::useSdlMixer(*rt)) GTEST_SKIP() << "SDL cannot open its dummy audio driver";
    auto dir = std::filesystem::path(engine::makeTempDir("zandrix-wav"));
    sdlaudio::writeWav((dir / "blip.wav").string(), 60);
    auto blip = rt->mixer().load((dir / "blip.wav").string(), false);
    ASSERT_TRUE(blip);

    // True only around the `step()` call below, which lets the callback tell whether it runs
    // inside a frame.
    bool stepping = false;
    int calls = 0;
    std::thread::id caller;
    PlayOptions options{.channel = 3, .onComplete = [&](const CompletionNotice& n) {
                            calls++;
                            caller = std::this_thread::get_id();
                            EXPECT_TRUE(stepping) << "called outside a frame";
                            EXPECT_TRUE(n.completed);
                            EXPECT_EQ(n.channel, 3);
                        }};
    ASSERT_EQ(Function::playSound(*rt, blip, options, true), 3);
    // Wait until the audio thread has played it out; no frame runs meanwhile, so nobody may be called.
    for (int i = 0; i < 250 && rt->mixer().isActive(3); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(rt->mixer().isActive(3));
    // Playback is over but the notice must still be queued, since no frame has run.
    EXPECT_EQ(calls, 0);
    stepping = true;
    // A single frame has to be enough to deliver the notice.
    rt->step();
    stepping = false;
    EXPECT_EQ(calls, 1);
    // A default `thread::id` matches no running thread, so this also fails if the callback never
    // ran.
    EXPECT_EQ(caller, std::this_thread::get_id());
}
