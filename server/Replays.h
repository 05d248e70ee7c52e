// POST /api/v2/replays: a recorded game sent after its score, read into what the queue keeps.
// The handler sees only the query, the body's encoding and the body, so it fits any HTTP layer.
#pragma once

#include "Protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zserver {

// At most this on the wire (the game sends no more), and this once unpacked (the verifier reads
// no more: a larger one is a bomb, not a game).
constexpr std::size_t maxReplayWireBytes = std::size_t{256} << 10;
constexpr std::size_t maxReplayBytes = std::size_t{24} << 20;

struct ReplayUpload {
    int appId = 0;
    std::string name;
    std::int64_t score = 0;
    std::string text; // the recording, unpacked
};

struct ReplayRefusal {
    int status = 400;
    std::string reason;
};

// Checks the query as a score's is checked and unpacks a gzip body within the bounds above.
// `unpacked`: the HTTP layer has already undone the Content-Encoding (within maxReplayBytes).
std::variant<ReplayUpload, ReplayRefusal>
readReplayUpload(const QueryParams& query, const std::string& contentEncoding, const std::string& body,
                 const std::vector<int>& appIds, bool unpacked = false);

// The text as one gzip stream, as the game sends a recording.
std::string gzipped(const std::string& text);

// The gzip stream unpacked, or nothing when it is damaged or unpacks past `limit` bytes.
std::variant<std::string, ReplayRefusal> gunzipBounded(const std::string& body, std::size_t limit);

} // namespace zserver
