// Where the scores live: one small interface, on SQLite for one machine and on PostgreSQL for
// several servers behind one load balancer. Every method may be called from many threads.
#pragma once

#include "Protocol.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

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
    // Whether one more submission from `key` fits in `perMinute` over the last 60 s, counting it
    // if so; nothing when this store keeps no limits and the server counts on its own.
    virtual std::optional<bool> allowSubmission(const std::string& key, std::int64_t now, int perMinute) {
        (void)key, (void)now, (void)perMinute;
        return std::nullopt;
    }
};

// The schema versions that this build creates and migrates to; PostgreSQL also keeps the rate
// limit that several servers share.
constexpr int sqliteSchemaVersion = 1;
constexpr int postgresSchemaVersion = 2;

// A PostgreSQL store for a "postgresql://" or "postgres://" URL, else SQLite at the path. Creates
// or migrates the schema; throws StoreError when it cannot.
std::unique_ptr<ScoreStore> openStore(const std::string& urlOrPath, StoreSettings settings = {});

} // namespace zserver
