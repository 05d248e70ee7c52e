// After a score is taken by the score service, the recorded game that made it follows, so the
// service can play it through the rules: one POST of last_game.replay, gzip-compressed, sent
// once and silently (whatever becomes of it, the player sees nothing).
#pragma once

#include <Runtime.h>

#include <optional>
#include <string>

namespace replayUpload {

// Larger than this on the wire, a recording is not sent.
constexpr size_t kMaxWireBytes = size_t{256} << 10;
constexpr double kTimeoutMs = 30000;

// The address for a score's recording, its values encoded as the score upload encodes them.
std::string url(const std::string& serviceUrl, const std::string& name, long long score);
// The text as a gzip stream, or nothing when it does not fit in `limit` bytes.
std::optional<std::string> gzip(const std::string& text, size_t limit = kMaxWireBytes);
// Sends last_game.replay when it is the game of this score; false when nothing was sent.
bool send(engine::Runtime& rt, const std::string& serviceUrl, const std::string& name, long long score);

} // namespace replayUpload
