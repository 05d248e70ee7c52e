// The recorded sessions of scripts/replays, each played by the game binary, headless, to its end,
// and judged by what the game leaves in its data directory, what the score server holds after it,
// and, where nothing else tells, the colour of a few pixels of the last frame. They fail when a
// replay stops pressing what it means to press, as when a layout change moves a button under it.
#include "support/score_server.h"

#include <Files.h>
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFps = 60;
// The menu, left alone, starts a game by itself after 19.6 s.
constexpr int kMenuIdleFrames = 1176;
// The content area's shape at half its size: cheaper to draw, and a picture's point is found
// from content units by halving them.
const char* const kContentWindow = "384x640";
constexpr int kContentWidth = 768, kContentHeight = 1280;

fs::path replay(const std::string& name) {
    return fs::path(ZANDRIX_REPLAYS) / (name + ".jsonl");
}

// The game binary where it finds the test's pictures and fonts: they are not beside it in a build
// that borrows another build's assets, so a link to it sits in bin/ beside share/zandrix.
class GameInstall {
  public:
    GameInstall() {
        fs::create_directories(dir_.path() / "bin");
        fs::create_directories(dir_.path() / "share");
        fs::create_directory_symlink(ZANDRIX_RES_DIR, dir_.path() / "share" / "zandrix");
        std::error_code ec;
        fs::create_hard_link(ZANDRIX_GAME, binary(), ec);
        if (ec) fs::copy_file(ZANDRIX_GAME, binary());
    }
    fs::path binary() const { return dir_.path() / "bin" / "zandrix"; }
    const fs::path& dir() const { return dir_.path(); }

  private:
    support::TempDir dir_{"zandrix-replay"};
};

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// Runs the program with these arguments, its output into `log`; a run that hangs is killed.
ProgramRun runProgram(const std::vector<std::string>& words, const fs::path& log) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (auto& w : copy)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ProgramRun r;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.output = engine::Files::readFile(log.string()).value_or("");
    return r;
}

struct Session {
    fs::path replay{};
    int frames = 0;
    std::string config{};  // a --config file, or none
    std::string drawn{};   // the window size to draw at, with a screenshot of the end; or none
    std::string scene{};   // where it starts, when not at the consent screen
    bool hintSeen = false; // the controls card seen already
};

// One headless run in a fresh data directory; answers that directory.
fs::path play(const GameInstall& game, const Session& s, const std::string& name) {
    const fs::path dir = game.dir() / name;
    fs::create_directories(dir / "data");
    if (s.hintSeen)
        engine::Files::writeFileAtomic((dir / "data" / "setting.sys").string(), R"({"isHintSeen": true})");
    std::vector<std::string> args = {game.binary().string(),
                                     "--headless",
                                     "--no-audio",
                                     "--replay",
                                     s.replay.string(),
                                     "--frames",
                                     std::to_string(s.frames),
                                     "--data-dir",
                                     (dir / "data").string()};
    if (!s.drawn.empty())
        args.insert(args.end(), {"--window", s.drawn, "--screenshot", (dir / "shot.png").string()});
    else
        args.push_back("--no-render");
    if (!s.config.empty()) args.insert(args.end(), {"--config", s.config});
    if (!s.scene.empty()) args.insert(args.end(), {"--scene", s.scene});
    const ProgramRun r = runProgram(args, dir / "game.log");
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.output;
    return dir / "data";
}

nlohmann::json readJson(const fs::path& file) {
    auto text = engine::Files::readFile(file.string());
    if (!text) return nullptr;
    return nlohmann::json::parse(*text, nullptr, false);
}

// The header line of the game record the last ended game left.
nlohmann::json lastGame(const fs::path& data) {
    auto text = engine::Files::readFile((data / "last_game.replay").string()).value_or("");
    return nlohmann::json::parse(text.substr(0, text.find('\n')), nullptr, false);
}

std::int64_t highScore(const fs::path& data) {
    auto j = readJson(data / "data_game.sys");
    return j.is_object() && j.contains("HighScore") ? j["HighScore"].get<std::int64_t>() : -1;
}

struct Rgb {
    int r = -1, g = -1, b = -1;
    int brightness() const { return r + g + b; }
};

class Picture {
  public:
    explicit Picture(const fs::path& png) {
        if (SDL_Surface* s = IMG_Load(png.c_str())) {
            surface_ = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
            SDL_FreeSurface(s);
        }
    }
    ~Picture() { SDL_FreeSurface(surface_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool loaded() const { return surface_ != nullptr; }
    // At a point given in content units.
    Rgb at(int x, int y) const {
        if (!surface_) return {};
        x = x * surface_->w / kContentWidth;
        y = y * surface_->h / kContentHeight;
        if (x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return {};
        const auto* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
        return {p[0], p[1], p[2]};
    }
    // How many points of the rectangle (in content units) are more than barely lit.
    int brightPixels(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += at(x, y).brightness() > 30;
        return n;
    }
    // At how many points of the rectangle it differs from the other picture.
    int differences(const Picture& other, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb a = at(x, y), b = other.at(x, y);
                n += a.r != b.r || a.g != b.g || a.b != b.b;
            }
        return n;
    }

  private:
    SDL_Surface* surface_ = nullptr;
};

// zandrix-server on a database of its own, and a config file pointing the game at it.
class ScoreService {
  public:
    ScoreService() : server_(support::ServerProcessSetup{.arguments = {"--rate-limit", "0"}}) {
        config_ = (dir_.path() / "config.json").string();
        engine::Files::writeFileAtomic(config_, nlohmann::json{{"scoreServiceUrl", server_.url()}}.dump());
    }
    bool isRunning() const { return server_.isRunning(); }
    const std::string& config() const { return config_; }
    std::optional<std::string> get(const std::string& path) const {
        httplib::Client c("127.0.0.1", server_.port());
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        auto res = c.Get(path);
        if (!res || res->status != 200) return std::nullopt;
        return res->body;
    }
    // The all-time list, as the game asks for it.
    std::string allTime() const {
        return get("/api/getphone/getscore.php?appid=10001&type=1&oldscore=0&time=0").value_or("");
    }
    bool addScore(const std::string& name, int score) const {
        return get("/api/getphone/sendscore.php?appid=10001&username=" + name +
                   "&score=" + std::to_string(score) +
                   "&platform=linux&devicename=pc&phone=0&telco=none&resolution=768x1280&type=1")
            .has_value();
    }

  private:
    support::TempDir dir_{"zandrix-replay-service"};
    support::ScoreServerProcess server_;
    std::string config_;
};

} // namespace

// Accepting the consent with one tap, then hands off: the consent is kept.
TEST(CommittedReplay, AcceptPolicyKeepsTheConsent) {
    GameInstall game;
    const fs::path data = play(game, {.replay = replay("accept-policy"), .frames = 1500}, "accept");
    const auto policy = readJson(data / "policy.sys");
    ASSERT_TRUE(policy.is_object()) << "no consent saved";
    EXPECT_EQ(policy.value("isAcceptPolicy", false), true);
}

// A whole game from the first start, answered NO at game over: the record of that game, checked by
// zandrix-verify, holds the score kept as the best; and NO went to the menu, which a while later
// starts a game by itself.
TEST(CommittedReplay, WholeGameEndsInTheBestScoreAndNoLeadsToTheMenu) {
    GameInstall game;
    const fs::path data = play(game, {.replay = replay("whole-game"), .frames = 4800}, "game");
    const auto header = lastGame(data);
    ASSERT_TRUE(header.is_object()) << "the game never ended";
    EXPECT_EQ(header.value("startStage", ""), "input") << "not started with PLAY NOW";
    EXPECT_EQ(header.value("complete", false), true);
    const std::int64_t score = header.value("score", std::int64_t{-1});
    EXPECT_GT(score, 0);
    EXPECT_EQ(highScore(data), score);

    const ProgramRun verified = runProgram({"/usr/bin/env", std::string("ZANDRIX_RES_DIR=") + ZANDRIX_RES_DIR,
                                            ZANDRIX_VERIFY, (data / "last_game.replay").string()},
                                           game.dir() / "verify.log");
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(verified.output.rfind("score " + std::to_string(score) + " ", 0), 0u) << verified.output;

    // Paused with P at frame 1128 and resumed at 1248 (else the game would not have ended): at 1240
    // the pause dialog's black panel covers the middle of the board, where play shows jewels and
    // the scenery.
    const Session pause{.replay = replay("whole-game"), .frames = 1240, .drawn = kContentWindow};
    const Picture paused(play(game, pause, "paused").parent_path() / "shot.png");
    ASSERT_TRUE(paused.loaded());
    EXPECT_EQ(paused.brightPixels(150, 720, 600, 790), 0) << "no pause dialog at frame 1240";

    // NO is tapped at frame 4500 and let go at 4502.
    const fs::path later =
        play(game, {.replay = replay("whole-game"), .frames = 4502 + kMenuIdleFrames + 3000}, "later");
    const auto next = lastGame(later);
    ASSERT_TRUE(next.is_object());
    EXPECT_EQ(next.value("startStage", ""), "timers") << "no game started by the menu after NO";
    EXPECT_NEAR(next.value("startFrame", std::int64_t{0}), 4502 + kMenuIdleFrames, kFps / 6);
    EXPECT_EQ(highScore(later), score);
}

// The whole game again, YES, "life" typed on the on-screen keyboard, OK, then the leaderboard:
// the server lists "life" with the game's score, the game's record went out, and the leaderboard
// fetched the lists after it.
TEST(CommittedReplay, UploadScoreListsLifeOnTheServer) {
    ScoreService service;
    ASSERT_TRUE(service.isRunning());
    GameInstall game;
    // Drawn, small, in the default window's shape: replies come in wall-clock time, and undrawn
    // frames run too fast for them to land before the leaderboard; 600 frames on it leave time
    // for its lists.
    const fs::path data = play(
        game,
        {.replay = replay("upload-score"), .frames = 6000, .config = service.config(), .drawn = "270x480"},
        "upload");
    const std::int64_t score = highScore(data);
    EXPECT_GT(score, 0);
    const std::string list = service.allTime();
    EXPECT_NE(list.find("*life#1#" + std::to_string(score) + "#"), std::string::npos) << list;
    // Sent after the score was taken, the record is emptied.
    EXPECT_EQ(engine::Files::readFile((data / "last_game.replay").string()).value_or("x"), "");
    bool keptWithLife = false;
    for (const char* kept : {"score1.sys", "score2.sys", "score3.sys"})
        keptWithLife =
            keptWithLife ||
            engine::Files::readFile((data / kept).string()).value_or("").find("life") != std::string::npos;
    EXPECT_TRUE(keptWithLife) << "the leaderboard did not fetch the lists after the upload";
}

// Paging and scrolling the leaderboard over 40 scores: scrolled away from the top on the first
// page, and at the end on the second page, where the replay turns back to.
TEST(CommittedReplay, LeaderboardPagesEndsOnTheSecondPage) {
    ScoreService service;
    ASSERT_TRUE(service.isRunning());
    for (int i = 1; i <= 40; ++i)
        ASSERT_TRUE(service.addScore("player" + std::to_string(i), 7 * i));
    GameInstall game;
    auto at = [&](int frames) {
        Session s{.replay = replay("leaderboard-pages"),
                  .frames = frames,
                  .config = service.config(),
                  .drawn = kContentWindow};
        return play(game, s, "lb" + std::to_string(frames)).parent_path() / "shot.png";
    };
    // The three dots under the title: the page shown is the white one, the others grey.
    auto page = [](const Picture& p) {
        const int xs[] = {329, 384, 439};
        int shown = 0, brightest = -1;
        for (int i = 0; i < 3; ++i)
            if (p.at(xs[i], 130).brightness() > brightest) {
                brightest = p.at(xs[i], 130).brightness();
                shown = i + 1;
            }
        if (brightest < 3 * 200) return 0; // no lit mark: not the leaderboard
        for (int i = 0; i < 3; ++i)
            if (i + 1 != shown && p.at(xs[i], 130).brightness() * 2 > brightest) return 0;
        return shown;
    };
    // Before the first drag (frame 600) and after the drag, the wheel and the keys (frame 840 turns).
    const Picture top(at(590)), scrolled(at(830)), end(at(1500));
    ASSERT_TRUE(top.loaded() && scrolled.loaded() && end.loaded());
    EXPECT_EQ(page(top), 1);
    EXPECT_EQ(page(scrolled), 1);
    EXPECT_GT(scrolled.differences(top, 80, 200, 690, 1140), 1000) << "the list did not scroll";
    EXPECT_EQ(page(end), 2);
}

// A game paused while its board fills at game over and reloaded, the new one paused and left for
// the menu, and PLAY NOW: the first game's score is kept as the best, and the game of PLAY NOW,
// left alone, is the last one recorded.
TEST(CommittedReplay, PauseReloadMenuPlaysAgainFromTheMenu) {
    GameInstall game;
    const Session s{
        .replay = replay("pause-reload-menu"), .frames = 6000, .scene = "scripts/playgame", .hintSeen = true};
    const fs::path data = play(game, s, "again");
    EXPECT_GT(highScore(data), 0);
    const auto header = lastGame(data);
    ASSERT_TRUE(header.is_object());
    // PLAY NOW is tapped at frame 2700 and let go at 2703.
    EXPECT_EQ(header.value("startStage", ""), "input") << "not started with PLAY NOW";
    EXPECT_NEAR(header.value("startFrame", std::int64_t{0}), 2703, kFps / 6);
}
