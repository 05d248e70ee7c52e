// A recorded session replays frame for frame.
#include <Files.h>
#include <Headless.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;

namespace {

// A tiny "game": a square follows the finger, keys count, and the random generator draws each frame.
struct Trace {
    // One entry for each event, starting with the frame it arrived on, such as "2 began 10,20" or
    // "4 key space down". Comparing entries therefore compares timing as well as content.
    std::vector<std::string> lines;
};

// Hooks the trace up to a runtime. The handlers keep references to both arguments, so both must
// still exist whenever a frame delivers an event. It has to be called before the first run, or
// early events go unlogged.
void play(Runtime& rt, Trace& trace) {
    auto r = rt.sceneLayer().add(make<Rect>(2000, 2000));
    r->touch = [&rt, &trace](TouchEvent& e) {
        // Coordinates are cut to whole numbers, so a difference of a fraction does not show in the
        // trace.
        trace.lines.push_back(std::to_string(rt.frameNumber()) + " " + phaseName(e.phase) + " " +
                              std::to_string(static_cast<int>(e.x)) + "," +
                              std::to_string(static_cast<int>(e.y)));
        return true;
    };
    rt.addKeyListener([&rt, &trace](const KeyEvent& k) {
        trace.lines.push_back(std::to_string(rt.frameNumber()) + " key " + k.keyName + " " +
                              keyPhaseName(k.phase));
        return true;
    });
}

// Runs the frames without a window or drawing, and keeps the documents in the test's own temporary
// folder.
RuntimeOptions logicOnly(const std::string& dir) {
    RuntimeOptions o;
    o.headless = true;
    o.render = false;
    o.documentsDir = dir;
    return o;
}

} // namespace

TEST(Replay, RecordedSessionReproducesEveryEventOnItsFrame) {
    std::string dir = makeTempDir("replay");
    std::string file = dir + "/session.jsonl";
    Trace recorded, replayed;
    {
        // The recording runtime lives only in this block, so it is destroyed before the second
        // runtime opens the same file.
        RuntimeOptions o = logicOnly(dir);
        o.recordPath = file;
        Runtime rt(o);
        play(rt, recorded);
        rt.run(3);
        rt.injectTouch(Phase::Began, 100, 200);
        rt.run(2);
        rt.injectTouch(Phase::Moved, 160, 240);
        // The move and the key are injected with no frame between them, so the replay must also
        // keep the order of two events that share a frame.
        rt.injectKey("left");
        rt.run(4);
        rt.injectTouch(Phase::Ended, 170, 250);
        rt.run(1);
    }
    {
        RuntimeOptions o = logicOnly(dir);
        o.replayPath = file;
        Runtime rt(o);
        play(rt, replayed);
        // The recording took 3 + 2 + 4 + 1 = 10 frames. The two extra ones leave room for an event
        // that comes late or twice to show up.
        rt.run(12);
    }
    // Checked first, because two empty traces would also be equal. The four are began, moved, the
    // left key and ended.
    ASSERT_EQ(recorded.lines.size(), 4u);
    EXPECT_EQ(recorded.lines, replayed.lines);
}

TEST(Replay, HandWrittenFileWithCommentsAndBadLinesStillPlays) {
    std::string dir = makeTempDir("replay");
    std::string file = dir + "/hand.jsonl";
    ASSERT_TRUE(Files::writeFileAtomic(
        file, "# a bug report\n"
              "{\"frame\": 2, \"type\": \"touch\", \"phase\": \"began\", \"id\": 1, \"x\": 10, \"y\": 20}\n"
              "not json at all\n"
              "{\"frame\": 4, \"type\": \"key\", \"key\": \"space\"}\n"));
    RuntimeOptions o = logicOnly(dir);
    o.replayPath = file;
    Runtime rt(o);
    Trace t;
    play(rt, t);
    rt.run(5);
    // The line that is not JSON is passed over without stopping the later ones, and a key line
    // that names no phase counts as a press.
    EXPECT_EQ(t.lines, (std::vector<std::string>{"2 began 10,20", "4 key space down"}));
}

// A line whose members have the wrong type is skipped with its line number; the run goes on.
TEST(Replay, LinesWithMembersOfTheWrongTypeAreSkippedByLineNumber) {
    // The good line plays on frame 2, while nearly all the bad ones ask for frame 1, so a bad line
    // that was let through would appear ahead of it in the trace. The bad ids include 4294967296,
    // which is 2^32 and one more than 32 bits can hold.
    const std::string good = R"({"frame": 2, "type": "touch", "phase": "began", "id": 1, "x": 10, "y": 20})";
    for (const std::string bad :
         {R"({"frame": 1, "type": "touch", "phase": "began", "id": "one", "x": 1, "y": 1})",
          R"({"frame": 1, "type": "touch", "phase": "began", "id": 1, "x": "384", "y": 1})",
          R"({"frame": 1, "type": "touch", "phase": "began", "id": 1, "x": null, "y": 1})",
          R"({"frame": 1, "type": "touch", "phase": "began", "id": 1, "x": 1, "y": [1]})",
          R"({"frame": 1, "type": 7, "phase": "began", "x": 1, "y": 1})",
          R"({"frame": 1, "type": "touch", "phase": 3, "x": 1, "y": 1})",
          R"({"frame": 1, "type": "touch", "phase": "began", "id": 1e20, "x": 1, "y": 1})",
          R"({"frame": 1, "type": "touch", "phase": "began", "id": 4294967296, "x": 1, "y": 1})",
          R"({"frame": 1, "type": "touch", "phase": "began", "id": 1, "x": 1e300, "y": 1})",
          R"({"frame": 1, "type": "key", "key": false})",
          R"({"frame": 1, "type": "key", "key": "a", "phase": {}})",
          R"({"frame": 1, "type": "system", "event": 2})", R"({"frame": 1, "type": "wheel", "dy": "up"})",
          R"({"frame": 1.5, "type": "key", "key": "a"})", R"({"frame": 18446744073709551615, "type": "key"})",
          R"({"frame": "1", "type": "key", "key": "a"})", R"([1, 2])"}) {
        std::string dir = makeTempDir("replay");
        std::string file = dir + "/typed.jsonl";
        ASSERT_TRUE(Files::writeFileAtomic(file, "# first\n" + bad + "\n" + good + "\n"));
        RuntimeOptions o = logicOnly(dir);
        o.replayPath = file;
        // The file is read while the runtime is being constructed, so the capture has to surround
        // the constructor rather than the frames.
        testing::internal::CaptureStderr();
        Runtime rt(o);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(rt.replayFailed()) << bad;
        EXPECT_NE(err.find("typed.jsonl:2: not a replay line"), std::string::npos) << bad << "\n" << err;
        Trace t;
        play(rt, t);
        rt.run(4);
        EXPECT_EQ(t.lines, (std::vector<std::string>{"2 began 10,20"})) << bad;
    }
}

TEST(Replay, AFileWithNoUsableLineFails) {
    std::string dir = makeTempDir("replay");
    // An empty file, one with only a comment and a blank line, and one whose single line has a
    // text for its frame: each leaves nothing to play.
    for (const std::string text : {"", "# just a comment\n\n", "{\"frame\": \"x\"}\n"}) {
        ASSERT_TRUE(Files::writeFileAtomic(dir + "/r.jsonl", text));
        RuntimeOptions o = logicOnly(dir);
        o.replayPath = dir + "/r.jsonl";
        testing::internal::CaptureStderr();
        Runtime rt(o);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rt.replayFailed()) << text;
    }
}
