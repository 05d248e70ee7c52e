// The score service's side of the game's protocol: reading a submission's query and writing the
// score lists in the text format that the game cuts with splitBySub.
#pragma once

#include "libName.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zserver {

// Decoded query pairs; a key may come more than once.
using QueryParams = std::multimap<std::string, std::string>;

// A score as the game sends it, after checking.
struct Submission {
    int appId = 0;
    std::string name;
    std::int64_t score = 0;
    std::string platform, device, phone, telco, resolution;
    std::string address = {}; // the client's address, which a recorded game of the score must share
};

// One stored entry as a list shows it.
struct ListEntry {
    std::string name;
    std::int64_t score = 0;
    std::int64_t created = 0; // seconds since 1970-01-01 UTC
    std::string location;     // empty: unknown
    std::string device;
    std::string platform;
};

// A period's best as a store keeps it for every reply that shows it: the records are written
// once, for the calendar that first asks (a server has one; another is written afresh).
class BestList {
  public:
    explicit BestList(std::vector<ListEntry> entries) : entries_(std::move(entries)) {}
    const std::vector<ListEntry>& entries() const { return entries_; }
    // Appends the records of the reply body (see writeList).
    void appendRecords(std::string& body, int utcOffsetMinutes) const;

  private:
    std::vector<ListEntry> entries_;
    mutable std::once_flag written_;
    mutable std::string records_;
    mutable int recordsOffset_ = 0;
};

struct ListReply {
    std::vector<ListEntry> entries; // best first
    std::int64_t total = 0;         // entries in the period, not only those shown
    std::int64_t place = 0;         // where oldscore would stand
    // The kept list the entries were copied from, if any: the body is written from it.
    std::shared_ptr<const BestList> kept = {};
};

constexpr std::int64_t maxScore = 999'999'999;
constexpr std::size_t maxNameBytes = libName::maxBytes;

enum class Refusal { none, wrongApp, badName, badScore };

struct ParsedSubmission {
    Refusal refusal = Refusal::none;
    Submission submission;
};

// "%XX" escapes undone (a stray '%' stands for itself); '+' is a blank in a query, itself in a path.
std::string decodeEscapes(std::string_view text, bool plusIsBlank);

// The query of a request target ("/path?a=1&b=x+y"), decoded as the game encodes it: "%XX" for a
// byte and "+" for a blank.
QueryParams parseQuery(const std::string& target);

// The first value of a key, if the query has it.
std::optional<std::string> param(const QueryParams& query, const std::string& key);

// A whole decimal number with no sign, or nothing.
std::optional<std::int64_t> parseWholeNumber(const std::string& text);

// The trimmed name when libName's rule, which the upload dialog applies too, takes it.
std::optional<std::string> acceptName(const std::string& typed);

// Reads a sendscore query; appIds are the applications this server serves.
ParsedSubmission parseSubmission(const QueryParams& query, const std::vector<int>& appIds);

// A value made safe for a reply field: never empty, no separator of the reply, valid UTF-8.
std::string cleanField(const std::string& value);

// The reply body: a summary section, then the records, each of name, rank, score, date,
// location, device, platform. utcOffsetMinutes sets the calendar of the dates.
std::string writeList(const ListReply& list, int utcOffsetMinutes);

} // namespace zserver
