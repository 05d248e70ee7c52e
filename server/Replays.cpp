/*
 * Turns a recording's request into a ReplayUpload, or into the status and reason that refuse it,
 * and packs and unpacks gzip streams. Size, encoding, app, name and score are checked before any
 * unpacking here, so a request refused for one of them costs no inflation.
 */
#include "Replays.h"

#include "Http.h"

#include <zlib.h>

#include <algorithm>

namespace zserver {

std::string gzipped(const std::string& text) {
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // avail_out is the room left unused: of 120 bytes with 30 left, 90 are kept.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

std::variant<std::string, ReplayRefusal> gunzipBounded(const std::string& body, std::size_t limit) {
    bool tooLarge = false;
    auto out = http::gunzip(body, limit, &tooLarge);
    if (out) return std::move(*out);
    if (tooLarge) return ReplayRefusal{413, "larger than a recording once unpacked"};
    return ReplayRefusal{400, "not a gzip stream"};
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
    // Stands for a missing or malformed appid; parseWholeNumber takes no sign, so no query can
    // produce it.
    std::int64_t appId = -1;
    if (app)
        if (auto v = parseWholeNumber(*app)) appId = *v;
    if (std::find(appIds.begin(), appIds.end(), appId) == appIds.end())
        return ReplayRefusal{400, "no such app"};
    // The cast loses nothing, as the value has just been found equal to one of the int ids.
    u.appId = static_cast<int>(appId);
    auto name = param(query, "username");
    auto accepted = name ? acceptName(*name) : std::nullopt;
    if (!accepted) return ReplayRefusal{400, "not a name"};
    u.name = *accepted;
    auto score = param(query, "score");
    auto value = score ? parseWholeNumber(*score) : std::nullopt;
    if (!value || *value > maxScore) return ReplayRefusal{400, "not a score"};
    u.score = *value;
    // The body is already the text here, though its encoding must still have been named as gzip
    // above.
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
