// Recorded games played back through the play scene: real games verify exactly, however play was
// reached, and every kind of tampering is refused with its reason.
#include "GameReplay.h"

#include "global.h"
#include "menu.h"
#include "playgame.h"
#include "support/bot.h"
#include "support/harness.h"

#include <InputRecording.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The score, count and frames here come from the live game, not from the file it wrote, so a test
// can hold the verifier's outcome against something independent of the header.
struct Played {
    std::string file; // last_game.replay as the game wrote it
    long long score = 0, cleared = 0;
    // Counted from the step at which the bot took over, so input given before that, such as a tap
    // on a card, is not in it.
    int64_t frames = 0;
};

// Gives null while another scene is showing, which lets a test use it both as a condition to wait
// on and as the way to reach the game.
playgame::Scene* playScene(engine::Runtime& rt) {
    return dynamic_cast<playgame::Scene*>(rt.scenes().current());
}

// Plays the play scene that is showing to its end with the bot, and takes the file it wrote.
Played playShownGame(engine::Runtime& rt, uint32_t botSeed, int greedyColumns, int pauseOneIn) {
    // An ASSERT cannot be used in a function that returns a value, so a wrong scene is recorded as
    // a failure here and an empty Played goes back to the caller.
    auto* scene = playScene(rt);
    EXPECT_NE(scene, nullptr);
    if (!scene) return {};
    auto g = scene->groupGame;
    int64_t start = rt.frameNumber();
    bot::Options bo;
    bo.seed = botSeed;
    bo.greedyColumns = greedyColumns;
    bo.pauseOneIn = pauseOneIn;
    bo.resumeWithKey = true;
    bot::Player player(rt, g, bo);
    EXPECT_TRUE(player.playToEnd());
    Played p;
    // If the game wrote no file the text is empty, and reading it then fails with the missing
    // header as its reason.
    p.file = rt.files().readDocument(gameReplay::kFileName).value_or("");
    p.score = global.TotalScores;
    p.cleared = g->clearedCount;
    p.frames = rt.frameNumber() - start;
    return p;
}

// gameSeed fixes the random numbers of the runtime and botSeed those of the bot, so a pair of
// seeds names one game. The runtime ends with this call; what the tests need is copied into Played
// first.
Played playFromScene(uint32_t gameSeed, uint32_t botSeed, int greedyColumns = 8, int pauseOneIn = 0) {
    harness::Options o;
    o.seed = gameSeed;
    auto rt = harness::gameRuntime(o);
    rt->scenes().go("scripts/playgame");
    // One step lets the requested scene become the current one before playShownGame looks for it.
    rt->run(1);
    return playShownGame(*rt, botSeed, greedyColumns, pauseOneIn);
}

// Reading and replaying can both refuse a file. A reading error is put into an Outcome too, so
// callers check one ok and one error whichever stage stopped it.
gameReplay::Outcome verifyText(const std::string& text) {
    auto read = gameReplay::read(text);
    if (!read.replay) return {false, read.error};
    return gameReplay::verify(*read.replay, harness::resourceDir());
}

// A final newline makes no extra empty line: "a\nb\n" gives two entries. A last line without its
// newline comes out looking whole, so a cut-off file has to be tested on the raw text instead.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Ends the last line with a newline as well, so text built here is not refused as cut off.
std::string join(const std::vector<std::string>& ls) {
    std::string out;
    for (const auto& l : ls)
        out += l + "\n";
    return out;
}

// Parses and rewrites the first line alone; the records keep their exact text. The text must have
// a first line that is JSON, since that line is parsed unconditionally.
std::string withHeader(const std::string& text, const std::function<void(nlohmann::json&)>& change) {
    auto ls = lines(text);
    auto h = nlohmann::json::parse(ls[0]);
    change(h);
    ls[0] = h.dump();
    return join(ls);
}

TEST(GameReplay, TwentyBotGamesVerifyExactly) {
    // Seed 7, for example, plays game seed 55433 with 4 + 7 % 5 = 6 greedy columns and no pauses.
    // The columns run from 4 to 8, and the six seeds divisible by 3 pause.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        // Some with the pause dialog opened and closed by touches, as a player does.
        Played p = playFromScene(seed * 7919, seed, 4 + static_cast<int>(seed % 5), seed % 3 == 0 ? 300 : 0);
        // Checked apart from the verdict, so that a recording never written is not mistaken for
        // one refused.
        ASSERT_FALSE(p.file.empty()) << "seed " << seed;
        auto out = verifyText(p.file);
        ASSERT_TRUE(out.ok) << "seed " << seed << ": " << out.error;
        EXPECT_EQ(out.score, p.score) << "seed " << seed;
        EXPECT_EQ(out.cleared, p.cleared) << "seed " << seed;
        // The bot saw the dialog one step after the end.
        EXPECT_LE(out.frames, p.frames) << "seed " << seed;
        // A count of zero would pass the upper bound above without a single frame having been
        // replayed.
        EXPECT_GT(out.frames, 0) << "seed " << seed;
    }
}

// Both ways use one seed but bring play up at different frames and after different scenes. The
// recording must carry its own start frame and random state for the replay to match.
TEST(GameReplay, GamesBegunAfterOtherScenesVerify) {
    struct Case {
        const char* name;
        std::function<void(engine::Runtime&)> reachPlay;
    };
    const std::vector<Case> cases{
        {"menu and leaderboard, then the play button",
         [](engine::Runtime& rt) {
             rt.scenes().go("scripts/menu");
             rt.run(200);
             rt.scenes().go("scripts/leaderboard");
             rt.run(150);
             rt.scenes().go("scripts/menu");
             rt.run(97);
             // An ASSERT inside this lambda leaves the lambda alone. The test goes on, and the
             // check for the play scene after the wait is what stops it.
             auto* menu = dynamic_cast<menu::Scene*>(rt.scenes().current());
             ASSERT_NE(menu, nullptr);
             // Tapping the button goes the way a player does, with the touch landing just before
             // play begins.
             harness::tapCentre(rt, *menu->btnPlay);
         }},
        {"the reload scene, which goes on by a timer",
         [](engine::Runtime& rt) {
             // Moves the frame count on first, so that the game does not start at the runtime's
             // first frames.
             rt.run(33);
             rt.scenes().go("scripts/reload");
         }},
    };
    for (const auto& c : cases) {
        harness::Options o;
        o.seed = 4242;
        auto rt = harness::gameRuntime(o);
        c.reachPlay(*rt);
        // Waits at most 60 steps, and stops at the first one that shows the play scene so the bot
        // takes over as early as it can.
        for (int i = 0; i < 60 && !playScene(*rt); ++i)
            rt->step();
        ASSERT_NE(playScene(*rt), nullptr) << c.name;
        Played p = playShownGame(*rt, 3, 6, 0);
        auto out = verifyText(p.file);
        ASSERT_TRUE(out.ok) << c.name << ": " << out.error;
        EXPECT_EQ(out.score, p.score) << c.name;
        EXPECT_EQ(out.cleared, p.cleared) << c.name;
    }
}

// The verifier is given the file and the assets but is not told that this was a first run, so the
// recording itself must account for the card.
TEST(GameReplay, FirstGameUnderTheControlsCardVerifies) {
    harness::Options o;
    o.seed = 99;
    o.firstRun = true;
    auto rt = harness::gameRuntime(o);
    rt->scenes().go("scripts/playgame");
    rt->run(45);
    auto* scene = playScene(*rt);
    // The scene pointer is tested first, so a missing scene fails the check instead of being
    // followed.
    ASSERT_TRUE(scene && scene->boxHint->isVisible);
    // This tap comes before the bot's frame count begins, so the frames of the two sides are not
    // compared in this test.
    rt->tapAt(384, 700);
    Played p = playShownGame(*rt, 5, 6, 0);
    auto out = verifyText(p.file);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.score, p.score);
}

// The fixture was recorded by the bot at the version below and plays to this score, with the
// pictures and fonts of this digest. When a change to the game moves the score, or changes those
// assets, raise kRulesVersion, set kRulesAssets and record the fixture again.
constexpr int kPinnedRulesVersion = 1;
constexpr long long kPinnedScore = 73;
constexpr long long kPinnedCleared = 35;
// Held against both the constant built into the game and a digest worked out from the files on
// disk, so neither can change alone unnoticed.
constexpr const char* kPinnedAssets = "470ce66fe8aeec2b";

TEST(GameReplay, RulesVersionMovesWithTheScoreOfAFixedRecording) {
    std::ifstream in(std::string(ZANDRIX_TEST_FIXTURES) + "/pinned.replay", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // A fixture that cannot be opened reads as empty text, and is caught here.
    ASSERT_FALSE(text.empty());
    // These two are ASSERTs so that a raised version or a new asset constant stops the test before
    // an outdated recording is judged by its score.
    ASSERT_EQ(gameReplay::kRulesVersion, kPinnedRulesVersion)
        << "the rules version was raised: record the fixture again and pin it at the new version";
    ASSERT_EQ(std::string(gameReplay::kRulesAssets), kPinnedAssets)
        << "the assets of the rules changed: raise kRulesVersion with them";
    // An EXPECT, so the replay below still runs and shows whether the score moved along with the
    // assets.
    EXPECT_EQ(gameReplay::assetDigest(harness::resourceDir()).digest, kPinnedAssets)
        << "the pictures or fonts play is laid out from changed: raise kRulesVersion and set kRulesAssets";
    // Replayed whatever the header claims, so that only the rules decide the score.
    auto read = gameReplay::read(text);
    ASSERT_TRUE(read.replay) << read.error;
    auto out = gameReplay::verify(*read.replay, harness::resourceDir());
    // Score and count are looked at before ok, so a change in the rules is reported with the new
    // value and what to do about it.
    EXPECT_EQ(out.score, kPinnedScore) << "the rules give another score: raise kRulesVersion";
    EXPECT_EQ(out.cleared, kPinnedCleared) << "the rules give another count: raise kRulesVersion";
    EXPECT_TRUE(out.ok) << out.error;
}

TEST(GameReplay, TamperedRecordingsAreRefusedWithTheirReason) {
    Played p = playFromScene(777, 11, 6, 0);
    // The untouched file must verify first, or the refusals below would prove nothing about the
    // tampering.
    ASSERT_TRUE(verifyText(p.file).ok);
    auto ls = lines(p.file);
    ASSERT_GT(ls.size(), 10u);
    // Not every record changes the game when it moves (a slide a frame later lands alike); a
    // finger lifted late in the game that does (a drop, a cycle) is sought from the end.
    auto shifted = [&](size_t i) {
        // Works on a copy, because ls is the base for the later cases too.
        auto copy = ls;
        auto j = nlohmann::json::parse(copy[i]);
        j["frame"] = j["frame"].get<int64_t>() + 1;
        copy[i] = j.dump();
        return join(copy);
    };
    size_t drop = 0;
    // Each trial is a whole replay, so the phase is compared first and other records are passed
    // over cheaply. The search ends at the last lifted finger whose move by one frame gets the
    // file refused.
    for (size_t i = ls.size() - 1; i > 0 && drop == 0; --i)
        if (nlohmann::json::parse(ls[i]).value("phase", "") == "ended" && !verifyText(shifted(i)).ok)
            drop = i;
    // Fails when nothing was found, and also when the record is early: with 40 lines it must be at
    // index 21 or later.
    ASSERT_GT(drop, ls.size() / 2);
    std::string moved = shifted(drop);
    auto dropped = ls;
    // The header still counts the erased record. One case below leaves it so, and another lowers
    // the count so that the replay itself has to notice the loss.
    dropped.erase(dropped.begin() + static_cast<long>(drop));

    struct Case {
        const char* name;
        std::string text;
        // Looked for anywhere in the error, so a case may give just the part that does not depend
        // on frames or scores.
        const char* reason;
    };
    // Some cases sit right on a limit: 4294967296 is 2^32, one more than a 32-bit word holds, and
    // 6 * 3600 * 60 + 1 is 1296001 frames, one past six hours at 60 frames a second.
    const std::vector<Case> cases{
        {"score + 1",
         withHeader(p.file, [](nlohmann::json& h) { h["score"] = h["score"].get<long long>() + 1; }),
         "does not end where the header says: score"},
        {"cleared + 1",
         withHeader(p.file, [](nlohmann::json& h) { h["cleared"] = h["cleared"].get<long long>() + 1; }),
         "does not end where the header says: score"},
        {"end frame + 1",
         withHeader(p.file, [](nlohmann::json& h) { h["endFrame"] = h["endFrame"].get<int64_t>() + 1; }),
         "does not end where the header says: it ends at frame"},
        {"end frame - 1, the last records cut",
         [&] {
             // Header and records are made to agree on the earlier end, so reading finds nothing
             // amiss and the replay must discover that the game is not over at that frame.
             auto h = nlohmann::json::parse(ls[0]);
             int64_t end = h["endFrame"].get<int64_t>() - 1;
             std::vector<std::string> kept{ls[0]};
             for (size_t i = 1; i < ls.size(); ++i)
                 if (nlohmann::json::parse(ls[i])["frame"].get<int64_t>() <= end) kept.push_back(ls[i]);
             h["endFrame"] = end;
             // kept holds the header as well, which is not a record.
             h["records"] = kept.size() - 1;
             kept[0] = h.dump();
             return join(kept);
         }(),
         "does not end where the header says: still playing"},
        {"a record one frame later", moved, "does not end where the header says"},
        {"a record dropped", join(dropped), "fewer records than the header counts"},
        {"a record dropped and counted",
         withHeader(join(dropped), [](nlohmann::json& h) { h["records"] = h["records"].get<size_t>() - 1; }),
         "does not end where the header says"},
        {"start one frame later",
         withHeader(p.file, [](nlohmann::json& h) { h["startFrame"] = h["startFrame"].get<int64_t>() + 1; }),
         "does not end where the header says"},
        {"another random state",
         withHeader(p.file,
                    [](nlohmann::json& h) {
                        // A state taken from a real generator is well formed, so it passes reading
                        // and is refused for the different game it leads to.
                        engine::Random r;
                        r.setBase(1);
                        h["random"] = r.state();
                    }),
         "does not end where the header says"},
        {"another rules version", withHeader(p.file, [](nlohmann::json& h) { h["rules"] = 0; }),
         "unknown rules version 0"},
        {"stopped at its bound", withHeader(p.file, [](nlohmann::json& h) { h["complete"] = false; }),
         "unverifiable"},
        {"a state word out of range",
         withHeader(p.file,
                    [](nlohmann::json& h) { h["random"] = "0 4294967296" + std::string(624 * 2, ' '); }),
         "damaged: the random state"},
        {"longer than any game",
         withHeader(
             p.file,
             [](nlohmann::json& h) { h["endFrame"] = h["startFrame"].get<int64_t>() + 6 * 3600 * 60 + 1; }),
         "longer than 6 hours"},
        {"garbage", "\x1f\x8b garbage\n{{{\n", "damaged: the first line is not a header"},
        {"no header line", "", "damaged: no header line"},
        {"a line that is no record", p.file + "[1,2]\n", "damaged: line"},
        {"a line cut off", p.file.substr(0, p.file.size() - 3), "the last line is cut off"},
    };
    for (const auto& c : cases) {
        auto out = verifyText(c.text);
        EXPECT_FALSE(out.ok) << c.name;
        EXPECT_NE(out.error.find(c.reason), std::string::npos) << c.name << ": " << out.error;
    }
}

TEST(GameReplay, ARecordingThatNeverEndsStopsAtItsHeadersEnd) {
    Played p = playFromScene(31, 2, 6, 0);
    // Every record after the first few gone: the well fills on its own and the game ends early,
    // so keep the game alive by ending it a minute before any column could land...
    auto ls = lines(p.file);
    auto h = nlohmann::json::parse(ls[0]);
    // Frames in the records and the header share one numbering, so new ones are placed relative to
    // the start frame.
    int64_t start = h["startFrame"].get<int64_t>();
    // Paused at once, the game never ends; the header's end is ten minutes on.
    std::vector<std::string> paused{ls[0]};
    // Written by the engine's own recordLine, so the line has the form of a recorded one.
    engine::InputRecord key;
    key.type = engine::RecordType::Key;
    key.key = "p";
    key.frame = start + 2;
    paused.push_back(engine::recordLine(key));
    // Must match the single key record, or the file would be refused for its count before the end
    // frame mattered.
    h["records"] = 1;
    // 36000 frames, ten minutes at 60 a second, which stays below the six-hour limit.
    h["endFrame"] = start + 10 * 60 * 60;
    paused[0] = h.dump();
    auto out = verifyText(join(paused));
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("still playing at frame " + std::to_string(start + 10 * 60 * 60)),
              std::string::npos)
        << out.error;
    // The error names the frame in the recording's numbering, while this count starts from zero at
    // the start frame.
    EXPECT_EQ(out.frames, 10 * 60 * 60);
}

TEST(GameReplay, RandomStateRoundTripsAndRefusesWhatItCannotWrite) {
    // Given a base, a seed and one draw, so the state is saved in mid-sequence and not fresh.
    engine::Random a;
    a.setBase(17);
    a.seed(5);
    a.range(1, 100);
    engine::Random b;
    // b is never seeded, so whatever it draws below comes from the text of a's state.
    ASSERT_TRUE(b.setState(a.state()));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.range(0, 1 << 30), b.range(0, 1 << 30));
    std::string good = a.state();
    // In order: nothing, a field too many, the last field missing, a letter after the last field,
    // the last field replaced by 625, and a minus sign in front.
    for (const std::string& bad : {std::string(""), good + " 1", good.substr(0, good.rfind(' ')), good + "x",
                                   good.substr(0, good.rfind(' ')) + " 625", "-" + good})
        EXPECT_FALSE(b.setState(bad)) << bad.substr(0, 40);
}

TEST(GameReplay, TheVerifierCommandPrintsTheScoreOrWhyOrThatItCannotVerifyHere) {
    Played p = playFromScene(5150, 4, 6, 0);
    auto dir = engine::makeTempDir("verify-cli");
    // The unnamed stream closes at the end of its statement, so the file is complete by the time
    // its path is returned.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
        return dir + "/" + name;
    };
    namespace fs = std::filesystem;
    // An installation without its assets, and one whose pause button is a pixel wider.
    std::string bare = engine::makeTempDir("verify-bare"), other = engine::makeTempDir("verify-other");
    for (const char* sub : {"images", "bitfont"})
        fs::copy(std::string(ZANDRIX_RES_DIR) + "/" + sub, other + "/" + sub, fs::copy_options::recursive);
    {
        // Opening for both reading and writing keeps the existing bytes; writing alone would empty
        // the file. The enclosing block closes the stream before the verifier reads the picture.
        std::fstream png(other + "/images/btn_pause.png", std::ios::binary | std::ios::in | std::ios::out);
        // A PNG has 8 bytes of signature, then 4 of length and 4 of chunk type, so the big-endian
        // width fills bytes 16 to 19.
        png.seekp(19); // the low byte of its width, 96
        png.put(97);
        ASSERT_TRUE(png.good());
    }
    struct Case {
        std::string resources;
        std::string file;
        // 0 for a verified game, 1 for a refused file, 2 when the installation's own assets rule
        // out a verdict.
        int status;
        std::string output;
    };
    const std::string good = write("good.replay", p.file);
    // Entries are built in order, so garbage.replay is on disk for the last case, which names it
    // by path. missing.replay is deliberately never written.
    const std::vector<Case> cases{
        {ZANDRIX_RES_DIR, good, 0,
         "score " + std::to_string(p.score) + " cleared " + std::to_string(p.cleared) + " frames "},
        {ZANDRIX_RES_DIR, write("garbage.replay", "not a recording\n"), 1,
         "damaged: the first line is not a header"},
        {ZANDRIX_RES_DIR, dir + "/missing.replay", 1, "refused: "},
        {bare, good, 2, "cannot verify here: images/board_in.png is missing from " + bare},
        {other, good, 2,
         "cannot verify here: the pictures and fonts in " + other + " are not those of rules"},
        // No verdict on any file there, a bad one neither.
        {bare, dir + "/garbage.replay", 2, "cannot verify here: "},
    };
    for (const auto& c : cases) {
        // The variable is set for this one command. Errors are joined to standard output because
        // popen reads nothing else.
        std::string command =
            "ZANDRIX_RES_DIR=" + c.resources + " " + ZANDRIX_VERIFY + " " + c.file + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        // Waits for the command to finish and gives a wait status, from which WEXITSTATUS takes
        // the exit code.
        int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.resources << " " << c.file << ": " << output;
        // The output must begin with the expected text; what follows it, such as the number of
        // frames, is left open.
        EXPECT_EQ(output.rfind(c.output, 0), 0u) << c.resources << " " << c.file << ": " << output;
    }
    auto out = verifyText(p.file);
    EXPECT_TRUE(out.ok && !out.cannotVerify) << out.error;
    auto read = gameReplay::read(p.file);
    ASSERT_TRUE(read.replay);
    // The same recording that passes with the real assets is neither accepted nor called bad with
    // the altered ones: cannotVerify tells this apart from a refusal.
    auto elsewhere = gameReplay::verify(*read.replay, other);
    EXPECT_TRUE(!elsewhere.ok && elsewhere.cannotVerify) << elsewhere.error;
}

} // namespace
