/*
 * Turns the text of a score request into checked values and score lists into the text of a reply.
 * On the way in, parseQuery splits the target and decodes each piece, and parseSubmission then
 * picks parameters out, stopping at the first one it refuses. On the way out, writeList puts a
 * header before the records, which come either from a kept BestList that stores its finished text
 * or from the entries of the reply itself. Both directions pass free text through cleanField, so
 * that a field can't contain the marks that separate fields and records.
 */
#include "Protocol.h"

#include "Calendar.h"
#include "libName.h"
#include "libString.h"
#include "libUtf8.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace zserver {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

// Works in one pass and never rescans its output, so "%2B" becomes 2 * 16 + 11 = 43, a "+" that
// stays a plus even when plusIsBlank is set.
std::string decodeEscapes(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (plusIsBlank && text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i]; // a stray "%" stands for itself
        }
    }
    return out;
}

QueryParams parseQuery(const std::string& target) {
    QueryParams query;
    auto mark = target.find('?');
    if (mark == std::string::npos) return query;
    std::string_view rest(target);
    rest.remove_prefix(mark + 1);
    // Pairs are cut at "&" and "=" before decoding, so an escaped "%26" or "%3D" stays part of its
    // key or value. A key without "=" gets an empty value.
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        query.emplace(decodeEscapes(pair.substr(0, eq), true),
                      eq == std::string_view::npos ? std::string()
                                                   : decodeEscapes(pair.substr(eq + 1), true));
    }
    return query;
}

std::optional<std::string> param(const QueryParams& query, const std::string& key) {
    auto it = query.find(key);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> parseWholeNumber(const std::string& text) {
    // The digit test comes first because from_chars alone would accept a leading minus. Empty text
    // is refused here too, which is how a missing parameter fails in parseSubmission.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits ends here as an error instead of wrapping round.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::string> acceptName(const std::string& typed) {
    auto checked = libName::check(typed);
    if (checked.problem != libName::Problem::none) return std::nullopt;
    return checked.name;
}

ParsedSubmission parseSubmission(const QueryParams& query, const std::vector<int>& appIds) {
    ParsedSubmission parsed;
    auto app = parseWholeNumber(param(query, "appid").value_or(""));
    // The comparison is made on the 64-bit value, so a huge number can't be cut down to a listed
    // id. After a match the cast to int below loses nothing.
    if (!app || std::find(appIds.begin(), appIds.end(), *app) == appIds.end()) {
        parsed.refusal = Refusal::wrongApp;
        return parsed;
    }
    Submission& s = parsed.submission;
    s.appId = static_cast<int>(*app);
    auto name = acceptName(param(query, "username").value_or(""));
    if (!name) {
        parsed.refusal = Refusal::badName;
        return parsed;
    }
    s.name = *name;
    auto score = parseWholeNumber(param(query, "score").value_or(""));
    if (!score || *score > maxScore) {
        parsed.refusal = Refusal::badScore;
        return parsed;
    }
    s.score = *score;
    // The descriptive fields never cause a refusal: a missing one is stored as "-".
    s.platform = cleanField(param(query, "platform").value_or(""));
    s.device = cleanField(param(query, "devicename").value_or(""));
    s.phone = cleanField(param(query, "phone").value_or(""));
    s.telco = cleanField(param(query, "telco").value_or(""));
    s.resolution = cleanField(param(query, "resolution").value_or(""));
    return parsed;
}

std::string cleanField(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        // A length of 0 marks a byte that starts no valid sequence. Only that byte is replaced,
        // and reading resumes at the next one.
        std::size_t n = libUtf8::sequenceLength(value, i);
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(value[i]);
        // Separators are single bytes, so longer sequences are copied whole. "a#b" becomes "a-b".
        if (n == 1 && (c == '*' || c == '~' || c == '#' || c == '|' || libUtf8::isControl(value, i, n)))
            out += '-';
        else
            out.append(value, i, n);
        i += n;
    }
    out = libString::trim(out);
    return out.empty() ? "-" : out;
}

namespace {

void writeRecords(std::string& body, const std::vector<ListEntry>& entries, int utcOffsetMinutes) {
    std::int64_t rank = 0;
    for (const auto& e : entries) {
        // The "~" goes between records only, with none before the first or after the last. Rank
        // counts from 1 by position, so equal scores still get different ranks.
        if (rank > 0) body += '~';
        ++rank;
        body += cleanField(e.name);
        body += '#';
        body += std::to_string(rank);
        body += '#';
        body += std::to_string(e.score);
        body += '#';
        body += formatDate(e.created, utcOffsetMinutes);
        body += '#';
        body += cleanField(e.location);
        body += '#';
        body += cleanField(e.device);
        body += '#';
        body += cleanField(e.platform);
    }
}

} // namespace

void BestList::appendRecords(std::string& body, int utcOffsetMinutes) const {
    // The first caller fixes both the text and its offset, while concurrent callers wait for it to
    // finish. Dates depend on the offset, so a call with another one writes its records afresh and
    // leaves the stored text alone.
    std::call_once(written_, [&] {
        writeRecords(records_, entries_, utcOffsetMinutes);
        recordsOffset_ = utcOffsetMinutes;
    });
    if (recordsOffset_ == utcOffsetMinutes)
        body += records_;
    else
        writeRecords(body, entries_, utcOffsetMinutes);
}

std::string writeList(const ListReply& list, int utcOffsetMinutes) {
    // With 12 entries and place 3 the reply starts "entries 12 place 3*"; an empty list ends right
    // after the "*".
    std::string body = "entries " + std::to_string(list.total) + " place " + std::to_string(list.place);
    body += '*';
    if (list.kept)
        list.kept->appendRecords(body, utcOffsetMinutes);
    else
        writeRecords(body, list.entries, utcOffsetMinutes);
    return body;
}

} // namespace zserver
