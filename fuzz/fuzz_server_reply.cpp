// The score server's query parser and list writer on arbitrary bytes: whatever a client sends,
// a score that is taken comes back through the game's splitBySub exactly as stored, and every
// record keeps its seven fields.
#include "Calendar.h"
#include "Protocol.h"
#include "libString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int offset = static_cast<int>(data[0]) * 11 - 1400;
    const std::string target =
        "/api/getphone/sendscore.php?" + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    auto query = zserver::parseQuery(target);
    auto parsed = zserver::parseSubmission(query, {10001});

    zserver::ListReply reply;
    std::int64_t created = static_cast<std::int64_t>(size) * 86399 - 40000000;
    if (parsed.refusal == zserver::Refusal::none) {
        const auto& s = parsed.submission;
        check(!s.name.empty() && s.name.size() <= zserver::maxNameBytes && s.score <= zserver::maxScore);
        reply.entries.push_back({s.name, s.score, created, "", s.device, s.platform});
    }
    // Raw values as a deployment might store them, uncleaned.
    reply.entries.push_back({zserver::param(query, "username").value_or(""), 0, -created,
                             zserver::param(query, "location").value_or(""),
                             zserver::param(query, "devicename").value_or(""),
                             zserver::param(query, "platform").value_or("")});
    reply.total = static_cast<std::int64_t>(reply.entries.size());
    reply.place = 1;

    auto body = zserver::writeList(reply, offset);
    auto sections = libString::splitBySub(body, '*');
    check(sections.size() == 2);
    auto records = libString::splitBySub(sections[1], '~');
    check(records.size() == reply.entries.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto fields = libString::splitBySub(records[i], '#');
        check(fields.size() == 7);
        check(fields[1] == std::to_string(i + 1));
        check(fields[2] == std::to_string(reply.entries[i].score));
        check(fields[3] == zserver::formatDate(reply.entries[i].created, offset));
    }
    if (parsed.refusal == zserver::Refusal::none)
        check(libString::splitBySub(records[0], '#')[0] == parsed.submission.name);
    return 0;
}
