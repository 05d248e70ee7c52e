// HTTP GET with a time-out and cancellation, completed on the event thread.
// Backend: libcurl's multi interface, polled once a frame by the runtime.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine {

struct HttpResponse {
    bool isError = false;  // transport failure or time-out: no status
    int status = 0;
    std::string body;
    std::string error;
};

using HttpCallback = std::function<void(const HttpResponse&)>;

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Returns a request id (> 0); the callback runs once, from poll(), unless cancelled first.
    virtual int get(const std::string& url, double timeoutMs, HttpCallback done) = 0;
    virtual void cancel(int id) = 0;
    virtual void poll() = 0;
    virtual size_t active() const = 0;
};

std::unique_ptr<HttpClient> makeCurlHttp();
#ifdef __EMSCRIPTEN__
// The browser's fetch, for the web build.
std::unique_ptr<HttpClient> makeFetchHttp();
#endif

} // namespace engine
