// HTTP GET with a time-out and cancellation, completed on the event thread.
// Backend: libcurl's multi interface, polled once a frame by the runtime. libcurl is opened on the
// first request; where it cannot be, every request fails as a network failure does.
#pragma once

#include "Display.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct HttpResponse {
    bool isError = false; // transport failure or time-out: no status
    int status = 0;
    std::string body;
    std::string error;
};

using HttpCallback = std::function<void(const HttpResponse&)>;

// No scheme any back end fetches: the request fails as an unreachable host.
inline constexpr const char* kUnsendableUrl = "unsendable:";

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Returns a request id (> 0); the callback runs once, from poll(), unless cancelled first.
    // Every request ends by its time-out: one of 0 or less (or not a number) means the client's
    // default time-out, and a fraction of a millisecond rounds up.
    virtual int get(const std::string& url, double timeoutMs, HttpCallback done) = 0;
    // Bound to an owner: the completion is dropped, unheard, once the owner is removed or destroyed.
    int get(const Owner& owner, const std::string& url, double timeoutMs, HttpCallback done) {
        return get(url, timeoutMs, [owner, d = std::move(done)](const HttpResponse& r) {
            if (!isGone(owner) && d) d(r);
        });
    }
    // A POST of `body` with extra header lines ("Name: value"), completed as a GET is. A back end
    // that cannot send one fails it as a network failure, at a poll like any answer.
    virtual int post(const std::string& /*url*/, const std::string& /*body*/,
                     const std::vector<std::string>& /*headers*/, double timeoutMs, HttpCallback done) {
        return get(kUnsendableUrl, timeoutMs, std::move(done));
    }
    // A POST of `text` gzip-compressed by a back end that has a compressor of its own (the
    // browser's), with "Content-Encoding: gzip" added to the header lines. Compressed larger than
    // `maxWireBytes`, it is not sent and fails as an error. A back end without one fails it as a
    // network failure; the desktop compresses before post() instead.
    virtual int postCompressed(const std::string& /*url*/, const std::string& /*text*/,
                               const std::vector<std::string>& /*headers*/, size_t /*maxWireBytes*/,
                               double timeoutMs, HttpCallback done) {
        return get(kUnsendableUrl, timeoutMs, std::move(done));
    }
    // Also honoured from another request's completion in the same poll.
    virtual void cancel(int id) = 0;
    virtual void poll() = 0;
    virtual size_t active() const = 0;
};

constexpr double kDefaultHttpTimeoutMs = 30000;
inline constexpr const char* kCurlLibrary = "libcurl.so.4";
// library: the shared library to open in place of the system's libcurl.
std::unique_ptr<HttpClient> makeCurlHttp(double defaultTimeoutMs = kDefaultHttpTimeoutMs,
                                         const std::string& library = kCurlLibrary);

// What a scripted back end answers for a URL.
struct ScriptedReply {
    int status = 200;
    std::string body = {};
    int delayFrames = 0;       // polls before the answer; 0 answers at the next poll
    bool fails = false;        // a network failure instead of an answer
    bool neverAnswers = false; // the request hangs until cancelled
};

// Answers from a script, frame for frame, for tests that must replay: no sockets, no threads.
// A URL with no script fails as an unreachable host does.
class ScriptedHttp : public HttpClient {
  public:
    using HttpClient::get;
    // Answers every URL that starts with prefix; the longest matching prefix wins.
    void answer(const std::string& prefix, ScriptedReply reply) { script_[prefix] = std::move(reply); }
    int get(const std::string& url, double timeoutMs, HttpCallback done) override;
    int post(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
             double timeoutMs, HttpCallback done) override;
    void cancel(int id) override;
    void poll() override;
    size_t active() const override { return pending_.size(); }
    // Every URL asked for, in order, and the body and header lines of each POST among them.
    std::vector<std::string> requested;
    struct Posted {
        std::string url, body;
        std::vector<std::string> headers;
    };
    std::vector<Posted> posted;

  private:
    struct Pending {
        int64_t duePoll = 0; // < 0: never
        HttpResponse response;
        HttpCallback done;
    };
    std::map<std::string, ScriptedReply> script_;
    std::map<int, Pending> pending_;
    int64_t polls_ = 0;
    int next_ = 1;
};
#ifdef __EMSCRIPTEN__
// The browser's fetch, for the web build.
std::unique_ptr<HttpClient> makeFetchHttp();
#endif

} // namespace engine
