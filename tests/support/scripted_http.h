// An HTTP client for tests that keeps every request until the test answers it.
#pragma once

#include <Http.h>

#include <string>
#include <vector>

namespace scripted_http {

class Client : public engine::HttpClient {
  public:
    struct Request {
        int id;
        std::string url;
        double timeoutMs;
        engine::HttpCallback done;
    };

    int get(const std::string& url, double timeoutMs, engine::HttpCallback done) override;
    void cancel(int id) override;
    void poll() override {}
    size_t active() const override { return requests.size(); }
    // Completes the oldest request; false when none is waiting.
    bool answer(const engine::HttpResponse& response);

    std::vector<Request> requests;

  private:
    int next_ = 1;
};

engine::HttpResponse status(int code, std::string body = "");
engine::HttpResponse transportFailure(std::string error = "Timeout was reached");
// The query string's pairs, in their order.
std::vector<std::string> queryPairs(const std::string& url);

} // namespace scripted_http
