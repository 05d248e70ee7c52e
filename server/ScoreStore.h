// Where the scores live: one small interface, on SQLite for one machine and on PostgreSQL for
// several servers behind one load balancer. Every method may be called from many threads.
#pragma once

#include "ListCache.h"
#include "Protocol.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zserver {

// A store that cannot do what was asked; the request that met it answers 500.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A store that cannot keep a write now (its file gone or read-only, its database unreachable or
// too slow); the request answers 503 and nothing is acknowledged.
class StoreUnavailable : public StoreError {
  public:
    using StoreError::StoreError;
};

struct StoreSettings {
    int pool = 8;           // connections at most
    int timeoutSeconds = 5; // to connect, to wait for a connection, and for one statement
};

class ScoreStore {
  public:
    virtual ~ScoreStore() = default;
    // Stores a score taken at `created` (seconds since 1970 UTC) in one transaction.
    virtual void addScore(const Submission& s, std::int64_t created) = 0;
    // The best `limit` entries of the app since `since`, the earlier first on equal scores, with
    // the period's entry count and the place that `oldScore` would take.
    virtual ListReply topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) = 0;

    // ---- Recorded games, checked by the verifier workers ----
    // A score is "unverified" until its recorded game comes, "pending" while that waits in the
    // queue, then "verified" or "refused" (with the reason).
    struct ReplayJob {
        std::int64_t id = 0, scoreId = 0, score = 0;
        std::int64_t lease = 0; // until when this worker holds it; also its claim on the job
        std::string text;
    };
    struct ScoreRow {
        std::int64_t id = 0;
        int appId = 0;
        std::string name;
        std::int64_t score = 0, created = 0;
        std::string state, reason;
    };
    // Keeps a recording, tied to the newest unverified score of the same app, name, score and
    // address taken within the last ten minutes, which turns pending. False when there was none:
    // the recording waits unmatched until dropUnmatchedReplays.
    virtual bool queueReplay(int appId, const std::string& name, std::int64_t score,
                             const std::string& address, const std::string& text, std::int64_t now) = 0;
    // The oldest matched recording that no worker holds, held until now + leaseSeconds: a worker
    // that dies leaves it to another once its lease runs out.
    virtual std::optional<ReplayJob> takeReplay(std::int64_t now, int leaseSeconds) = 0;
    // The verdict, written only while the job is still this worker's; false when it was not.
    virtual bool finishReplay(const ReplayJob& job, bool verified, const std::string& reason) = 0;
    // Drops recordings that matched no score within ten minutes; how many went.
    virtual int dropUnmatchedReplays(std::int64_t now) = 0;
    // Moderation: the newest scores (of one name, when given), and removal by id or by name.
    virtual std::vector<ScoreRow> listScores(const std::optional<std::string>& name, int limit) = 0;
    virtual int removeScore(std::int64_t id) = 0;
    virtual int removeScoresOf(const std::string& name) = 0;
    // Whether one more submission from `key` fits in `perMinute` over the last 60 s, counting it
    // if so; nothing when this store keeps no limits and the server counts on its own.
    virtual std::optional<bool> allowSubmission(const std::string& key, std::int64_t now, int perMinute) {
        (void)key, (void)now, (void)perMinute;
        return std::nullopt;
    }
    // The lists show only verified scores (--lists verified), or all (the default).
    void setListsVerifiedOnly(bool on) { verifiedOnly_ = on; }
    // The calendar whose days the lists of this server begin at: counted from now on, by every
    // server on the database (the first to name it counts the scores there are), so that its
    // today and this week never count the rows of the period.
    // A calendar dropped meanwhile is counted afresh. Given the time, only the days a list may
    // still read are counted (the others would be pruned).
    virtual void useCalendar(int utcOffsetMinutes, std::optional<std::int64_t> now = std::nullopt) {
        (void)utcOffsetMinutes, (void)now;
    }

    // ---- The lists' counts ----
    // Removes the day counts that no list can read any more (and those of dropped calendars), a
    // few at a time, until done or until `stopping` says so; the rows removed. Safe beside writes
    // and beside other servers doing the same.
    virtual std::int64_t pruneCounts(std::int64_t now, const std::function<bool()>& stopping = {}) = 0;
    struct CalendarCounts {
        int minutes = 0;
        std::int64_t rows = 0;
        std::optional<std::int64_t> firstDay, lastDay; // days since 1970 on that calendar
    };
    // Each calendar the writes count, in order of its offset.
    virtual std::vector<CalendarCounts> calendars() = 0;
    // Stops counting a calendar and removes its counts: the rows removed, nothing when it was not
    // counted. A server still using it counts it afresh on its next pass.
    virtual std::optional<std::int64_t> dropCalendar(int utcOffsetMinutes) = 0;

  protected:
    // A period the kept counts answer for: all time, or from a day of the calendar in use on.
    struct CountedPeriod {
        int span = 0, calendar = 0;
        std::int64_t firstDay = 0;
    };
    static constexpr int noCalendar = INT_MIN;
    static std::optional<CountedPeriod> countedPeriod(std::int64_t since, int calendar);

    ListCache::Key cacheKey(int appId, std::int64_t since, int limit) const {
        return {appId, since, verifiedOnly_, limit};
    }

    bool verifiedOnly_ = false;
    // The best of each period lately asked for, good while the database's list generation (moved
    // on by every write that can change a list) is the one they were read at.
    ListCache cache_;
};

// Seconds a recording waits for its score, and a score for its recording.
constexpr std::int64_t replayMatchSeconds = 600;

// The schema versions that this build creates and migrates to; PostgreSQL also keeps the rate
// limit that several servers share.
constexpr int sqliteSchemaVersion = 5;
constexpr int postgresSchemaVersion = 6;

// A PostgreSQL store for a "postgresql://" or "postgres://" URL, else SQLite at the path. Creates
// or migrates the schema; throws StoreError when it cannot.
std::unique_ptr<ScoreStore> openStore(const std::string& urlOrPath, StoreSettings settings = {});

} // namespace zserver
