/*
 * Races an HTTP answer against a timer and a cancel by the caller. All three meet in settle(),
 * which acts on the first and ignores the rest through the shared pending flag. The closure given
 * to the transport and the returned handle own the shared state; the timer only watches it.
 */
#include "Deadline.h"

#include "Runtime.h"

namespace engine {

struct DeadlineState {
    HttpClient* http = nullptr;
    int id = 0;
    TimerHandle timer;
    HttpCallback done;
    bool pending = true;
};

namespace {

// The one way out: whoever comes first completes, the others find nothing pending.
void settle(DeadlineState& s, const HttpResponse* response) {
    if (!s.pending) return;
    s.pending = false;
    s.timer.cancel();
    if (s.id) s.http->cancel(s.id);
    s.id = 0;
    // Moved out first, so a cancel() from inside the completion finds nothing pending and nothing
    // left to call.
    auto done = std::move(s.done);
    s.done = nullptr;
    if (response && done) done(*response);
}

} // namespace

void DeadlineRequest::cancel() const {
    if (state_) settle(*state_, nullptr);
}

bool DeadlineRequest::isPending() const {
    return state_ && state_->pending;
}

HttpResponse timedOutResponse() {
    HttpResponse r;
    r.isError = true;
    r.error = "no answer within the time-out";
    return r;
}

DeadlineRequest requestWithin(Runtime& rt, const Owner& owner, double deadlineMs, const HttpStart& start,
                              HttpCallback done) {
    auto s = std::make_shared<DeadlineState>();
    s->http = &rt.http();
    s->done = std::move(done);
    // Weak, so that a waiting timer does not keep the state alive.
    std::weak_ptr<DeadlineState> weak = s;
    s->timer = rt.timers().after(owner, deadlineMs, [weak] {
        if (auto st = weak.lock()) {
            HttpResponse late = timedOutResponse();
            settle(*st, &late);
        }
    });
    // The answer holds the state: the request lives until one of the three ends it.
    int id = start([s, owner](const HttpResponse& r) {
        s->id = 0; // finished: nothing left to cancel
        if (!owner.isGone()) settle(*s, &r);
    });
    // start() may have answered before returning; a settled request must not take the id.
    if (s->pending) s->id = id;
    return DeadlineRequest(s);
}

DeadlineRequest getWithin(Runtime& rt, const Owner& owner, const std::string& url, double deadlineMs,
                          HttpCallback done) {
    HttpClient& http = rt.http();
    // Capturing url by reference holds because requestWithin() calls start before it returns.
    return requestWithin(
        rt, owner, deadlineMs,
        [&http, &url, deadlineMs](HttpCallback cb) { return http.get(url, deadlineMs, std::move(cb)); },
        std::move(done));
}

} // namespace engine
