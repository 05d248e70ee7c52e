#include "Replays.h"

#include <zlib.h>

#include <algorithm>

namespace zserver {

std::variant<std::string, ReplayRefusal> gunzipBounded(const std::string& body, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 16 + 15) != Z_OK) return ReplayRefusal{500, "cannot unpack"};
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        std::size_t n = sizeof buffer - z.avail_out;
        // Counted before it is kept, so a bomb costs one buffer beyond the limit at most.
        if (out.size() + n > limit) {
            inflateEnd(&z);
            return ReplayRefusal{413, "larger than a recording once unpacked"};
        }
        out.append(buffer, n);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return ReplayRefusal{400, "not a gzip stream"};
    return out;
}

std::variant<ReplayUpload, ReplayRefusal> readReplayUpload(const QueryParams& query,
                                                           const std::string& contentEncoding,
                                                           const std::string& body,
                                                           const std::vector<int>& appIds, bool unpacked) {
    if (body.size() > (unpacked ? maxReplayBytes : maxReplayWireBytes))
        return ReplayRefusal{413, "larger than a recording is sent"};
    if (contentEncoding != "gzip") return ReplayRefusal{415, "a recording comes gzip-compressed"};
    ReplayUpload u;
    auto app = param(query, "appid");
    std::int64_t appId = -1;
    if (app)
        if (auto v = parseWholeNumber(*app)) appId = *v;
    if (std::find(appIds.begin(), appIds.end(), appId) == appIds.end())
        return ReplayRefusal{400, "no such app"};
    u.appId = static_cast<int>(appId);
    auto name = param(query, "username");
    auto accepted = name ? acceptName(*name) : std::nullopt;
    if (!accepted) return ReplayRefusal{400, "not a name"};
    u.name = *accepted;
    auto score = param(query, "score");
    auto value = score ? parseWholeNumber(*score) : std::nullopt;
    if (!value || *value > maxScore) return ReplayRefusal{400, "not a score"};
    u.score = *value;
    if (unpacked) {
        u.text = body;
        return u;
    }
    auto text = gunzipBounded(body, maxReplayBytes);
    if (auto* refused = std::get_if<ReplayRefusal>(&text)) return *refused;
    u.text = std::move(std::get<std::string>(text));
    return u;
}

} // namespace zserver
