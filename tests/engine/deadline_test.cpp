// A request with a deadline: its answer, its failure or its time-out, exactly one of them, once.
#include <Deadline.h>
#include <Headless.h>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// At 60 frames a second a 100 ms deadline falls on frame 6; the answer of a scripted reply delayed
// by d polls comes at frame d + 1, after that frame's timers.
constexpr double kDeadlineMs = 100;

// Counts the calls beside the last response, so a second completion shows up even when it carries
// the same answer as the first.
struct Heard {
    int calls = 0;
    HttpResponse last;
};

} // namespace

TEST(Deadline, EndsByExactlyOneOfAnswerFailureOrTimeOutAtItsBoundary) {
    struct Case {
        const char* what;
        ScriptedReply reply;
        bool timesOut;
        bool isError;
    };
    // Two rows traced: delay 4 answers at frame 5, one ahead of the time-out; delay 5 answers at
    // frame 6, where the timer has already ended the request, so even a 200 is heard as an error.
    std::vector<Case> cases{
        {"answered the frame before the deadline",
         {.status = 200, .body = "x", .delayFrames = 4},
         false,
         false},
        {"answered in the deadline's frame, after its timers", {.status = 200, .delayFrames = 5}, true, true},
        {"answered after the deadline", {.status = 200, .delayFrames = 9}, true, true},
        {"failed before the deadline", {.delayFrames = 4, .fails = true}, false, true},
        {"never answered", {.neverAnswers = true}, true, true},
    };
    for (const Case& c : cases) {
        auto rt = makeHeadless();
        auto http = std::make_unique<ScriptedHttp>();
        http->answer("http://127.0.0.1/", c.reply);
        // Taken before the move below empties http; the object itself lives on with the runtime,
        // so active() can still be asked at the end.
        ScriptedHttp& scripted = *http;
        rt->setHttp(std::move(http));
        Lifetime life;
        Heard heard;
        auto request = getWithin(*rt, life, "http://127.0.0.1/a", kDeadlineMs, [&](const HttpResponse& r) {
            heard.calls++;
            heard.last = r;
        });
        EXPECT_TRUE(request.isPending()) << c.what;
        // A full second of frames, well past frame 6 and the latest scripted answer at frame 10,
        // so a late second call would be counted too.
        rt->run(60);
        EXPECT_EQ(heard.calls, 1) << c.what;
        EXPECT_FALSE(request.isPending()) << c.what;
        EXPECT_EQ(heard.last.isError, c.isError) << c.what;
        // A plain failure is an error as well, so the text of timedOutResponse() is what tells the
        // two apart.
        EXPECT_EQ(heard.last.error == timedOutResponse().error, c.timesOut) << c.what;
        if (!c.isError) {
            EXPECT_EQ(heard.last.body, "x") << c.what;
        }
        // A time-out lets go of the request it gave up on.
        EXPECT_EQ(scripted.active(), 0u) << c.what;
    }
}

TEST(Deadline, NothingIsHeardAfterACancelOrOnceTheOwnerEnded) {
    struct Case {
        const char* what;
        std::function<void(DeadlineRequest&, std::optional<Lifetime>&)> end;
    };
    std::vector<Case> cases{
        {"cancelled", [](DeadlineRequest& r, std::optional<Lifetime>&) { r.cancel(); }},
        {"owner ended", [](DeadlineRequest&, std::optional<Lifetime>& life) { life->end(); }},
        {"owner gone", [](DeadlineRequest&, std::optional<Lifetime>& life) { life.reset(); }},
    };
    for (const Case& c : cases) {
        // A silent server would end in a time-out instead of an answer; both ways of completing
        // have to be stopped.
        for (bool answers : {true, false}) {
            auto rt = makeHeadless();
            auto http = std::make_unique<ScriptedHttp>();
            http->answer("http://127.0.0.1/",
                         answers ? ScriptedReply{.delayFrames = 3} : ScriptedReply{.neverAnswers = true});
            rt->setHttp(std::move(http));
            // Optional, so that a case can destroy the owner in mid-request with reset() while the
            // request object stays.
            std::optional<Lifetime> life{std::in_place};
            int calls = 0;
            auto request = getWithin(*rt, *life, "http://127.0.0.1/a", kDeadlineMs,
                                     [&](const HttpResponse&) { calls++; });
            // The request is ended after frame 2, before the answer due at frame 4 and the
            // time-out due at frame 6.
            rt->run(2);
            c.end(request, life);
            rt->run(60);
            EXPECT_EQ(calls, 0) << c.what << (answers ? ", answering" : ", silent");
        }
    }
}

TEST(Deadline, TheCompletionMayCancelOrStartAnotherRequest) {
    auto rt = makeHeadless();
    auto http = std::make_unique<ScriptedHttp>();
    http->answer("http://127.0.0.1/", {.status = 200});
    rt->setHttp(std::move(http));
    Lifetime life;
    int calls = 0;
    // Declared ahead of the calls because the completion refers to both; by the time it runs, at
    // frame 1, first has been assigned.
    DeadlineRequest first, second;
    first = getWithin(*rt, life, "http://127.0.0.1/a", kDeadlineMs, [&](const HttpResponse&) {
        calls++;
        first.cancel(); // already complete: does nothing
        second =
            getWithin(*rt, life, "http://127.0.0.1/b", kDeadlineMs, [&](const HttpResponse&) { calls++; });
    });
    rt->run(60);
    EXPECT_EQ(calls, 2);
}
