// An HTTP back end that holds every request until the test answers it.
#pragma once

#include <Http.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace support {

class HeldHttp : public engine::HttpClient {
  public:
    struct Pending {
        int id;
        std::string url;
        engine::HttpCallback done; // kept after a cancel, for a test to play a late reply by hand
        bool answered = false, cancelled = false;
        bool open() const { return !answered && !cancelled; }
    };
    int get(const std::string& url, double, engine::HttpCallback done) override {
        requests.push_back({++last_, url, std::move(done)});
        return last_;
    }
    void cancel(int id) override {
        cancelled.push_back(id);
        for (auto& r : requests)
            if (r.id == id) r.cancelled = true;
    }
    void poll() override {}
    size_t active() const override {
        return static_cast<size_t>(
            std::count_if(requests.begin(), requests.end(), [](const Pending& r) { return r.open(); }));
    }
    // Answers the latest request, unless it was answered or cancelled already.
    void answer(int status, const std::string& body) {
        if (requests.empty() || !requests.back().open()) return;
        engine::HttpResponse r;
        r.status = status;
        r.body = body;
        requests.back().answered = true;
        if (auto done = requests.back().done) done(r);
    }
    std::vector<Pending> requests;
    std::vector<int> cancelled;

  private:
    int last_ = 0;
};

} // namespace support
