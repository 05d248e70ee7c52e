// A recorded session replays frame for frame.
#include <Files.h>
#include <Headless.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;

namespace {

// A tiny "game": a square follows the finger, keys count, and the random generator draws each frame.
struct Trace {
    std::vector<std::string> lines;
};

void play(Runtime& rt, Trace& trace) {
    auto r = rt.sceneLayer().add(make<Rect>(2000, 2000));
    r->touch = [&rt, &trace](TouchEvent& e) {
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
        RuntimeOptions o = logicOnly(dir);
        o.recordPath = file;
        Runtime rt(o);
        play(rt, recorded);
        rt.run(3);
        rt.injectTouch(Phase::Began, 100, 200);
        rt.run(2);
        rt.injectTouch(Phase::Moved, 160, 240);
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
        rt.run(12);
    }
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
    EXPECT_EQ(t.lines, (std::vector<std::string>{"2 began 10,20", "4 key space down"}));
}
