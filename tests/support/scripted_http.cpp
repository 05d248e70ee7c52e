/*
 * Holds requests in the public `requests` list instead of sending them, so a test decides when
 * each stored callback runs and with what response.
 */
#include "scripted_http.h"

#include <algorithm>

namespace scripted_http {

int Client::get(const std::string& url, double timeoutMs, engine::HttpCallback done) {
    requests.push_back({next_, url, timeoutMs, std::move(done)});
    return next_++;
}

void Client::cancel(int id) {
    std::erase_if(requests, [id](const Request& r) { return r.id == id; });
}

bool Client::answer(const engine::HttpResponse& response) {
    if (requests.empty()) return false;
    // Taken out of the list before the callback runs, because a callback may call get or cancel,
    // which change `requests`.
    auto r = std::move(requests.front());
    requests.erase(requests.begin());
    r.done(response);
    return true;
}

engine::HttpResponse status(int code, std::string body) {
    engine::HttpResponse r;
    r.status = code;
    r.body = std::move(body);
    return r;
}

engine::HttpResponse transportFailure(std::string error) {
    engine::HttpResponse r;
    r.isError = true;
    r.error = std::move(error);
    return r;
}

std::vector<std::string> queryPairs(const std::string& url) {
    std::vector<std::string> out;
    auto q = url.find('?');
    if (q == std::string::npos) return out;
    const std::string rest = url.substr(q + 1);
    // With `<=` an empty last piece counts too: "a=1&" gives "a=1" and "".
    for (size_t at = 0; at <= rest.size();) {
        size_t amp = std::min(rest.find('&', at), rest.size());
        out.push_back(rest.substr(at, amp - at));
        at = amp + 1;
    }
    return out;
}

} // namespace scripted_http
