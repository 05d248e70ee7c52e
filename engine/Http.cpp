#include "Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace engine {

namespace {

class CurlHttp : public HttpClient {
  public:
    explicit CurlHttp(double defaultTimeoutMs) : defaultTimeoutMs_(defaultTimeoutMs) {}
    ~CurlHttp() override {
        if (!multi_) return;
        for (auto& [id, r] : requests_) {
            curl_multi_remove_handle(multi_, r.easy);
            curl_easy_cleanup(r.easy);
        }
        curl_multi_cleanup(multi_);
        curl_global_cleanup();
    }

    int get(const std::string& url, double timeoutMs, HttpCallback done) override {
        // libcurl and its TLS library cost several megabytes; a game that never goes online
        // (or not yet) does not pay for them.
        if (!multi_) {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            multi_ = curl_multi_init();
        }
        int id = next_++;
        CURL* easy = curl_easy_init();
        Request& r = requests_[id];
        r.easy = easy;
        r.done = std::move(done);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limitMs(timeoutMs));
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHttp::write);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r.body);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        curl_multi_add_handle(multi_, easy);
        return id;
    }

    void cancel(int id) override {
        if (completing_.erase(id) > 0) return;
        auto it = requests_.find(id);
        if (it == requests_.end()) return;
        curl_multi_remove_handle(multi_, it->second.easy);
        curl_easy_cleanup(it->second.easy);
        requests_.erase(it);
    }

    void poll() override {
        if (requests_.empty()) return;
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        std::vector<std::tuple<int, HttpCallback, HttpResponse>> finished;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            int id = static_cast<int>(reinterpret_cast<intptr_t>(priv));
            auto it = requests_.find(id);
            if (it == requests_.end()) continue;
            HttpResponse resp;
            if (msg->data.result != CURLE_OK) {
                resp.isError = true;
                resp.error = curl_easy_strerror(msg->data.result);
            } else {
                long status = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                resp.status = static_cast<int>(status);
                resp.body = std::move(it->second.body);
            }
            finished.emplace_back(id, std::move(it->second.done), std::move(resp));
            completing_.insert(id);
            curl_multi_remove_handle(multi_, it->second.easy);
            curl_easy_cleanup(it->second.easy);
            requests_.erase(it);
        }
        // Callbacks run after the bookkeeping so they may start or cancel requests freely; one
        // cancelled by an earlier completion of this batch stays silent.
        for (auto& [id, cb, resp] : finished)
            if (completing_.erase(id) > 0 && cb) cb(resp);
    }

    size_t active() const override { return requests_.size(); }

  private:
    // libcurl reads 0 as "no limit", so a request never gets 0.
    long limitMs(double timeoutMs) const {
        double ms = std::isfinite(timeoutMs) && timeoutMs > 0 ? timeoutMs : defaultTimeoutMs_;
        if (!std::isfinite(ms) || ms <= 0) ms = kDefaultHttpTimeoutMs;
        return static_cast<long>(std::ceil(std::min(ms, 24.0 * 3600 * 1000)));
    }
    double defaultTimeoutMs_;
    struct Request {
        CURL* easy = nullptr;
        std::string body;
        HttpCallback done;
    };
    static size_t write(char* data, size_t size, size_t n, void* user) {
        auto* body = static_cast<std::string*>(user);
        // Replies of the score and ad services are small; a runaway body is cut off.
        if (body->size() > (8u << 20)) return 0;
        body->append(data, size * n);
        return size * n;
    }
    CURLM* multi_ = nullptr;
    std::map<int, Request> requests_;
    std::set<int> completing_;
    int next_ = 1;
};

} // namespace

std::unique_ptr<HttpClient> makeCurlHttp(double defaultTimeoutMs) {
    return std::make_unique<CurlHttp>(defaultTimeoutMs);
}

int ScriptedHttp::get(const std::string& url, double, HttpCallback done) {
    requested.push_back(url);
    const ScriptedReply* reply = nullptr;
    size_t best = 0;
    for (const auto& [prefix, r] : script_)
        if (url.starts_with(prefix) && (!reply || prefix.size() > best)) reply = &r, best = prefix.size();
    Pending p;
    p.done = std::move(done);
    if (!reply || reply->fails) {
        p.duePoll = polls_ + 1 + (reply ? reply->delayFrames : 0);
        p.response.isError = true;
        p.response.error = reply ? "network failure" : "could not resolve host";
    } else {
        p.duePoll = reply->neverAnswers ? -1 : polls_ + 1 + reply->delayFrames;
        p.response.status = reply->status;
        p.response.body = reply->body;
    }
    int id = next_++;
    pending_[id] = std::move(p);
    return id;
}

void ScriptedHttp::cancel(int id) {
    pending_.erase(id);
}

void ScriptedHttp::poll() {
    polls_++;
    std::vector<int> due;
    for (const auto& [id, p] : pending_)
        if (p.duePoll >= 0 && p.duePoll <= polls_) due.push_back(id);
    for (int id : due) {
        auto it = pending_.find(id);
        if (it == pending_.end()) continue; // cancelled by an earlier completion of this poll
        Pending p = std::move(it->second);
        pending_.erase(it);
        if (p.done) p.done(p.response);
    }
}

} // namespace engine
