// A request with a deadline on the frame clock: its answer, its failure or its time-out, exactly
// one of them and once, reaches the completion; nothing does after a cancel or once the owner's
// life ended. Counted in frames, a server that never answers times out alike in every run,
// whatever the transport does.
// Thread rule: event thread only.
#pragma once

#include "Display.h"
#include "Http.h"
#include "Timers.h"

#include <functional>
#include <memory>
#include <string>

namespace engine {

class Runtime;

struct DeadlineState;

class DeadlineRequest {
  public:
    DeadlineRequest() = default;
    explicit DeadlineRequest(std::shared_ptr<DeadlineState> s) : state_(std::move(s)) {}
    // Drops the request unheard; does nothing once it completed.
    void cancel() const;
    // Started and neither completed nor cancelled.
    bool isPending() const;
    explicit operator bool() const { return isPending(); }

  private:
    std::shared_ptr<DeadlineState> state_;
};

// Starts one HTTP request with the completion given, returning its id; any method the client has.
using HttpStart = std::function<int(HttpCallback done)>;

// What the completion hears when the deadline passes first.
HttpResponse timedOutResponse();

DeadlineRequest requestWithin(Runtime& rt, const Owner& owner, double deadlineMs, const HttpStart& start,
                              HttpCallback done);
// A GET whose transport time-out is the deadline too.
DeadlineRequest getWithin(Runtime& rt, const Owner& owner, const std::string& url, double deadlineMs,
                          HttpCallback done);

} // namespace engine
