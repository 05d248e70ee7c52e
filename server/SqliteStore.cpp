#include "SqliteStore.h"

#include <sqlite3.h>

#include <string>

namespace zserver {

namespace {

// Each migration takes the schema from the version before it to its own number.
const char* const migrations[] = {
    // 1
    "CREATE TABLE scores ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " app_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " score INTEGER NOT NULL,"
    " created INTEGER NOT NULL,"
    " location TEXT,"
    " platform TEXT NOT NULL,"
    " device TEXT NOT NULL,"
    " phone TEXT NOT NULL,"
    " telco TEXT NOT NULL,"
    " resolution TEXT NOT NULL);"
    "CREATE INDEX scores_rank ON scores (app_id, score DESC, created, id);"
    "CREATE INDEX scores_created ON scores (app_id, created, score);",
    // 2: the recorded games and the state of each score
    "ALTER TABLE scores ADD COLUMN address TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE scores ADD COLUMN state TEXT NOT NULL DEFAULT 'unverified';"
    "ALTER TABLE scores ADD COLUMN reason TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX scores_match ON scores (app_id, name, score, address, created);"
    "CREATE INDEX scores_by_name ON scores (name, created);"
    "CREATE TABLE replays ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " app_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " score INTEGER NOT NULL,"
    " address TEXT NOT NULL,"
    " received INTEGER NOT NULL,"
    " body BLOB NOT NULL,"
    " score_id INTEGER,"
    " taken_until INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX replays_queue ON replays (score_id, taken_until, id);",
};
static_assert(std::size(migrations) == schemaVersion);

// A prepared statement, finalized with its scope.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, const std::string& value) {
        check(
            sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : "";
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

class SqliteStore::Connection {
  public:
    explicit Connection(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("sqlite: cannot open " + path + ": " + message);
        }
        // Writers queue behind each other instead of failing with "database is locked".
        sqlite3_busy_timeout(db_, 10000);
        exec("PRAGMA journal_mode=WAL");
        // A score answered with 200 must survive a crash of the machine too.
        exec("PRAGMA synchronous=FULL");
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw StoreError("sqlite: " + message);
        }
    }
    // Runs `work` inside BEGIN IMMEDIATE ... COMMIT, rolled back if it throws.
    template <class Work> void transaction(Work&& work) {
        exec("BEGIN IMMEDIATE");
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    sqlite3* get() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

SqliteStore::SqliteStore(const std::string& path)
    : path_(path), pool_([this] { return std::make_unique<Connection>(path_); }) {
    auto c = pool_.borrow();
    c->transaction([&] {
        c->exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        Statement current(c->get(), "SELECT COALESCE(MAX(version), 0) FROM schema_version");
        current.step();
        std::int64_t version = current.integer(0);
        if (version > schemaVersion)
            throw StoreError("sqlite: the database has schema version " + std::to_string(version) +
                             ", newer than this server's " + std::to_string(schemaVersion));
        for (auto v = version; v < schemaVersion; ++v) {
            c->exec(migrations[v]);
            Statement record(c->get(), "INSERT INTO schema_version (version) VALUES (?)");
            record.bind(1, v + 1).step();
        }
    });
}

SqliteStore::~SqliteStore() = default;

void SqliteStore::addScore(const Submission& s, std::int64_t created) {
    auto c = pool_.borrow();
    c->transaction([&] {
        Statement insert(c->get(),
                         "INSERT INTO scores (app_id, name, score, created, platform, device, phone, "
                         "telco, resolution, address) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, s.appId).bind(2, s.name).bind(3, s.score).bind(4, created).bind(5, s.platform);
        insert.bind(6, s.device).bind(7, s.phone).bind(8, s.telco).bind(9, s.resolution).bind(10, s.address);
        insert.step();
    });
}

ListReply SqliteStore::topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) {
    auto c = pool_.borrow();
    ListReply reply;
    // One read transaction, so the count and the list see the same scores.
    c->exec("BEGIN");
    try {
        Statement top(
            c->get(),
            verifiedOnly_
                ? "SELECT name, score, created, COALESCE(location, ''), device, platform FROM scores"
                  " WHERE app_id = ? AND created >= ? AND state = 'verified'"
                  " ORDER BY score DESC, created, id LIMIT ?"
                : "SELECT name, score, created, COALESCE(location, ''), device, platform FROM scores"
                  " WHERE app_id = ? AND created >= ? ORDER BY score DESC, created, id LIMIT ?");
        top.bind(1, appId).bind(2, since).bind(3, limit);
        while (top.step())
            reply.entries.push_back(
                {top.text(0), top.integer(1), top.integer(2), top.text(3), top.text(4), top.text(5)});
        Statement count(c->get(), verifiedOnly_ ? "SELECT COUNT(*), COALESCE(SUM(score > ?), 0) FROM scores"
                                                  " WHERE app_id = ? AND created >= ? AND state = 'verified'"
                                                : "SELECT COUNT(*), COALESCE(SUM(score > ?), 0) FROM scores"
                                                  " WHERE app_id = ? AND created >= ?");
        count.bind(1, oldScore).bind(2, appId).bind(3, since);
        count.step();
        reply.total = count.integer(0);
        reply.place = count.integer(1) + 1;
        c->exec("COMMIT");
    } catch (...) {
        sqlite3_exec(c->get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return reply;
}

// ---- Recorded games ----

bool SqliteStore::queueReplay(int appId, const std::string& name, std::int64_t score,
                              const std::string& address, const std::string& text, std::int64_t now) {
    auto c = pool_.borrow();
    bool matched = false;
    c->transaction([&] {
        Statement find(c->get(),
                       "SELECT id FROM scores WHERE app_id = ? AND name = ? AND score = ? AND address = ?"
                       " AND created >= ? AND state = 'unverified' ORDER BY created DESC, id DESC LIMIT 1");
        find.bind(1, appId).bind(2, name).bind(3, score).bind(4, address).bind(5, now - replayMatchSeconds);
        std::int64_t scoreId = find.step() ? find.integer(0) : 0;
        matched = scoreId != 0;
        Statement insert(c->get(),
                         "INSERT INTO replays (app_id, name, score, address, received, body, score_id)"
                         " VALUES (?, ?, ?, ?, ?, ?, NULLIF(?, 0))");
        insert.bind(1, appId)
            .bind(2, name)
            .bind(3, score)
            .bind(4, address)
            .bind(5, now)
            .bind(6, text)
            .bind(7, scoreId);
        insert.step();
        if (matched) {
            Statement pending(c->get(), "UPDATE scores SET state = 'pending' WHERE id = ?");
            pending.bind(1, scoreId).step();
        }
    });
    return matched;
}

std::optional<ScoreStore::ReplayJob> SqliteStore::takeReplay(std::int64_t now, int leaseSeconds) {
    auto c = pool_.borrow();
    std::optional<ReplayJob> job;
    // BEGIN IMMEDIATE takes the write lock first, so two workers never read the same free job.
    c->transaction([&] {
        Statement next(c->get(), "SELECT id, score_id, score, body FROM replays"
                                 " WHERE score_id IS NOT NULL AND taken_until <= ? ORDER BY id LIMIT 1");
        next.bind(1, now);
        if (!next.step()) return;
        job = ReplayJob{next.integer(0), next.integer(1), next.integer(2), now + leaseSeconds, next.text(3)};
        Statement take(c->get(), "UPDATE replays SET taken_until = ? WHERE id = ?");
        take.bind(1, job->lease).bind(2, job->id).step();
    });
    return job;
}

bool SqliteStore::finishReplay(const ReplayJob& job, bool verified, const std::string& reason) {
    auto c = pool_.borrow();
    bool ours = false;
    c->transaction([&] {
        Statement done(c->get(), "DELETE FROM replays WHERE id = ? AND taken_until = ?");
        done.bind(1, job.id).bind(2, job.lease).step();
        ours = sqlite3_changes(c->get()) == 1;
        if (!ours) return;
        Statement state(c->get(), "UPDATE scores SET state = ?, reason = ? WHERE id = ?");
        state.bind(1, std::string(verified ? "verified" : "refused"))
            .bind(2, reason)
            .bind(3, job.scoreId)
            .step();
    });
    return ours;
}

int SqliteStore::dropUnmatchedReplays(std::int64_t now) {
    auto c = pool_.borrow();
    Statement drop(c->get(), "DELETE FROM replays WHERE score_id IS NULL AND received < ?");
    drop.bind(1, now - replayMatchSeconds).step();
    return sqlite3_changes(c->get());
}

std::vector<ScoreStore::ScoreRow> SqliteStore::listScores(const std::optional<std::string>& name, int limit) {
    auto c = pool_.borrow();
    Statement rows(c->get(), name ? "SELECT id, app_id, name, score, created, state, reason FROM scores"
                                    " WHERE name = ? ORDER BY created DESC, id DESC LIMIT ?"
                                  : "SELECT id, app_id, name, score, created, state, reason FROM scores"
                                    " ORDER BY created DESC, id DESC LIMIT ?");
    if (name)
        rows.bind(1, *name).bind(2, limit);
    else
        rows.bind(1, limit);
    std::vector<ScoreRow> out;
    while (rows.step())
        out.push_back({rows.integer(0), static_cast<int>(rows.integer(1)), rows.text(2), rows.integer(3),
                       rows.integer(4), rows.text(5), rows.text(6)});
    return out;
}

int SqliteStore::removeScore(std::int64_t id) {
    auto c = pool_.borrow();
    int removed = 0;
    c->transaction([&] {
        Statement replays(c->get(), "DELETE FROM replays WHERE score_id = ?");
        replays.bind(1, id).step();
        Statement score(c->get(), "DELETE FROM scores WHERE id = ?");
        score.bind(1, id).step();
        removed = sqlite3_changes(c->get());
    });
    return removed;
}

int SqliteStore::removeScoresOf(const std::string& name) {
    auto c = pool_.borrow();
    int removed = 0;
    c->transaction([&] {
        Statement replays(c->get(), "DELETE FROM replays WHERE name = ?");
        replays.bind(1, name).step();
        Statement scores(c->get(), "DELETE FROM scores WHERE name = ?");
        scores.bind(1, name).step();
        removed = sqlite3_changes(c->get());
    });
    return removed;
}

} // namespace zserver
