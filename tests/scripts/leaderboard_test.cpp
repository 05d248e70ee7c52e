// The leaderboard through the real scene, with its lists served by a test server on 127.0.0.1.
#include "leaderboard.h"

#include "Box.h"
#include "global.h"
#include "language.h"
#include "libUtf8.h"
#include "localScores.h"
#include "support/harness.h"

#include <Files.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

// The defaults stand for a prompt, successful answer with an empty body, so a test spells out only
// what differs: {500, ""} is a server failure and {200, kTwoRows, 300} a good list that takes 300
// ms to come.
struct Reply {
    int status = 200;
    std::string body;
    int delayMs = 0;
};

// Answers the three list paths with what the test set; every request is kept with its query.
class ScoreServer {
  public:
    // The handler runs on the server's own threads while the test runs on another, so replies_ and
    // seen_ are only touched under mutex_. The file name captured by the path pattern is the key
    // into replies_; a name no test has set is answered with 404.
    ScoreServer() {
        server_.Get(R"(/api/getphone/([a-z0-9]+\.php))",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        Reply r;
                        {
                            // The lock covers noting the request and copying its reply, no more.
                            // The sleep for a delayed reply comes after it is released; otherwise
                            // one slow list would hold up the other two, and the test's own calls
                            // to seen() and reply() as well.
                            std::lock_guard<std::mutex> lock(mutex_);
                            seen_.push_back(req.target);
                            auto it = replies_.find(req.matches[1]);
                            if (it == replies_.end())
                                r.status = 404;
                            else
                                r = it->second;
                        }
                        if (r.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
                        res.status = r.status;
                        res.set_content(r.body, "text/plain");
                    });
        // Binding comes before the thread starts, so port_ is written before the other thread
        // exists and url() is right from then on. The loop below then waits until the server is
        // running, so no test can send a request too early.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopping makes listen_after_bind return, without which join would wait forever. The join
    // must happen here: destroying a thread that is still joinable ends the process, and the
    // handler uses members that go away with this object.
    ~ScoreServer() {
        server_.stop();
        thread_.join();
    }
    // The key is the bare file name with its ending, as the handler captures it. A later call for
    // the same file replaces the earlier reply, which lets the table tests reuse one server for
    // all their cases.
    void reply(const std::string& file, Reply r) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[file] = std::move(r);
    }
    void replyAll(const Reply& r) {
        for (const char* f : {"getscore2.php", "getscore3.php", "getscore.php"})
            reply(f, r);
    }
    // Returns a copy made under the lock, so the caller can sort or compare it while requests
    // still come in. The entries stand in order of arrival, which is not fixed for requests sent
    // at the same time.
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<std::string> seen_;
};

// Nothing listens on this port, so a request fails at once with a network error.
const std::string kNoServer = "http://127.0.0.1:1/";

struct Row {
    std::string name, score, date, location;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator by the type of its argument and prints rows with it when a
// comparison fails; without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.name << " | " << r.score << " | " << r.date << " | " << r.location << "}";
}

// Children 0 to 3 of a row are its name, score, date and location. A missing child or one of
// another type throws, which GoogleTest reports as a failure of the test instead of reading
// through a bad pointer.
const libBmf::BmfText& textAt(const engine::Group& row, size_t i) {
    return dynamic_cast<const libBmf::BmfText&>(*row.children().at(i));
}

// The server is declared before the runtime, so it is destroyed after it: requests still open when
// a test ends belong to a runtime that goes first. The usual path is a reply set on the server,
// then open(), settle(), and a look at the scene through the helpers.
struct LeaderboardFixture : ::testing::Test {
    ScoreServer server;
    std::unique_ptr<engine::Runtime> rt;

    // The service address is part of the options the runtime is built from, so it has to be chosen
    // here and cannot be changed by a later open(). The click sound is loaded because clicks()
    // counts how often it is played.
    void start(const std::string& base) {
        harness::Options o;
        o.config.scoreServiceUrl = base;
        rt = harness::gameRuntime(o);
        global.audio["click"] = rt->mixer().load("audio/click.mp3", false);
    }
    leaderboard::Scene* scene() const {
        return dynamic_cast<leaderboard::Scene*>(rt->scenes().find("scripts/leaderboard"));
    }
    // Builds a runtime only when there is none, so after start() the base given here has no
    // effect. Loops over cases therefore call rt.reset() first. An empty base means the test
    // server.
    leaderboard::Scene* open(const std::string& base = "") {
        if (!rt) start(base.empty() ? server.url() : base);
        rt->scenes().go("scripts/leaderboard");
        rt->step();
        return scene();
    }
    // Steps frames in real time until every list has its answer, then lets the lists fade in.
    void settle() {
        // The deadline uses the real clock because answers arrive over a socket, while the
        // runtime's own time moves only with its frames. The short sleep in the loop gives the
        // server's threads room to work.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        auto pending = [&] {
            for (const auto& page : scene()->Board)
                if (page.request) return true;
            return false;
        };
        while (pending() && std::chrono::steady_clock::now() < end) {
            rt->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT returns from this helper only, not from the test that called it. The 450
        // ms after it outlast the 400 ms fade, so lists are fully visible when settle() is done.
        ASSERT_FALSE(pending()) << "the lists did not answer";
        rt->advance(450);
    }
    // Pages count from 1 as on screen, Board from 0. A missing list and a list without rows both
    // give an empty result, so a test that must tell them apart looks at the list pointer too.
    // Only rows now built are returned, which for a long list is not all of them.
    std::vector<Row> rows(int page) const {
        std::vector<Row> out;
        const auto& list = scene()->Board.at(static_cast<size_t>(page - 1)).list;
        if (!list) return out;
        for (const auto& [index, row] : list->builtRows())
            out.push_back({textAt(*row, 0).text(), textAt(*row, 1).text(), textAt(*row, 2).text(),
                           textAt(*row, 3).text()});
        return out;
    }
    int clicks() const {
        int n = 0;
        for (const auto& s : harness::mixer(*rt).played())
            n += s == "click";
        return n;
    }
    bool boxShown() const { return scene()->messageBox.boxMessage->isVisible; }
    std::string boxText() const { return scene()->messageBox.boxMessage->message->text(); }
    // Each event gets its own frame, as a real finger would give. With dx -60 and 6 steps the
    // touch moves 10 units a frame; the last move already reaches the end point, so the release
    // adds no distance.
    void swipe(float x0, float y0, float dx, float dy, int steps = 4) {
        rt->injectTouch(engine::Phase::Began, x0, y0);
        rt->step();
        for (int i = 1; i <= steps; ++i) {
            rt->injectTouch(engine::Phase::Moved, x0 + dx * static_cast<float>(i) / static_cast<float>(steps),
                            y0 + dy * static_cast<float>(i) / static_cast<float>(steps));
            rt->step();
        }
        rt->injectTouch(engine::Phase::Ended, x0 + dx, y0 + dy);
        rt->step();
    }
};

// Sections are parted by *, records by ~ and fields by #. The section before the first * is
// skipped, and the fields used are name, rank, score, date and location in that order; the two
// after them do not appear in a row.
const std::string kTwoRows = "x*Ann#1#500#2019-01-01#Oslo#Phone#android~Bob#2#400#2019-01-02#Lima#Tab#ios";

struct BodyCase {
    const char* what;
    std::string body;
    std::vector<Row> rows;
};

TEST_F(LeaderboardFixture, RepliesAreCutIntoRowsAsTheServiceMeansThem) {
    const std::string longName = "Maximiliana Wolkenstein";
    // An empty field is dropped, not kept as a blank: "Ann##500#Mon#Lima" leaves Ann, 500, Mon,
    // Lima, so 500 is taken for the rank, Mon for the score and Lima for the date. The location of
    // 20 letters keeps its first 12 and gets three dots.
    for (const auto& c : std::vector<BodyCase>{
             {"two rows, first section ignored",
              kTwoRows,
              {{"1. Ann", "500", "2019-01-01", "Oslo"}, {"2. Bob", "400", "2019-01-02", "Lima"}}},
             {"empty first section", "*Ann#1#500", {}},
             {"a single section", "Ann#1#500#2019-01-01", {}},
             {"a second section without records", "x*~~|~", {}},
             {"an empty rank moves the fields forward",
              "x*Ann##500#Mon#Lima",
              {{"1. Ann", "Mon", "Lima", ""}}},
             {"no location", "x*Ann#1#500#2019-01-01", {{"1. Ann", "500", "2019-01-01", ""}}},
             {"a location of 20 letters",
              "x*Ann#1#500#d#Abcdefghijklmnopqrst",
              {{"1. Ann", "500", "d", "Abcdefghijkl..."}}},
             {"further sections ignored", "x*Eve#1#9#d#L*Bob#2#8", {{"1. Eve", "9", "d", "L"}}},
         }) {
        SCOPED_TRACE(c.what);
        // A fresh runtime for each case, as open() would otherwise keep the old one together with
        // the lists it has saved.
        rt.reset();
        server.replyAll({200, c.body});
        ASSERT_NE(open(), nullptr);
        settle();
        for (int page = 1; page <= 3; ++page) {
            // Even a body that yields no rows builds a list, as long as the body itself is not
            // empty. This check is what tells the rowless cases from a page that got no list,
            // since rows() is empty for both.
            ASSERT_NE(scene()->Board[static_cast<size_t>(page - 1)].list, nullptr);
            EXPECT_EQ(rows(page), c.rows) << "page " << page;
            EXPECT_FALSE(scene()->Board[static_cast<size_t>(page - 1)].loading->isVisible);
        }
        EXPECT_FALSE(boxShown());
    }
}

TEST_F(LeaderboardFixture, OnlyANameLongerThanTheUploadLetsThroughIsCutAndKeepsTwelveLetters) {
    server.replyAll({200, "x*Maximiliana Wolkenstein-Trautmannsdorff#1#500~Ann Li#2#400~Zo\xc3\xab#3#300"});
    ASSERT_NE(open(), nullptr);
    settle();
    const auto& built = scene()->Board[0].list->builtRows();
    const auto& cut = textAt(*built.at(0), 0);
    // The first 15 characters are the place "1. " (3) and "Maximiliana " (12), the least that must
    // survive the cut.
    EXPECT_EQ(cut.text().substr(0, 15), "1. Maximiliana ");
    EXPECT_EQ(cut.text().substr(cut.text().size() - 3), "...");
    // Counted in letters, not bytes: 3 for the place, 12 of the name and 3 dots make at least 18.
    // More may be kept if it fits, so the test sets a lower bound and then checks one line, 600
    // units and size 15.
    EXPECT_GE(libUtf8::countLetters(cut.text()), 3u + 12u + 3u);
    EXPECT_EQ(cut.lines.size(), 1u);
    EXPECT_LE(cut.localBounds().width(), 600.f);
    EXPECT_GE(cut.size(), 15.0);
    EXPECT_EQ(textAt(*built.at(1), 0).text(), "2. Ann Li");
    EXPECT_EQ(textAt(*built.at(2), 0).text(), "3. Zo\xc3\xab");
}

// Spacing is condensed before the size goes down, never below 15; what still does not fit puts
// the score on the second line, beside the date. No name the upload lets through is cut.
TEST_F(LeaderboardFixture, ANameAndItsScoreShareALineWhileTheyFitAtSize15ElseTheScoreGoesDown) {
    struct Case {
        const char* name;
        const char* score;
        bool scoreOnTop;
        bool fullSize; // drawn at 25 with the usual spacing
    };
    const Case cases[] = {
        {"Ann", "1234567", true, true},
        {"WWWWWW", "5", true, true},
        {"Zed Phone", "1234567", true, false},
        {"WWWWWWWWWWWWWWWWWWWW", "247660", true, false},
        {"WWWWWWWWWWWWWWWWWWWW", "1234567", false, false},
        {"WWWWWWWWWWWWWWWWWWWW", "123456789012", false, false},
    };
    // Every record carries rank 1, yet the rows below must read 1., 2., 3. and so on: the place
    // shown comes from the position in the list, not from the rank sent.
    std::string body = "x*";
    for (const auto& c : cases)
        body += std::string(c.name) + "#1#" + c.score + "#2026-01-01#Oslo~";
    server.replyAll({200, body});
    ASSERT_NE(open(), nullptr);
    settle();
    const auto& built = scene()->Board[0].list->builtRows();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name + std::string(" ") + cases[i].score);
        const auto& row = *built.at(static_cast<int>(i));
        const auto& name = textAt(row, 0);
        const auto& score = textAt(row, 1);
        const auto& date = textAt(row, 2);
        EXPECT_EQ(name.text(), std::to_string(i + 1) + ". " + cases[i].name);
        EXPECT_EQ(score.text(), cases[i].score);
        EXPECT_GE(name.size(), 15.0);
        EXPECT_GE(score.size(), 15.0);
        // A size below 25 is allowed only once the spacing is at its tightest, -30, down from the
        // usual 10. A name that is smaller but still loosely spaced would mean the two steps were
        // taken in the wrong order.
        if (name.size() < 25) {
            EXPECT_EQ(name.info.base, -30) << "shrunk before it was condensed";
        }
        EXPECT_EQ(name.size() == 25 && name.info.base == 10, cases[i].fullSize);
        const bool onTop = std::abs(score.y - name.y) < 1;
        EXPECT_EQ(onTop, cases[i].scoreOnTop);
        if (!onTop) {
            EXPECT_LT(std::abs(score.y - date.y), 1.f);
        }
        // Who must keep clear of whom depends on the line the score is on. On top, the name has to
        // end before the score begins. Below, the name may use the full 600 units and the date is
        // the one that has to end first. The extra 0.5 allows for rounding.
        const auto n = name.contentBounds(), sc = score.contentBounds(), d = date.contentBounds();
        if (onTop) {
            EXPECT_LT(n.xMax, sc.xMin);
        } else {
            EXPECT_LE(n.xMax, row.contentBounds().xMin + 600.5f);
        }
        if (!onTop) {
            EXPECT_LT(d.xMax, sc.xMin);
        }
        EXPECT_LE(sc.xMax, row.contentBounds().xMin + 600.5f);
    }
}

// Every name a player can send, through the real scene: each letter is a glyph of the face or
// its box, the name takes room, one letter more or less shows, and nothing runs into the score.
TEST_F(LeaderboardFixture, EveryNameIsDrawnLetterForLetterAndTellsItsPlayerApart) {
    struct Case {
        std::string name;
        int boxes; // letters the pixel face does not have
    };
    const std::vector<Case> cases{
        {"Zo\xc3\xab", 0},
        {"\xc3\x89milie", 0},
        {"\xc5\x81ukasz", 0},
        {"\xc3\x98rjan", 0},
        {"\xc3\x91"
         "and\xc3\xba",
         0},
        {"\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1", 0},
        {"\xd0\x94\xd0\xbc\xd0\xb8\xd1\x82\xd1\x80\xd0\xb8\xd0\xb9", 0},
        {"\xe6\x9d\x8e\xe9\x9b\xb7", 2},
        {"\xf0\x9f\x99\x82", 1},
        {"Bob Li", 0},
        {"Player12", 0},
        {"Maximilian Rodriguez", 0},
    };
    // Each name, then the same name with its last letter changed.
    std::string body = "x*";
    // Drops the last letter whole, even one of several bytes, and puts x in its place, or y where
    // the name ends in x, so the result always differs: "Bob Li" gives "Bob Lx". The name must not
    // be empty, as back() needs a last byte.
    auto variant = [](const std::string& name) {
        return libUtf8::dropLastLetter(name) + (name.back() == 'x' ? "y" : "x");
    };
    // Case k fills two rows, 2k with the name and 2k + 1 with its variant. Bob Li is case 9, which
    // is why the spacing check at the end reads row 18 and expects the place "19. ".
    for (const auto& c : cases)
        body += c.name + "#1#1234567#2026-01-01#Oslo~" + variant(c.name) + "#2#1234567#2026-01-01#Oslo~";
    server.replyAll({200, body});
    ASSERT_NE(open(), nullptr);
    settle();
    const auto& list = scene()->Board[0].list;
    const auto font = global.bmf["pixel"];
    const int box = font->mapping.at(libBmf::kReplacementKey);
    // Collects the picture numbers drawn from one item on. An item without an image, such as a
    // space, adds nothing, so two results differ only where the letters on screen do.
    auto frames = [](const libBmf::BmfText& t, size_t from) {
        std::vector<int> out;
        for (size_t i = from; i < t.letter.size(); ++i)
            if (auto* image = dynamic_cast<const engine::Image*>(t.letter[i].object.get()))
                out.push_back(image->frame);
        return out;
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        std::vector<std::vector<int>> drawn;
        for (int v = 0; v < 2; ++v) {
            const int index = static_cast<int>(2 * k) + v;
            // Only rows near the view are built, so the row is scrolled to the top (120 units
            // each) and one frame is run before it is read. A reference to a row should not be
            // kept past the next scroll.
            list->scrollTo(-120.f * static_cast<float>(index));
            rt->step();
            ASSERT_TRUE(list->builtRows().count(index));
            const auto& row = *list->builtRows().at(index);
            const auto& name = textAt(row, 0);
            const auto& score = textAt(row, 1);
            const std::string place = std::to_string(index + 1) + ". ";
            const std::string shownName = v == 0 ? c.name : variant(c.name);
            ASSERT_EQ(name.text(), place + shownName) << "a name that fits is never cut";
            // The name's letters start after those of the place, so the place is counted in glyph
            // items: "10. " takes 4. This offset is used for each look at the name below.
            const size_t placeItems = libBmf::glyphKeys(place).size();
            const auto keys = libBmf::glyphKeys(shownName);
            ASSERT_EQ(name.letter.size(), placeItems + keys.size()) << "every letter has its place";
            int boxes = 0;
            for (size_t i = 0; i < keys.size(); ++i) {
                const auto& item = name.letter[placeItems + i];
                EXPECT_EQ(item.char_, keys[i]);
                // 32 is the character code of the space, which has no picture to compare.
                if (keys[i] == "32") continue;
                const auto& image = dynamic_cast<const engine::Image&>(*item.object);
                auto it = font->mapping.find(keys[i]);
                EXPECT_EQ(image.frame, it != font->mapping.end() ? it->second : box) << keys[i];
                boxes += image.frame == box;
            }
            // Counted for the name itself only, since the variant swaps its last letter for one
            // the face has: a name of two boxes has just one left in its variant.
            if (v == 0) {
                EXPECT_EQ(boxes, c.boxes);
            }
            // Wider than the place alone by more than the first letter.
            const float afterPlace = name.letter[placeItems - 1].object->contentBounds().xMax;
            EXPECT_GT(name.contentBounds().xMax - afterPlace,
                      name.letter[placeItems].object->contentBounds().width());
            // Nothing on the score's line runs into it (the lines, 48 apart, hold letters 27 high).
            const auto sc = score.contentBounds();
            // Text 1 is the score itself. A text more than 40 units higher or lower is on another
            // line, as lines are 48 apart, and may share the score's horizontal range.
            for (size_t t = 0; t < row.children().size(); ++t) {
                const auto& other = *row.children()[t];
                if (t == 1 || !other.isVisible || std::abs(other.y - score.y) > 40) continue;
                const auto b = other.contentBounds();
                EXPECT_TRUE(b.xMax < sc.xMin || b.xMin > sc.xMax) << "text " << t << " overlaps the score";
            }
            drawn.push_back(frames(name, placeItems));
        }
        // Two letters that both fall back to the box would look the same, but the variant ends in
        // x or y, so even a name made of boxes alone differs from it.
        EXPECT_NE(drawn[0], drawn[1]) << "a name and the one differing in its last letter look alike";
    }
    // Word spaces as wide as in the dialogs: the ink of "Bob" and "Li" stands at least twice as
    // far apart as two letters of a word (each letter's ink keeps 30 of its 160 to either side).
    list->scrollTo(-120.f * 18);
    rt->step();
    const auto& bobLi = textAt(*list->builtRows().at(18), 0);
    ASSERT_EQ(bobLi.text(), "19. Bob Li");
    // The bounds include the empty margin around the ink, so inkGap adds it back for both letters.
    // At size 25 the margin is 30 * 25 / 100 = 7.5, which adds 15 to the gap.
    const float margin = 30.f * static_cast<float>(bobLi.size()) / 100.f;
    auto inkGap = [&](size_t a, size_t b) {
        return bobLi.letter[b].object->contentBounds().xMin - bobLi.letter[a].object->contentBounds().xMax +
               2 * margin;
    };
    const size_t p = libBmf::glyphKeys("19. ").size(); // B o b, space, L i from here
    EXPECT_GE(inkGap(p + 2, p + 4), 2 * inkGap(p, p + 1));
}

// No score service set (the game as installed without one): one page, this device's own best
// games, and a plain word about it instead of a network error; nothing is asked of any server.
TEST_F(LeaderboardFixture, WithoutAServiceItShowsThisDevicesBestGamesAndSaysSo) {
    // Built without start(), so no service address is set and the click sound has to be loaded by
    // hand. The fixture's server runs all the same, which is what lets the test show at the end
    // that nobody asked it.
    rt = harness::gameRuntime();
    global.audio["click"] = rt->mixer().load("audio/click.mp3", false);
    const std::string day = localScores::formatDate(static_cast<long long>(rt->wallClock()));
    ASSERT_TRUE(localScores::record(*rt, "Ann", 300));
    // Ann and the last player both have 300 points. Ann was recorded first and must stay ahead,
    // while Bob Li, recorded between them with 500, goes to the top.
    rt->advance(1000);
    ASSERT_TRUE(localScores::record(*rt, "Bob Li", 500));
    ASSERT_TRUE(localScores::record(*rt, "Zo\xc3\xab", 300));
    rt->scenes().go("scripts/leaderboard");
    rt->step();
    ASSERT_NE(scene(), nullptr);
    EXPECT_FALSE(scene()->isOnline);
    ASSERT_EQ(scene()->Board.size(), 1u);
    EXPECT_EQ(scene()->numBoard, 1);
    EXPECT_EQ(scene()->dot.size(), 1u);
    EXPECT_EQ(scene()->Board[0].title->text(), "THIS DEVICE");
    EXPECT_FALSE(scene()->Board[0].loading->isVisible);
    EXPECT_FALSE(scene()->Board[0].request.isPending());
    ASSERT_TRUE(boxShown());
    EXPECT_EQ(boxText(), "Online scores are not set up on this device.");
    rt->advance(450);
    EXPECT_EQ(rows(1), (std::vector<Row>{{"1. Bob Li", "500", day, ""},
                                         {"2. Ann", "300", day, ""},
                                         {"3. Zo\xc3\xab", "300", day, ""}}));
    EXPECT_TRUE(server.seen().empty());
    harness::tapCentre(*rt, *scene()->messageBox.boxMessage->btnOk);
    rt->step();
    EXPECT_FALSE(boxShown());
    EXPECT_FALSE(scene()->messageBox.bgmodal->isVisible);
    // Said again on the next visit, and Enter is its OK.
    rt->scenes().go("scripts/menu");
    rt->step();
    rt->scenes().go("scripts/leaderboard");
    rt->step();
    ASSERT_TRUE(boxShown());
    // Only the press is sent and no release, so the box has to close on the key going down.
    rt->injectKey("enter", engine::KeyPhase::Down);
    rt->step();
    EXPECT_FALSE(boxShown());
}

TEST_F(LeaderboardFixture, TheThreeListsAreAskedForAtOnceWithTheirKeysInOrder) {
    server.replyAll({200, kTwoRows});
    start(server.url());
    // This is shared by all tests in the process, not part of the runtime, so it is set back to 0
    // at the end.
    global.old_score = 4321;
    // The headless wall clock starts at 2026-01-01 00:00:00 UTC and runs with the frames.
    rt->advance(2500);
    ASSERT_NE(open(), nullptr);
    settle();
    auto seen = server.seen();
    // The three requests go out together and may arrive in any order. Sorted, getscore.php comes
    // first because the dot stands before the digits in ASCII. The 2.5 seconds advanced show in
    // the query as 2, since the time is sent in whole seconds.
    std::sort(seen.begin(), seen.end());
    const std::string query =
        "?appid=10001&type=1&oldscore=4321&time=" + std::to_string(engine::kDefaultClockStart + 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"/api/getphone/getscore.php" + query,
                                              "/api/getphone/getscore2.php" + query,
                                              "/api/getphone/getscore3.php" + query}));
    global.old_score = 0;
}

TEST_F(LeaderboardFixture, EachPageShowsItsOwnListUnderItsTitle) {
    // The file names do not follow the order of the pages: getscore2 fills page 1, getscore3 page
    // 2 and getscore page 3. Each reply holds a different name, so a swapped pair would show.
    server.reply("getscore2.php", {200, "x*Today#1#1"});
    server.reply("getscore3.php", {200, "x*Week#1#2"});
    server.reply("getscore.php", {200, "x*Ever#1#3"});
    ASSERT_NE(open(), nullptr);
    settle();
    EXPECT_EQ(scene()->Board[0].title->text(), "TODAY");
    EXPECT_EQ(scene()->Board[1].title->text(), "THIS WEEK");
    EXPECT_EQ(scene()->Board[2].title->text(), "ALL TIME");
    EXPECT_EQ(rows(1).at(0).name, "1. Today");
    EXPECT_EQ(rows(2).at(0).name, "1. Week");
    EXPECT_EQ(rows(3).at(0).name, "1. Ever");
}

TEST_F(LeaderboardFixture, AListFadesInOver400Ms) {
    server.replyAll({200, kTwoRows, 0});
    ASSERT_NE(open(), nullptr);
    // settle() is not used here, because the 450 ms it adds would hide the fade. The loop stops at
    // the frame the first list gets its answer, when the fade has barely begun.
    while (scene()->Board[0].request) {
        rt->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto& list = scene()->Board[0].list;
    ASSERT_NE(list, nullptr);
    EXPECT_LT(list->alpha, 0.1f);
    // Halfway through the 400 ms the list should be about half visible, with a wide margin for
    // frame steps. The next 220 ms bring the total to 420, past the end, where alpha must be
    // exactly 1.
    rt->advance(200);
    EXPECT_GT(list->alpha, 0.3f);
    EXPECT_LT(list->alpha, 0.7f);
    rt->advance(220);
    EXPECT_EQ(list->alpha, 1.f);
}

TEST_F(LeaderboardFixture, EveryNonEmptyAnswerIsKeptByteForByteAndAnEmptyOneLeavesTheOldCopy) {
    // The length 22 is given because the text holds a zero byte, at which a plain literal would be
    // cut off. With the line break and the byte 0xff, it would reveal any copy that treats the
    // answer as text.
    const std::string odd = std::string("x*Zo\xc3\xab#1#9\r\n#d~\xff\x00z#2#1", 22);
    server.reply("getscore2.php", {200, odd});
    server.reply("getscore3.php", {200, ""});
    server.reply("getscore.php", {200, kTwoRows});
    start(server.url());
    // Written before the scene opens, so page 2 has an old copy that its empty answer could
    // wrongly replace. The copies are numbered by page: score1.sys holds the answer of
    // getscore2.php.
    ASSERT_TRUE(rt->files().writeDocument("score2.sys", "x*Old#1#7"));
    ASSERT_NE(open(), nullptr);
    settle();
    EXPECT_EQ(rt->files().readDocument("score1.sys"), odd);
    EXPECT_EQ(rt->files().readDocument("score2.sys"), "x*Old#1#7");
    EXPECT_EQ(rt->files().readDocument("score3.sys"), kTwoRows);
    // An empty answer builds no list.
    EXPECT_EQ(scene()->Board[1].list, nullptr);
    EXPECT_FALSE(scene()->Board[1].loading->isVisible);
    EXPECT_FALSE(boxShown());
}

struct FailureCase {
    const char* what;
    std::string base; // empty: the test server
    Reply reply;
};

// A list longer than any the service sends is a failed answer, never parsed.
const std::string kOverLong = "x*" + std::string((256 << 10) - 1, 'a');

TEST_F(LeaderboardFixture, AFailureWithAKeptCopyShowsThatCopySilently) {
    // The 404 carries a well-formed list on purpose: the status alone must rule it out. kOverLong
    // has 2 + 262143 = 262145 bytes, one more than 256 KB, and comes with status 200, so there it
    // is the length that counts.
    for (const auto& c : std::vector<FailureCase>{{"no server", kNoServer, {}},
                                                  {"status 500", "", {500, "oops"}},
                                                  {"status 404", "", {404, "x*Not#1#1"}},
                                                  {"a list over 256 KB", "", {200, kOverLong}}}) {
        SCOPED_TRACE(c.what);
        rt.reset();
        server.replyAll(c.reply);
        start(c.base.empty() ? server.url() : c.base);
        // The copies can be written only once start() has made the runtime, and must be there
        // before open() sends the requests.
        ASSERT_TRUE(rt->files().writeDocument("score1.sys", "x*Kept#1#100#2020-02-02#Oslo"));
        ASSERT_TRUE(rt->files().writeDocument("score2.sys", "x*Week#1#200"));
        ASSERT_TRUE(rt->files().writeDocument("score3.sys", kTwoRows));
        ASSERT_NE(open(), nullptr);
        settle();
        EXPECT_EQ(rows(1), (std::vector<Row>{{"1. Kept", "100", "2020-02-02", "Oslo"}}));
        EXPECT_EQ(rows(2).at(0).name, "1. Week");
        EXPECT_EQ(rows(3).size(), 2u);
        EXPECT_FALSE(boxShown());
        EXPECT_FALSE(scene()->messageBox.bgmodal->isVisible);
        EXPECT_FALSE(global.isShowPopup);
        // A failed answer is never written over the kept copy.
        EXPECT_EQ(rt->files().readDocument("score1.sys"), "x*Kept#1#100#2020-02-02#Oslo");
    }
}

TEST_F(LeaderboardFixture, AFailureWithoutAKeptCopyIsToldInOneBoxThatOneOkCloses) {
    for (const auto& c : std::vector<FailureCase>{{"no server", kNoServer, {}},
                                                  {"status 500", "", {500, "x*Ann#1#500"}},
                                                  {"a list over 256 KB", "", {200, kOverLong}}}) {
        SCOPED_TRACE(c.what);
        rt.reset();
        server.replyAll(c.reply);
        ASSERT_NE(open(c.base), nullptr);
        settle();
        // No connection at all gives the network text. Whenever the server did answer, the server
        // text is expected, also for the overlong list that came with status 200.
        const char* key = c.base.empty() ? "server_error" : "network_error";
        ASSERT_TRUE(boxShown());
        EXPECT_EQ(boxText(), language::get(key));
        EXPECT_TRUE(global.isShowPopup);
        for (const auto& page : scene()->Board) {
            EXPECT_EQ(page.list, nullptr);
            EXPECT_FALSE(page.loading->isVisible);
            EXPECT_TRUE(page.title->isVisible);
        }
        EXPECT_FALSE(rt->files().documentExists("score1.sys"));

        // All three lists failed, yet a single tap on OK must close the box, its backdrop and the
        // dialog flag together; a box opened once for each failure would still be up.
        engine::Bounds ok = scene()->messageBox.boxMessage->btnOk->contentBounds();
        rt->tapAt(ok.centreX(), ok.centreY());
        rt->step();
        EXPECT_FALSE(boxShown());
        EXPECT_FALSE(scene()->messageBox.bgmodal->isVisible);
        EXPECT_FALSE(global.isShowPopup);
        EXPECT_EQ(rt->scenes().currentName(), "scripts/leaderboard");
    }
}

// A kept copy that is no file of ours (a FIFO, a device, one too long) is no copy: the failure is
// told at once and nothing waits.
TEST_F(LeaderboardFixture, AKeptCopyThatIsNoListIsNoCopy) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    // Opening a FIFO to read normally waits for a writer, and /dev/zero never comes to an end, so
    // a careless read of either would hang the scene. Each maker is run for all three pages, since
    // one good copy would change the outcome.
    for (const auto& c : std::vector<Case>{
             {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
             {"/dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
             {"over 256 KB", [](const std::string& p) {
                  ASSERT_TRUE(engine::Files::writeFileAtomic(p, kOverLong + "a"));
              }}}) {
        SCOPED_TRACE(c.what);
        rt.reset();
        start(kNoServer);
        for (const char* name : {"score1.sys", "score2.sys", "score3.sys"})
            c.make(rt->files().documentPath(name));
        ASSERT_NE(open(), nullptr);
        settle();
        ASSERT_TRUE(boxShown());
        EXPECT_EQ(boxText(), language::get("network_error"));
        for (const auto& page : scene()->Board)
            EXPECT_EQ(page.list, nullptr);
    }
}

TEST_F(LeaderboardFixture, ALaterFailureReplacesTheTextOfTheOpenBox) {
    // Page 1 fails at once, while page 2 succeeds and page 3 fails only after 300 ms, so the
    // second failure finds the box already open.
    server.reply("getscore2.php", {500, ""});
    server.reply("getscore3.php", {200, kTwoRows, 300});
    server.reply("getscore.php", {503, "", 300});
    ASSERT_NE(open(), nullptr);
    while (scene()->Board[0].request) {
        rt->step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(boxShown());
    EXPECT_EQ(boxText(), language::get("server_error"));
    // Made to look different, to see that the second failure writes the text again.
    scene()->messageBox.boxMessage->setMessage("stale");
    // Waits for the two late answers. The box must then show the error text again in place of
    // "stale", and the good list on page 2 must be there in spite of the failures around it.
    settle();
    EXPECT_EQ(boxText(), language::get("server_error"));
    EXPECT_EQ(rows(2).size(), 2u);
    engine::Bounds ok = scene()->messageBox.boxMessage->btnOk->contentBounds();
    rt->tapAt(ok.centreX(), ok.centreY());
    EXPECT_FALSE(boxShown());
    EXPECT_FALSE(scene()->messageBox.bgmodal->isVisible);
}

// Passes every request on to the real client and notes the time-out it was given.
class TimeoutSpy : public engine::HttpClient {
  public:
    explicit TimeoutSpy(std::vector<double>& seen) : real_(engine::makeCurlHttp()), seen_(seen) {}
    // Returns the real client's id unchanged, so a later cancel() with that id reaches the right
    // request.
    int get(const std::string& url, double timeoutMs, engine::HttpCallback done) override {
        seen_.push_back(timeoutMs);
        return real_->get(url, timeoutMs, std::move(done));
    }
    void cancel(int id) override { real_->cancel(id); }
    void poll() override { real_->poll(); }
    size_t active() const override { return real_->active(); }

  private:
    std::unique_ptr<engine::HttpClient> real_;
    std::vector<double>& seen_;
};

TEST_F(LeaderboardFixture, EveryListRequestGivesUpAfterTenSeconds) {
    std::vector<double> timeouts;
    server.replyAll({200, kTwoRows});
    start(server.url());
    // The client is swapped after start() has made a runtime and before open() asks for the lists;
    // any later and the requests would pass the spy by. One entry of 10000 ms is expected for each
    // list.
    rt->setHttp(std::make_unique<TimeoutSpy>(timeouts));
    ASSERT_NE(open(), nullptr);
    settle();
    EXPECT_EQ(timeouts, (std::vector<double>{10000, 10000, 10000}));
}

TEST_F(LeaderboardFixture, LeavingWhileTheListsAreOnTheirWayHandlesNoLateAnswer) {
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "back key" : "BACK button");
        rt.reset();
        // The replies are held back for 400 ms of real time, so the lists are still on their way
        // when the scene is left. Leaving must cancel them, which the count of active requests
        // shows.
        server.replyAll({200, kTwoRows, 400});
        ASSERT_NE(open(), nullptr);
        rt->advance(100);
        int before = clicks();
        if (byKey) {
            rt->injectKey("backspace");
            rt->step();
        } else {
            harness::tapCentre(*rt, *scene()->btnBack);
        }
        rt->step();
        EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
        EXPECT_EQ(scene(), nullptr);
        EXPECT_EQ(clicks(), before + 1);
        EXPECT_EQ(rt->http().active(), 0u);
        // Keeps running for 700 ms of real time, well past the 400 ms delay. An answer that was
        // still handled would by then have written score1.sys or opened a box.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < end) {
            rt->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(rt->files().documentExists("score1.sys"));
        EXPECT_FALSE(global.isShowPopup);
    }
}

TEST_F(LeaderboardFixture, TheBackKeyLeavesAlsoWhileTheBoxIsUp) {
    ASSERT_NE(open(kNoServer), nullptr);
    settle();
    ASSERT_TRUE(boxShown());
    int before = clicks();
    rt->injectKey("backspace");
    rt->run(2);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_EQ(clicks(), before + 1);
    EXPECT_FALSE(global.isShowPopup);
}

struct SwipeCase {
    const char* what;
    int from;     // page before
    float dx, dy; // of the swipe
    float y0;     // where it starts: on the list (640) or above it (100)
    int to;       // page after
};

TEST_F(LeaderboardFixture, ASwipeTurnsThePageOnlyBeyond30UnitsAndAlwaysClicks) {
    server.replyAll({200, kTwoRows});
    ASSERT_NE(open(), nullptr);
    settle();
    // The cases run in order on one scene, and each starts on the page where the last one ended,
    // which the check of pos against from confirms. Both 30-unit swipes stay on page 2 and the
    // 31-unit ones turn: the limit itself is not enough.
    for (const auto& c : std::vector<SwipeCase>{{"31 left above the list", 1, -31, 0, 100, 2},
                                                {"30 left", 2, -30, 0, 100, 2},
                                                {"30 right", 2, 30, 0, 100, 2},
                                                {"31 right", 2, 31, 0, 100, 1},
                                                {"right on the first page", 1, 200, 0, 100, 1},
                                                {"left on the list", 1, -200, 5, 640, 2},
                                                {"left on the list again", 2, -200, 5, 640, 3},
                                                {"left on the last page", 3, -200, 0, 100, 3},
                                                {"right on the list", 3, 200, -10, 640, 2}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(scene()->pos, c.from);
        int before = clicks();
        // Starts half the distance to the other side, so the swipe is centred on 384: for -31 it
        // runs from 399.5 to 368.5.
        swipe(384 - c.dx / 2, c.y0, c.dx, c.dy);
        EXPECT_EQ(clicks(), before + 1);
        EXPECT_EQ(scene()->pos, c.to);
        // The marker is at its dot as soon as the swipe ends, while the strip is checked after 420
        // ms. It then stands 768 units to the left for each page before this one, so at -1536 for
        // page 3.
        EXPECT_EQ(scene()->marker->x, scene()->dot[static_cast<size_t>(c.to - 1)]->x);
        rt->advance(420);
        EXPECT_FLOAT_EQ(scene()->strip->x, -768.f * static_cast<float>(c.to - 1));
        EXPECT_FALSE(rt->holdsTouch(*scene()->container));
    }
}

TEST_F(LeaderboardFixture, AnUpAndDownDragOnAListScrollsItAndTurnsNoPage) {
    std::string body = "x*";
    for (int i = 1; i <= 40; ++i)
        body += "P" + std::to_string(i) + "#" + std::to_string(i) + "#" + std::to_string(1000 - i) + "~";
    server.replyAll({200, body});
    ASSERT_NE(open(), nullptr);
    settle();
    const auto& list = scene()->Board[0].list;
    int before = clicks();
    // Sideways by more than 30, but 20 or more up: the list keeps it.
    swipe(384, 900, -60, -300, 6);
    EXPECT_EQ(scene()->pos, 1);
    EXPECT_EQ(clicks(), before);
    // At most -300 rather than equal to it, as the list may have moved on further than the finger
    // by the time it is read.
    EXPECT_LE(list->scrollOffset(), -300.f);
    EXPECT_FLOAT_EQ(scene()->strip->x, 0.f);

    // Turning to the next page and back scrolls the page left back to its top.
    rt->advance(2000);
    swipe(500, 100, -200, 0);
    rt->advance(420);
    EXPECT_EQ(scene()->pos, 2);
    EXPECT_EQ(list->scrollOffset(), 0.f);
}

TEST_F(LeaderboardFixture, DesktopKeysTurnPagesAndScrollTheListAndTheWheelScrollsIt) {
    std::string body = "x*";
    for (int i = 1; i <= 40; ++i)
        body += "P" + std::to_string(i) + "#" + std::to_string(i) + "#1~";
    server.replyAll({200, body});
    ASSERT_NE(open(), nullptr);
    settle();
    auto key = [&](const char* k) {
        rt->injectKey(k);
        rt->step();
    };
    // Three presses from page 1 reach only page 3, as the last one finds no page to turn to.
    key("right");
    key("right");
    key("right");
    EXPECT_EQ(scene()->pos, 3);
    key("left");
    EXPECT_EQ(scene()->pos, 2);
    rt->advance(420);
    EXPECT_FLOAT_EQ(scene()->strip->x, -768.f);
    const auto& list = scene()->Board[1].list;
    // Each key moves the list by 120 units, one row: two down and one up leave it at -120. The
    // wheel then adds its own -200, which gives -320.
    key("down");
    key("down");
    EXPECT_EQ(list->scrollOffset(), -240.f);
    key("up");
    EXPECT_EQ(list->scrollOffset(), -120.f);
    rt->injectWheel(384, 640, -200);
    rt->step();
    EXPECT_EQ(list->scrollOffset(), -320.f);
    // The other pages' lists stay where they are.
    EXPECT_EQ(scene()->Board[0].list->scrollOffset(), 0.f);
}

TEST_F(LeaderboardFixture, AHundredRowListScrollsWithOnlyTheRowsInViewAndAMarginBuilt) {
    std::string body = "x*";
    for (int i = 1; i <= 100; ++i)
        body += "P" + std::to_string(i) + "#" + std::to_string(i) + "#1#d#Oslo~";
    server.replyAll({200, body});
    ASSERT_NE(open(), nullptr);
    settle();
    const auto& list = scene()->Board[0].list;
    ASSERT_EQ(list->rowCount(), 100);
    // 940 units of 120-unit rows show parts of at most 9; two more are kept at each end, and
    // rows are dropped only once four away.
    const size_t most = 9 + 4 * 2;
    size_t seen = 0;
    // The 100 rows are 12000 units high and the view 940, so the end is at -11060. Steps of 31 get
    // there in 357 turns, within the 400 allowed, and as 31 does not divide 120 the rows cross the
    // edge at many different offsets.
    for (int i = 0; i < 400 && list->scrollOffset() > -(100 * 120 - 940); ++i) {
        rt->injectWheel(384, 650, -31);
        rt->step();
        seen = std::max(seen, list->builtRows().size());
        ASSERT_LE(list->builtRows().size(), most) << "at " << list->scrollOffset();
    }
    // The last step would overshoot to -11067 and must be held at the end. By then row 99 is built
    // and row 0 dropped; having seen more than 9 at once shows that rows outside the view were
    // built too.
    EXPECT_EQ(list->scrollOffset(), -(100 * 120 - 940.f));
    EXPECT_TRUE(list->builtRows().count(99));
    EXPECT_FALSE(list->builtRows().count(0));
    EXPECT_GT(seen, 9u);
}

} // namespace
