#include "SqliteStore.h"

#include "ListCounts.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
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
    // 3: the counts behind the lists' totals and places, and the best 100 from the index alone
    // (run by the constructor)
    nullptr,
    // 4: the best of a period by the hour, whatever history lies below it
    "CREATE INDEX IF NOT EXISTS scores_hour ON scores"
    " (app_id, created / 3600, score DESC, created, id, state, name, location, device, platform);",
    // 5: the list generation, moved on by every write that can change a list, so that a period's
    // best read once serves until then, in this process and in any other on the file
    "CREATE TABLE IF NOT EXISTS list_generation (n INTEGER NOT NULL);"
    "INSERT INTO list_generation (n) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM list_generation);",
};
static_assert(std::size(migrations) == sqliteSchemaVersion);

// The message of a failed call; failures that mean the file cannot take writes now (gone,
// read-only, full, damaged) are StoreUnavailable, so the request answers 503.
[[noreturn]] void fail(sqlite3* db, int rc) {
    std::string message = std::string("sqlite: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    switch (rc & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_BUSY:
        throw StoreUnavailable(message);
    default:
        throw StoreError(message);
    }
}

// A prepared statement, finalized with its scope; reset() readies it for its next use.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); rc != SQLITE_OK) fail(db, rc);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        return *this;
    }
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
        fail(db_, sqlite3_extended_errcode(db_));
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::optional<std::int64_t> optionalInteger(int column) {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
        return integer(column);
    }
    std::string text(int column) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : "";
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, rc);
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The path no longer names the file opened at start: the connections are still good for reading.
class FileGone : public StoreUnavailable {
  public:
    using StoreUnavailable::StoreUnavailable;
};

// Which file a path names now, if any.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool writable = false;
};

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // The mode, not access(): a server run as root could write through any permissions.
    return FileIdentity{st.st_dev, st.st_ino, (st.st_mode & 0222) != 0};
}

} // namespace

class SqliteStore::Connection {
  public:
    Connection(const std::string& path, bool create) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreUnavailable("sqlite: cannot open " + path + ": " + message);
        }
        // SQLite falls back to reading only when it cannot write; such a connection would refuse
        // every write long after the file can take them again.
        if (sqlite3_db_readonly(db_, "main") == 1) {
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreUnavailable("sqlite: " + path + " cannot be written");
        }
        // Writers queue behind each other instead of failing with "database is locked".
        sqlite3_busy_timeout(db_, 10000);
        exec("PRAGMA journal_mode=WAL");
        // A score answered with 200 must survive a crash of the machine too.
        exec("PRAGMA synchronous=FULL");
    }
    ~Connection() {
        statements_.clear();
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            sqlite3_free(error);
            fail(db_, sqlite3_extended_errcode(db_));
        }
    }
    // Runs `work` inside `begin` ... COMMIT, rolled back if it throws.
    template <class Work> void transaction(const char* begin, Work&& work) {
        exec(begin);
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // The statement of this text, prepared once for this connection.
    Statement& prepared(const char* sql) {
        auto& s = statements_[sql];
        if (!s) s = std::make_unique<Statement>(db_, sql);
        return s->reset();
    }
    sqlite3* get() { return db_; }
    // A statement of the text both stores share ($N values), prepared once for this connection.
    Statement& shared(const std::string& statement) {
        auto& sql = shared_[statement];
        if (sql.empty()) sql = lists::forSqlite(statement);
        return prepared(sql.c_str());
    }
    // Set by a write that can change a list; the writer moves the generation on once a commit.
    bool listsChanged = false;
    // Adds `sign` to the counts of the scores of `statement` (lists::adjust) with its value $3.
    template <class Value>
    void adjust(const std::string& statement, std::int64_t sign, bool verifiedOnly, const Value& value) {
        shared(statement).bind(1, sign).bind(2, std::int64_t{verifiedOnly}).bind(3, value).step();
    }

  private:
    sqlite3* db_ = nullptr;
    std::map<const char*, std::unique_ptr<Statement>> statements_;
    std::map<std::string, std::string> shared_;
};

using lists::adjustName;
using lists::adjustOne;

SqliteStore::SqliteStore(const std::string& path, StoreSettings settings)
    : path_(path),
      pool_([this] { return open(false); }, 1024, std::chrono::seconds(settings.timeoutSeconds)) {
    // The first connection may create the file; later ones must find this very file.
    Connection c(path_, true);
    c.transaction("BEGIN IMMEDIATE", [&] {
        c.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        Statement current(c.get(), "SELECT COALESCE(MAX(version), 0) FROM schema_version");
        current.step();
        std::int64_t version = current.integer(0);
        current.reset(); // an open statement would keep a migration from dropping an index
        if (version > sqliteSchemaVersion)
            throw StoreError("sqlite: the database has schema version " + std::to_string(version) +
                             ", newer than this server's " + std::to_string(sqliteSchemaVersion));
        for (auto v = version; v < sqliteSchemaVersion; ++v) {
            if (v + 1 == 3) {
                c.exec(lists::createTables(" WITHOUT ROWID").c_str());
                // The best 100 read from the index alone, without a look-up in the table a row.
                c.exec("DROP INDEX scores_rank;"
                       "CREATE INDEX scores_rank ON scores"
                       " (app_id, score DESC, created, id, state, name, location, device, platform)");
                // The all-time counts of the scores there are; day counts come with each calendar.
                Statement build(c.get(), lists::forSqlite(lists::adjust("scores", "1 = 1",
                                                                        "SELECT 0 AS span, 0 AS calendar"))
                                             .c_str());
                build.bind(1, 1).bind(2, 0).step();
            } else {
                c.exec(migrations[v]);
            }
            Statement record(c.get(), "INSERT INTO schema_version (version) VALUES (?)");
            record.bind(1, v + 1).step();
        }
    });
    auto identity = identityOf(path_);
    if (!identity) throw StoreError("sqlite: " + path_ + " vanished as it was opened");
    identity_ = {identity->device, identity->inode};
    // One reader opened now keeps the lists answering should the file be removed later.
    pool_.borrow<StoreUnavailable>();
    writer_ = std::thread([this] { writeLoop(); });
}

SqliteStore::~SqliteStore() {
    {
        std::lock_guard lock(writeMutex_);
        stopping_ = true;
    }
    writeWake_.notify_all();
    writer_.join();
}

// One thread writes, several jobs to a transaction: no writer waits on SQLite's lock while
// another commits, and each commit's sync covers every job in it. A job is answered only after
// the commit that holds it, so what was acknowledged is on disk.
template <class Work> auto SqliteStore::write(Work&& work) {
    using Result = std::invoke_result_t<Work&, Connection&>;
    WriteJob job;
    if constexpr (std::is_void_v<Result>) {
        job.work = [&](Connection& c) { work(c); };
        submit(job);
    } else {
        std::optional<Result> result;
        job.work = [&](Connection& c) { result.emplace(work(c)); };
        submit(job);
        return std::move(*result);
    }
}

void SqliteStore::submit(WriteJob& job) {
    std::unique_lock lock(writeMutex_);
    writeQueue_.push_back(&job);
    writeWake_.notify_one();
    writeDone_.wait(lock, [&] { return job.done; });
    if (job.error) std::rethrow_exception(job.error);
}

void SqliteStore::writeLoop() {
    constexpr std::size_t jobsPerCommit = 64;
    std::unique_ptr<Connection> c;
    while (true) {
        std::vector<WriteJob*> batch;
        {
            std::unique_lock lock(writeMutex_);
            writeWake_.wait(lock, [&] { return stopping_ || !writeQueue_.empty(); });
            if (writeQueue_.empty()) return;
            while (!writeQueue_.empty() && batch.size() < jobsPerCommit) {
                batch.push_back(writeQueue_.front());
                writeQueue_.pop_front();
            }
        }
        std::exception_ptr failed;
        try {
            if (!c) c = open(false);
            checkFile(true);
            c->listsChanged = false;
            c->exec("BEGIN IMMEDIATE");
            // Each job in a savepoint of its own: one that fails takes nothing of the others.
            for (auto* job : batch) {
                c->exec("SAVEPOINT job");
                try {
                    job->work(*c);
                    c->exec("RELEASE job");
                } catch (const StoreError&) {
                    job->error = std::current_exception();
                    c->exec("ROLLBACK TO job");
                    c->exec("RELEASE job");
                }
            }
            // In the same transaction as the writes: a reader sees both or neither.
            if (c->listsChanged) c->prepared("UPDATE list_generation SET n = n + 1").step();
            c->exec("COMMIT");
            // Committed into a file that went meanwhile is not kept: it is not acknowledged either.
            checkFile(false);
        } catch (const FileGone&) {
            failed = std::current_exception();
        } catch (...) {
            failed = std::current_exception();
            // Closing it rolls back what it held; it may hold a read-only or vanished file open.
            c.reset();
        }
        std::lock_guard lock(writeMutex_);
        for (auto* job : batch) {
            if (failed) job->error = failed;
            job->done = true;
        }
        writeDone_.notify_all();
    }
}

std::unique_ptr<SqliteStore::Connection> SqliteStore::open(bool create) {
    auto c = std::make_unique<Connection>(path_, create);
    checkFile(false);
    return c;
}

void SqliteStore::checkFile(bool forWriting) {
    auto now = identityOf(path_);
    const char* trouble = !now                                                               ? "was removed"
                          : now->device != identity_.first || now->inode != identity_.second ? "was replaced"
                          : forWriting && !now->writable                                     ? "is read-only"
                                                                                             : nullptr;
    if (trouble) throw FileGone("sqlite: " + path_ + " " + trouble + "; writes are refused");
}

// A connection that met an error is closed: it may hold a read-only or vanished file open.
template <class Work> auto SqliteStore::withConnection(Work&& work) {
    auto c = pool_.borrow<StoreUnavailable>();
    try {
        return work(*c);
    } catch (const FileGone&) {
        throw;
    } catch (...) {
        c.drop();
        throw;
    }
}

void SqliteStore::addScore(const Submission& s, std::int64_t created) {
    write([&](Connection& c) {
        c.prepared("INSERT INTO scores (app_id, name, score, created, platform, device, phone, "
                   "telco, resolution, address) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, s.appId)
            .bind(2, s.name)
            .bind(3, s.score)
            .bind(4, created)
            .bind(5, s.platform)
            .bind(6, s.device)
            .bind(7, s.phone)
            .bind(8, s.telco)
            .bind(9, s.resolution)
            .bind(10, s.address)
            .step();
        c.adjust(adjustOne(), 1, false, std::int64_t{sqlite3_last_insert_rowid(c.get())});
        c.listsChanged = true;
    });
}

bool SqliteStore::bestByHour(Connection& c, int appId, std::int64_t since, int limit,
                             std::optional<std::int64_t> floor, std::vector<ListEntry>& out) {
    auto hour = lists::firstHour(since);
    if (!hour) return false;
    // Named, or the planner reads the whole app from the wider index by the hour.
    auto& newest = c.prepared("SELECT created FROM scores INDEXED BY scores_created WHERE app_id = ?"
                              " ORDER BY created DESC LIMIT 1");
    std::int64_t last = newest.bind(1, appId).step() ? newest.integer(0) : -1;
    newest.reset();
    // Scores far ahead of the period's start (never in a today or this week) are read the old way.
    if (last >= (*hour + lists::periodHours) * lists::hourSeconds) return false;
    struct Best {
        ListEntry entry;
        std::int64_t id;
    };
    auto order = [](const Best& a, const Best& b) {
        if (a.entry.score != b.entry.score) return a.entry.score > b.entry.score;
        if (a.entry.created != b.entry.created) return a.entry.created < b.entry.created;
        return a.id < b.id;
    };
    const auto wanted = static_cast<std::size_t>(std::max(limit, 0));
    std::vector<Best> best;
    // Hours are read oldest first, so a later hour's score equal to the worst kept comes after it:
    // once `limit` are kept, a later hour need only give scores above the worst of them. With a
    // floor, every hour gives only scores at or above it from the start.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    if (floor && *floor == lowest) floor.reset();
    std::int64_t above = floor ? *floor - 1 : lowest;
    auto& inHour = c.prepared(
        verifiedOnly_ ? "SELECT name, score, created, COALESCE(location, ''), device, platform, id"
                        " FROM scores INDEXED BY scores_hour WHERE app_id = ? AND created / 3600 = ?"
                        " AND score > ? AND created >= ? AND state = 'verified'"
                        " ORDER BY score DESC, created, id LIMIT ?"
                      : "SELECT name, score, created, COALESCE(location, ''), device, platform, id"
                        " FROM scores INDEXED BY scores_hour WHERE app_id = ? AND created / 3600 = ?"
                        " AND score > ? AND created >= ? ORDER BY score DESC, created, id LIMIT ?");
    for (std::int64_t h = *hour; wanted > 0 && last >= since && h <= last / lists::hourSeconds; ++h) {
        inHour.reset().bind(1, appId).bind(2, h).bind(3, above).bind(4, since).bind(5, limit);
        bool added = false;
        while (inHour.step()) {
            best.push_back({{inHour.text(0), inHour.integer(1), inHour.integer(2), inHour.text(3),
                             inHour.text(4), inHour.text(5)},
                            inHour.integer(6)});
            added = true;
        }
        if (added && best.size() >= wanted) {
            std::partial_sort(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(wanted), best.end(),
                              order);
            best.resize(wanted);
            above = best.back().entry.score;
        }
    }
    inHour.reset();
    // Fewer than `limit` at or above the floor: scores went since it was seen; read them all.
    if (floor && best.size() < wanted) return bestByHour(c, appId, since, limit, std::nullopt, out);
    auto kept = std::min(best.size(), wanted);
    std::partial_sort(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(kept), best.end(), order);
    for (std::size_t i = 0; i < kept; ++i)
        out.push_back(std::move(best[i].entry));
    return true;
}

std::vector<ListEntry> SqliteStore::readBest(Connection& c, int appId, std::int64_t since, int limit,
                                             std::optional<std::int64_t> floor) {
    std::vector<ListEntry> entries;
    if (bestByHour(c, appId, since, limit, floor, entries)) return entries;
    auto& top = c.prepared(
        verifiedOnly_ ? "SELECT name, score, created, COALESCE(location, ''), device, platform FROM scores"
                        " WHERE app_id = ? AND created >= ? AND state = 'verified'"
                        " ORDER BY score DESC, created, id LIMIT ?"
                      : "SELECT name, score, created, COALESCE(location, ''), device, platform FROM scores"
                        " WHERE app_id = ? AND created >= ? ORDER BY score DESC, created, id LIMIT ?");
    top.bind(1, appId).bind(2, since).bind(3, limit);
    while (top.step())
        entries.push_back(
            {top.text(0), top.integer(1), top.integer(2), top.text(3), top.text(4), top.text(5)});
    top.reset(); // a statement left stepping would hold the read transaction open
    return entries;
}

ListReply SqliteStore::topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) {
    return withConnection([&](Connection& c) {
        ListReply reply;
        // One read transaction: the generation, the best and the counts all see the same scores.
        c.transaction("BEGIN", [&] {
            auto& current = c.prepared("SELECT n FROM list_generation");
            std::int64_t generation = current.step() ? current.integer(0) : -1;
            current.reset();
            auto key = cacheKey(appId, since, limit);
            reply.kept = cache_.find(key, generation);
            if (!reply.kept) {
                auto best =
                    std::make_shared<const BestList>(readBest(c, appId, since, limit, cache_.floorHint(key)));
                cache_.keep(key, generation, best);
                reply.kept = std::move(best);
            }
            if (auto period = countedPeriod(since, calendar_)) {
                static const std::string sql = lists::forSqlite(lists::rankQuery());
                lists::Range ranges[lists::levels];
                lists::aboveRanges(oldScore, ranges);
                auto& count = c.prepared(sql.c_str());
                count.bind(1, appId)
                    .bind(2, verifiedOnly_ ? lists::verifiedScores : lists::allScores)
                    .bind(3, period->span)
                    .bind(4, period->calendar)
                    .bind(5, period->firstDay);
                for (int k = 0; k < lists::levels; ++k)
                    count.bind(6 + 2 * k, ranges[k].low).bind(7 + 2 * k, ranges[k].high);
                count.step();
                reply.total = count.integer(0);
                reply.place = count.integer(1) + 1;
                count.reset();
                return;
            }
            // A period that no calendar here counts (never one the server asks for).
            auto& count =
                c.prepared(verifiedOnly_ ? "SELECT COUNT(*), COALESCE(SUM(score > ?), 0) FROM scores"
                                           " WHERE app_id = ? AND created >= ? AND state = 'verified'"
                                         : "SELECT COUNT(*), COALESCE(SUM(score > ?), 0) FROM scores"
                                           " WHERE app_id = ? AND created >= ?");
            count.bind(1, oldScore).bind(2, appId).bind(3, since);
            count.step();
            reply.total = count.integer(0);
            reply.place = count.integer(1) + 1;
            count.reset();
        });
        reply.entries = reply.kept->entries();
        return reply;
    });
}

// ---- Recorded games ----

bool SqliteStore::queueReplay(int appId, const std::string& name, std::int64_t score,
                              const std::string& address, const std::string& text, std::int64_t now) {
    return write([&](Connection& c) {
        bool matched = false;
        {
            auto& find = c.prepared(
                "SELECT id FROM scores WHERE app_id = ? AND name = ? AND score = ? AND address = ?"
                " AND created >= ? AND state = 'unverified' ORDER BY created DESC, id DESC LIMIT 1");
            find.bind(1, appId)
                .bind(2, name)
                .bind(3, score)
                .bind(4, address)
                .bind(5, now - replayMatchSeconds);
            std::int64_t scoreId = find.step() ? find.integer(0) : 0;
            find.reset();
            matched = scoreId != 0;
            auto& insert =
                c.prepared("INSERT INTO replays (app_id, name, score, address, received, body, score_id)"
                           " VALUES (?, ?, ?, ?, ?, ?, NULLIF(?, 0))");
            insert.bind(1, appId)
                .bind(2, name)
                .bind(3, score)
                .bind(4, address)
                .bind(5, now)
                .bind(6, text)
                .bind(7, scoreId);
            insert.step();
            if (matched)
                c.prepared("UPDATE scores SET state = 'pending' WHERE id = ?").bind(1, scoreId).step();
        }
        return matched;
    });
}

std::optional<ScoreStore::ReplayJob> SqliteStore::takeReplay(std::int64_t now, int leaseSeconds) {
    // On the writer, so two workers never read the same free job.
    return write([&](Connection& c) {
        std::optional<ReplayJob> job;
        auto& next = c.prepared("SELECT id, score_id, score, body FROM replays"
                                " WHERE score_id IS NOT NULL AND taken_until <= ? ORDER BY id LIMIT 1");
        next.bind(1, now);
        if (next.step())
            job = ReplayJob{next.integer(0), next.integer(1), next.integer(2), now + leaseSeconds,
                            next.text(3)};
        next.reset();
        if (job)
            c.prepared("UPDATE replays SET taken_until = ? WHERE id = ?")
                .bind(1, job->lease)
                .bind(2, job->id)
                .step();
        return job;
    });
}

bool SqliteStore::finishReplay(const ReplayJob& job, bool verified, const std::string& reason) {
    return write([&](Connection& c) {
        c.prepared("DELETE FROM replays WHERE id = ? AND taken_until = ?")
            .bind(1, job.id)
            .bind(2, job.lease)
            .step();
        bool ours = sqlite3_changes(c.get()) == 1;
        if (!ours) return false;
        auto& before = c.prepared("SELECT state = 'verified' FROM scores WHERE id = ?");
        bool wasVerified = before.bind(1, job.scoreId).step() && before.integer(0) == 1;
        before.reset();
        // The verified list loses or gains the score; the state is in the row the counts read.
        if (wasVerified && !verified) c.adjust(adjustOne(), -1, true, job.scoreId);
        c.prepared("UPDATE scores SET state = ?, reason = ? WHERE id = ?")
            .bind(1, std::string(verified ? "verified" : "refused"))
            .bind(2, reason)
            .bind(3, job.scoreId)
            .step();
        if (verified && !wasVerified) c.adjust(adjustOne(), 1, true, job.scoreId);
        if (verified != wasVerified) c.listsChanged = true;
        return true;
    });
}

int SqliteStore::dropUnmatchedReplays(std::int64_t now) {
    return write([&](Connection& c) {
        c.prepared("DELETE FROM replays WHERE score_id IS NULL AND received < ?")
            .bind(1, now - replayMatchSeconds)
            .step();
        return sqlite3_changes(c.get());
    });
}

std::vector<ScoreStore::ScoreRow> SqliteStore::listScores(const std::optional<std::string>& name, int limit) {
    return withConnection([&](Connection& c) {
        Statement rows(c.get(), name ? "SELECT id, app_id, name, score, created, state, reason FROM scores"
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
    });
}

int SqliteStore::removeScore(std::int64_t id) {
    return write([&](Connection& c) {
        c.prepared("DELETE FROM replays WHERE score_id = ?").bind(1, id).step();
        c.adjust(adjustOne(), -1, false, id);
        c.prepared("DELETE FROM scores WHERE id = ?").bind(1, id).step();
        int removed = sqlite3_changes(c.get());
        if (removed) c.listsChanged = true;
        return removed;
    });
}

int SqliteStore::removeScoresOf(const std::string& name) {
    return write([&](Connection& c) {
        c.prepared("DELETE FROM replays WHERE name = ?").bind(1, name).step();
        c.adjust(adjustName(), -1, false, name);
        c.prepared("DELETE FROM scores WHERE name = ?").bind(1, name).step();
        int removed = sqlite3_changes(c.get());
        if (removed) c.listsChanged = true;
        return removed;
    });
}

// ---- The lists' counts ----

void SqliteStore::useCalendar(int utcOffsetMinutes, std::optional<std::int64_t> now) {
    // Asked now and then: a calendar found counted costs no write.
    bool counted = withConnection([&](Connection& c) {
        auto& known = c.prepared("SELECT 1 FROM list_calendars WHERE minutes = ?");
        bool seen = known.bind(1, utcOffsetMinutes).step();
        known.reset();
        return seen;
    });
    if (!counted)
        write([&](Connection& c) {
            // Writes are one at a time here: counted in the same transaction, nothing slips between.
            auto& known = c.prepared("SELECT 1 FROM list_calendars WHERE minutes = ?");
            bool seen = known.bind(1, utcOffsetMinutes).step();
            known.reset();
            if (seen) return;
            c.prepared("INSERT INTO list_calendars (minutes, ready) VALUES (?, 1)")
                .bind(1, utcOffsetMinutes)
                .step();
            // Counts a drop left behind (a prune stopped halfway) would be counted twice.
            c.prepared("DELETE FROM list_counts WHERE span = 1 AND calendar = ?")
                .bind(1, utcOffsetMinutes)
                .step();
            c.shared(lists::countCalendar())
                .bind(1, 1)
                .bind(2, 0)
                .bind(3, utcOffsetMinutes)
                .bind(4, lists::firstLiveTime(now, utcOffsetMinutes))
                .step();
        });
    calendar_ = utcOffsetMinutes;
}

std::int64_t SqliteStore::prune(std::int64_t now, std::optional<int> onlyCalendar,
                                const std::function<bool()>& stopping) {
    auto bound = [](Statement& st, const std::vector<std::int64_t>& values) -> Statement& {
        for (std::size_t i = 0; i < values.size(); ++i)
            st.bind(static_cast<int>(i + 1), values[i]);
        return st;
    };
    lists::Runner run{
        .column =
            [&](const std::string& sql, const std::vector<std::int64_t>& values) {
                return withConnection([&](Connection& c) {
                    auto& st = bound(c.shared(sql), values);
                    std::vector<std::int64_t> out;
                    while (st.step())
                        out.push_back(st.integer(0));
                    return out;
                });
            },
        // Each batch a write of its own: the writes queued meanwhile go in between.
        .change =
            [&](const std::string& sql, const std::vector<std::int64_t>& values) {
                return write([&](Connection& c) {
                    bound(c.shared(sql), values).step();
                    return std::int64_t{sqlite3_changes(c.get())};
                });
            },
    };
    return lists::pruneDays(run, now, false, onlyCalendar, stopping);
}

std::int64_t SqliteStore::pruneCounts(std::int64_t now, const std::function<bool()>& stopping) {
    return prune(now, std::nullopt, stopping);
}

std::vector<ScoreStore::CalendarCounts> SqliteStore::calendars() {
    return withConnection([&](Connection& c) {
        auto& rows = c.shared(lists::calendarsQuery());
        std::vector<CalendarCounts> out;
        while (rows.step())
            out.push_back({static_cast<int>(rows.integer(0)), rows.integer(1), rows.optionalInteger(2),
                           rows.optionalInteger(3)});
        return out;
    });
}

std::optional<std::int64_t> SqliteStore::dropCalendar(int utcOffsetMinutes) {
    bool dropped = write([&](Connection& c) {
        c.prepared("DELETE FROM list_calendars WHERE minutes = ?").bind(1, utcOffsetMinutes).step();
        return sqlite3_changes(c.get()) == 1;
    });
    if (!dropped) return std::nullopt;
    // No longer counted, every day of it is dead.
    return prune(0, utcOffsetMinutes, {});
}

} // namespace zserver
