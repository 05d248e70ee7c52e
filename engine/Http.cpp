#include "Http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace engine {

namespace {

// The part of libcurl the client uses, opened on the first request rather than linked: libcurl
// brings two dozen libraries of its own (TLS, compression, name lookup, ...) that a game offline,
// or not online yet, need not load before its first frame.
struct CurlApi {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_global_cleanup) globalCleanup = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_multi_add_handle) multiAdd = nullptr;
    decltype(&curl_multi_remove_handle) multiRemove = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

struct LoadedCurl {
    bool ok = false;
    CurlApi api;
    std::string error;
};

// Looks a function up; the first one missing is named in `error`.
template <typename Fn> void resolve(void* handle, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && error.empty()) error = std::string("no ") + name + " in it";
}

LoadedCurl openCurl(const std::string& library) {
    LoadedCurl l;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        l.error = "cannot load " + library + (why ? std::string(": ") + why : std::string());
        return l;
    }
    CurlApi& a = l.api;
    std::string missing;
    resolve(handle, "curl_global_init", a.globalInit, missing);
    resolve(handle, "curl_global_cleanup", a.globalCleanup, missing);
    resolve(handle, "curl_multi_init", a.multiInit, missing);
    resolve(handle, "curl_multi_cleanup", a.multiCleanup, missing);
    resolve(handle, "curl_multi_add_handle", a.multiAdd, missing);
    resolve(handle, "curl_multi_remove_handle", a.multiRemove, missing);
    resolve(handle, "curl_multi_perform", a.multiPerform, missing);
    resolve(handle, "curl_multi_info_read", a.multiInfoRead, missing);
    resolve(handle, "curl_easy_init", a.easyInit, missing);
    resolve(handle, "curl_easy_cleanup", a.easyCleanup, missing);
    resolve(handle, "curl_easy_setopt", a.easySetopt, missing);
    resolve(handle, "curl_easy_getinfo", a.easyGetinfo, missing);
    resolve(handle, "curl_easy_strerror", a.easyStrerror, missing);
    resolve(handle, "curl_slist_append", a.slistAppend, missing);
    resolve(handle, "curl_slist_free_all", a.slistFreeAll, missing);
    if (!missing.empty()) {
        dlclose(handle);
        l.error = "cannot use " + library + ": " + missing;
        return l;
    }
    // Never closed: libcurl's TLS library leaves exit handlers behind.
    l.ok = true;
    return l;
}

// Opened once per process for each name; a library that failed to open is not tried again.
const LoadedCurl& loadCurl(const std::string& library) {
    static std::mutex lock;
    static std::map<std::string, LoadedCurl> loaded;
    std::lock_guard<std::mutex> hold(lock);
    auto it = loaded.find(library);
    if (it == loaded.end()) it = loaded.emplace(library, openCurl(library)).first;
    return it->second;
}

class CurlHttp : public HttpClient {
  public:
    CurlHttp(double defaultTimeoutMs, std::string library)
        : defaultTimeoutMs_(defaultTimeoutMs), library_(std::move(library)) {}
    ~CurlHttp() override {
        if (!multi_) return;
        for (auto& [id, r] : requests_)
            drop(r);
        curl().multiCleanup(multi_);
        curl().globalCleanup();
    }

    int get(const std::string& url, double timeoutMs, HttpCallback done) override {
        int id = next_++;
        if (Request* r = begin(id, url, timeoutMs, std::move(done))) curl().multiAdd(multi_, r->easy);
        return id;
    }

    int post(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
             double timeoutMs, HttpCallback done) override {
        int id = next_++;
        Request* r = begin(id, url, timeoutMs, std::move(done));
        if (!r) return id;
        const CurlApi& c = curl();
        r->sent = body;
        for (const auto& h : headers)
            r->headers = curlSlistAppend(r->headers, h.c_str());
        // No "Expect: 100-continue" wait: the body is small and the server answers at once.
        r->headers = curlSlistAppend(r->headers, "Expect:");
        c.easySetopt(r->easy, CURLOPT_POST, 1L);
        c.easySetopt(r->easy, CURLOPT_POSTFIELDS, r->sent.data());
        c.easySetopt(r->easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->sent.size()));
        c.easySetopt(r->easy, CURLOPT_HTTPHEADER, r->headers);
        // Redirected, a POST would turn into a GET of another address.
        c.easySetopt(r->easy, CURLOPT_FOLLOWLOCATION, 0L);
        c.multiAdd(multi_, r->easy);
        return id;
    }

  private:
    struct Request;
    // The request's handle with the options every request has, not yet added; null when it failed
    // before it started (the reason is kept for the next poll).
    Request* begin(int id, const std::string& url, double timeoutMs, HttpCallback done) {
        Request& r = requests_[id];
        r.done = std::move(done);
        if (std::string why; !start(why)) {
            r.failure = why;
            return nullptr;
        }
        const CurlApi& c = curl();
        r.easy = c.easyInit();
        if (!r.easy) {
            r.failure = "cannot start a request";
            return nullptr;
        }
        CURL* easy = r.easy;
        c.easySetopt(easy, CURLOPT_URL, url.c_str());
        c.easySetopt(easy, CURLOPT_TIMEOUT_MS, limitMs(timeoutMs));
        c.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        c.easySetopt(easy, CURLOPT_MAXREDIRS, 5L);
        c.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
        c.easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        c.easySetopt(easy, CURLOPT_WRITEFUNCTION, &CurlHttp::write);
        c.easySetopt(easy, CURLOPT_WRITEDATA, &r.body);
        c.easySetopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        return &r;
    }

  public:
    void cancel(int id) override {
        if (completing_.erase(id) > 0) return;
        auto it = requests_.find(id);
        if (it == requests_.end()) return;
        drop(it->second);
        requests_.erase(it);
    }

    void poll() override {
        if (requests_.empty()) return;
        std::vector<std::tuple<int, HttpCallback, HttpResponse>> finished;
        // Requests that never reached libcurl fail as a network failure does, at a poll like any answer.
        for (auto it = requests_.begin(); it != requests_.end();) {
            if (it->second.easy) {
                ++it;
                continue;
            }
            HttpResponse resp;
            resp.isError = true;
            resp.error = it->second.failure;
            finished.emplace_back(it->first, std::move(it->second.done), std::move(resp));
            completing_.insert(it->first);
            it = requests_.erase(it);
        }
        if (multi_) collect(finished);
        // Callbacks run after the bookkeeping so they may start or cancel requests freely; one
        // cancelled by an earlier completion of this batch stays silent.
        for (auto& [id, cb, resp] : finished)
            if (completing_.erase(id) > 0 && cb) cb(resp);
    }

    size_t active() const override { return requests_.size(); }

  private:
    struct Request {
        CURL* easy = nullptr; // null: the request failed before it started, for this reason
        std::string failure;
        std::string body;
        HttpCallback done;
        std::string sent;              // a POST's body, kept while libcurl reads it
        curl_slist* headers = nullptr; // a POST's header lines
    };

    const CurlApi& curl() const { return api_; }

    bool start(std::string& why) {
        if (multi_) return true;
        const LoadedCurl& loaded = loadCurl(library_);
        if (!loaded.ok) {
            why = loaded.error;
            return false;
        }
        api_ = loaded.api; // a copy: this client never reaches back into the process-wide table
        curl().globalInit(CURL_GLOBAL_DEFAULT);
        multi_ = curl().multiInit();
        if (!multi_) {
            curl().globalCleanup();
            why = "cannot start " + library_;
        }
        return multi_ != nullptr;
    }

    void drop(Request& r) {
        if (r.headers) curl().slistFreeAll(r.headers);
        r.headers = nullptr;
        if (!r.easy) return;
        curl().multiRemove(multi_, r.easy);
        curl().easyCleanup(r.easy);
        r.easy = nullptr;
    }
    curl_slist* curlSlistAppend(curl_slist* list, const char* line) { return curl().slistAppend(list, line); }

    void collect(std::vector<std::tuple<int, HttpCallback, HttpResponse>>& finished) {
        const CurlApi& c = curl();
        int running = 0;
        c.multiPerform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = c.multiInfoRead(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            c.easyGetinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            int id = static_cast<int>(reinterpret_cast<intptr_t>(priv));
            auto it = requests_.find(id);
            if (it == requests_.end()) continue;
            HttpResponse resp;
            if (msg->data.result != CURLE_OK) {
                resp.isError = true;
                resp.error = c.easyStrerror(msg->data.result);
            } else {
                long status = 0;
                c.easyGetinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                resp.status = static_cast<int>(status);
                resp.body = std::move(it->second.body);
            }
            finished.emplace_back(id, std::move(it->second.done), std::move(resp));
            completing_.insert(id);
            drop(it->second);
            requests_.erase(it);
        }
    }

    // libcurl reads 0 as "no limit", so a request never gets 0.
    long limitMs(double timeoutMs) const {
        double ms = std::isfinite(timeoutMs) && timeoutMs > 0 ? timeoutMs : defaultTimeoutMs_;
        if (!std::isfinite(ms) || ms <= 0) ms = kDefaultHttpTimeoutMs;
        return static_cast<long>(std::ceil(std::min(ms, 24.0 * 3600 * 1000)));
    }
    static size_t write(char* data, size_t size, size_t n, void* user) {
        auto* body = static_cast<std::string*>(user);
        // Replies of the score and ad services are small; a runaway body is cut off.
        if (body->size() > (8u << 20)) return 0;
        body->append(data, size * n);
        return size * n;
    }

    double defaultTimeoutMs_;
    std::string library_;
    CurlApi api_;
    CURLM* multi_ = nullptr;
    std::map<int, Request> requests_;
    std::set<int> completing_;
    int next_ = 1;
};

} // namespace

std::unique_ptr<HttpClient> makeCurlHttp(double defaultTimeoutMs, const std::string& library) {
    return std::make_unique<CurlHttp>(defaultTimeoutMs, library);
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

int ScriptedHttp::post(const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers, double timeoutMs, HttpCallback done) {
    posted.push_back({url, body, headers});
    return get(url, timeoutMs, std::move(done));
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
