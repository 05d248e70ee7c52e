#include "ReplayUpload.h"

#include "GameReplay.h"
#include "global.h"
#include "libString.h"

#include <JsonReader.h>

#include <nlohmann/json.hpp>

#ifndef __EMSCRIPTEN__
#include <zlib.h>
#endif

namespace replayUpload {

std::string url(const std::string& serviceUrl, const std::string& name, long long score) {
    std::string u = serviceUrl;
    if (!u.empty() && u.back() != '/') u += '/';
    u += "api/v2/replays?appid=" + std::to_string(_APP_ID);
    u += "&username=" + libString::encodeUrl(name).value_or("");
    u += "&score=" + std::to_string(score);
    return u;
}

#ifndef __EMSCRIPTEN__
std::optional<std::string> gzip(const std::string& text, size_t limit) {
    z_stream z{};
    // 16 + 15: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(std::min(limit, static_cast<size_t>(deflateBound(&z, text.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    size_t written = out.size() - z.avail_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}
#endif

bool send(engine::Runtime& rt, const std::string& serviceUrl, const std::string& name, long long score) {
    if (serviceUrl.empty()) return false;
    auto text = rt.files().readDocument(gameReplay::kFileName);
    if (!text) return false;
    // Another game's recording (a score from an older game, a file left from before) stays home.
    auto header = engine::readJson(text->substr(0, text->find('\n')), {1 << 16}).value;
    if (!header.is_object() || header.value("score", -1LL) != score) return false;
    const std::vector<std::string> headers{"Content-Type: text/plain"};
    auto ignored = [](const engine::HttpResponse&) {};
#ifdef __EMSCRIPTEN__
    // The browser compresses (and holds back what would not fit) on its way out.
    rt.http().postCompressed(url(serviceUrl, name, score), *text, headers, kMaxWireBytes, kTimeoutMs,
                             ignored);
#else
    auto body = gzip(*text);
    if (!body) return false;
    auto sent = headers;
    sent.push_back("Content-Encoding: gzip");
    rt.http().post(url(serviceUrl, name, score), *body, sent, kTimeoutMs, ignored);
#endif
    // Sent once: the file goes, whatever the answer.
    rt.files().writeDocument(gameReplay::kFileName, "");
    return true;
}

} // namespace replayUpload
