// HTTP GET through the browser's fetch. Replies arrive from the browser's event loop; they are
// queued there and handed out from poll(), on the frame, as the interface promises.
#include "Http.h"

#include <emscripten/fetch.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace engine {

namespace {

// The same cap as the desktop client: replies of the score and ad services are small.
constexpr uint64_t kMaxBody = 8u << 20;

class FetchHttp : public HttpClient {
  public:
    ~FetchHttp() override {
        // Requests still on their way answer into nothing (and keep their small record).
        for (auto& [fetch, id] : ids_)
            fetch->userData = nullptr;
    }

    int get(const std::string& url, double timeoutMs, HttpCallback done) override {
        int id = next_++;
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        // Never 0, which fetch reads as no limit at all.
        attr.timeoutMSecs =
            static_cast<unsigned long>(std::ceil(timeoutMs >= 1 ? timeoutMs : kDefaultHttpTimeoutMs));
        attr.onsuccess = &FetchHttp::finished;
        attr.onerror = &FetchHttp::finished;
        attr.userData = this;
        callbacks_[id] = std::move(done);
        emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
        if (!fetch) {
            // Refused before it started (a malformed address): still answered from poll().
            HttpResponse r;
            r.isError = true;
            r.error = "request refused by the browser";
            ready_.emplace_back(id, std::move(r));
            return id;
        }
        ids_[fetch] = id;
        return id;
    }

    // The request goes on, its answer unheard: this Emscripten's fetch does not abort on close,
    // and an answer arriving after a close would write into freed memory.
    void cancel(int id) override {
        callbacks_.erase(id);
        for (auto it = ready_.begin(); it != ready_.end();)
            it = it->first == id ? ready_.erase(it) : it + 1;
    }

    void poll() override {
        if (ready_.empty()) return;
        std::vector<std::pair<HttpCallback, HttpResponse>> batch;
        for (auto& [id, resp] : ready_) {
            auto cb = callbacks_.find(id);
            if (cb == callbacks_.end()) continue;
            batch.emplace_back(std::move(cb->second), std::move(resp));
            callbacks_.erase(cb);
        }
        ready_.clear();
        // Callbacks run after the bookkeeping so they may start or cancel requests freely.
        for (auto& [cb, resp] : batch)
            if (cb) cb(resp);
    }

    size_t active() const override { return callbacks_.size(); }

  private:
    static void finished(emscripten_fetch_t* fetch) {
        auto* self = static_cast<FetchHttp*>(fetch->userData);
        if (!self) return;
        // Closing after a time-out calls this once more, for a request already let go.
        auto it = self->ids_.find(fetch);
        if (it == self->ids_.end()) return;
        int id = it->second;
        self->ids_.erase(it);
        HttpResponse r;
        if (fetch->status == 0) {
            // No status: the network failed, the time-out passed or the browser refused (CORS).
            r.isError = true;
            r.error = fetch->statusText[0] ? fetch->statusText : "network error or time-out";
        } else if (fetch->numBytes > kMaxBody) {
            r.isError = true;
            r.error = "reply too large";
        } else {
            r.status = fetch->status;
            r.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
        }
        if (self->callbacks_.count(id)) self->ready_.emplace_back(id, std::move(r));
        emscripten_fetch_close(fetch);
    }

    std::map<int, HttpCallback> callbacks_;
    std::map<emscripten_fetch_t*, int> ids_;
    std::vector<std::pair<int, HttpResponse>> ready_;
    int next_ = 1;
};

} // namespace

std::unique_ptr<HttpClient> makeFetchHttp() {
    return std::make_unique<FetchHttp>();
}

} // namespace engine
