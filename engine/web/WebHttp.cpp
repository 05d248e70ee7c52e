// HTTP GET and POST through the browser. Replies arrive from the browser's event loop; they are
// queued there and handed out from poll(), on the frame, as the interface promises.
#include "Http.h"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace engine {

namespace {

// The same cap as the desktop client: replies of the score and ad services are small.
constexpr uint64_t kMaxBody = 8u << 20;

// The browser's own gzip (CompressionStream), which Emscripten's zlib port would otherwise bring
// along from outside. The compressed bytes come back through `reserve` (a buffer of that size in
// the game's memory, or null to drop them) and then `done(ok)`; a body larger than `limit`, or a
// browser without the stream, is done(0) with nothing reserved. Always answered asynchronously.
// clang-format off
EM_JS(void, pageGzip, (const char* data, int size, int limit, int client, int id, int reserve, int done), {
    var input = HEAPU8.slice(data, data + size);
    var finish = function(ok) { wasmTable.get(done)(client, id, ok ? 1 : 0); };
    if (typeof CompressionStream != "function") {
        setTimeout(function() { finish(false); }, 0);
        return;
    }
    var stream = new Blob([input]).stream().pipeThrough(new CompressionStream("gzip"));
    new Response(stream).arrayBuffer().then(function(buffer) {
        var out = new Uint8Array(buffer);
        if (out.length > limit) return finish(false);
        var at = wasmTable.get(reserve)(client, id, out.length);
        if (!at) return finish(false);
        HEAPU8.set(out, at);
        finish(true);
    }, function() { finish(false); });
});
// clang-format on

template <typename F> int tableIndex(F* f) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(f));
}

class FetchHttp : public HttpClient {
  public:
    FetchHttp() { live().insert(this); }
    ~FetchHttp() override {
        live().erase(this);
        // Requests still on their way answer into nothing (and keep their small record).
        for (auto& [fetch, id] : ids_)
            fetch->userData = nullptr;
    }

    int get(const std::string& url, double timeoutMs, HttpCallback done) override {
        int id = next_++;
        callbacks_[id] = std::move(done);
        start(id, "GET", url, {}, timeoutMs);
        return id;
    }

    int post(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
             double timeoutMs, HttpCallback done) override {
        int id = next_++;
        callbacks_[id] = std::move(done);
        Outgoing& out = outgoing_[id];
        out.body = body;
        out.headers = headers;
        start(id, "POST", url, out, timeoutMs);
        return id;
    }

    int postCompressed(const std::string& url, const std::string& text,
                       const std::vector<std::string>& headers, size_t maxWireBytes, double timeoutMs,
                       HttpCallback done) override {
        int id = next_++;
        callbacks_[id] = std::move(done);
        Outgoing& out = outgoing_[id];
        out.url = url;
        out.headers = headers;
        out.headers.push_back("Content-Encoding: gzip");
        out.timeoutMs = timeoutMs;
        pageGzip(text.data(), static_cast<int>(text.size()),
                 static_cast<int>(std::min<size_t>(maxWireBytes, INT32_MAX)), tableIndex(this), id,
                 tableIndex(&FetchHttp::reserveCompressed), tableIndex(&FetchHttp::compressed));
        return id;
    }

    // The request goes on, its answer unheard: this Emscripten's fetch does not abort on close,
    // and an answer arriving after a close would write into freed memory. One still being
    // compressed is never sent.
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
    // A POST's body and header lines, kept until the request is done: the browser reads them when
    // it starts, and a compressed one waits here for its bytes.
    struct Outgoing {
        std::string url, body;
        std::vector<std::string> headers;
        double timeoutMs = 0;
    };

    static std::set<FetchHttp*>& live() {
        static std::set<FetchHttp*> clients;
        return clients;
    }
    static FetchHttp* alive(int self) {
        auto* client = reinterpret_cast<FetchHttp*>(static_cast<std::intptr_t>(self));
        return live().count(client) ? client : nullptr;
    }

    void fail(int id, const char* why) {
        outgoing_.erase(id);
        HttpResponse r;
        r.isError = true;
        r.error = why;
        if (callbacks_.count(id)) ready_.emplace_back(id, std::move(r));
    }

    void start(int id, const char* method, const std::string& url, const Outgoing& out, double timeoutMs) {
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, method);
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        // Never 0, which fetch reads as no limit at all.
        attr.timeoutMSecs =
            static_cast<unsigned long>(std::ceil(timeoutMs >= 1 ? timeoutMs : kDefaultHttpTimeoutMs));
        attr.onsuccess = &FetchHttp::finished;
        attr.onerror = &FetchHttp::finished;
        attr.userData = this;
        // "Name: value" lines as the name, value pairs the browser takes; read as the request starts.
        std::vector<std::string> parts;
        for (const auto& line : out.headers) {
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            size_t value = line.find_first_not_of(' ', colon + 1);
            parts.push_back(line.substr(0, colon));
            parts.push_back(value == std::string::npos ? "" : line.substr(value));
        }
        std::vector<const char*> pairs;
        for (const auto& p : parts)
            pairs.push_back(p.c_str());
        pairs.push_back(nullptr);
        if (!out.headers.empty()) attr.requestHeaders = pairs.data();
        if (!out.body.empty()) {
            attr.requestData = out.body.data();
            attr.requestDataSize = out.body.size();
        }
        emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
        if (!fetch) {
            // Refused before it started (a malformed address): still answered from poll().
            fail(id, "request refused by the browser");
            return;
        }
        ids_[fetch] = id;
    }

    static char* reserveCompressed(int self, int id, int size) {
        FetchHttp* client = alive(self);
        if (!client) return nullptr;
        auto it = client->outgoing_.find(id);
        if (it == client->outgoing_.end() || !client->callbacks_.count(id)) return nullptr;
        it->second.body.assign(static_cast<size_t>(size), '\0');
        return it->second.body.data();
    }

    static void compressed(int self, int id, int ok) {
        FetchHttp* client = alive(self);
        if (!client) return;
        auto it = client->outgoing_.find(id);
        if (it == client->outgoing_.end()) return;
        if (!client->callbacks_.count(id)) {
            client->outgoing_.erase(it); // cancelled while it was being compressed
        } else if (!ok) {
            client->fail(id, "not sent: too large for the wire once compressed, or no compressor");
        } else {
            client->start(id, "POST", it->second.url, it->second, it->second.timeoutMs);
        }
    }

    static void finished(emscripten_fetch_t* fetch) {
        auto* self = static_cast<FetchHttp*>(fetch->userData);
        if (!self) return;
        // Closing after a time-out calls this once more, for a request already let go.
        auto it = self->ids_.find(fetch);
        if (it == self->ids_.end()) return;
        int id = it->second;
        self->ids_.erase(it);
        self->outgoing_.erase(id);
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
    std::map<int, Outgoing> outgoing_;
    std::vector<std::pair<int, HttpResponse>> ready_;
    int next_ = 1;
};

} // namespace

std::unique_ptr<HttpClient> makeFetchHttp() {
    return std::make_unique<FetchHttp>();
}

} // namespace engine
