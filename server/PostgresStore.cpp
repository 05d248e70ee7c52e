#include "PostgresStore.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace zserver {

namespace {

const char* const migrations[] = {
    // 1
    "CREATE TABLE scores ("
    " id BIGSERIAL PRIMARY KEY,"
    " app_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " score BIGINT NOT NULL,"
    " created BIGINT NOT NULL,"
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
    " id BIGSERIAL PRIMARY KEY,"
    " app_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " score BIGINT NOT NULL,"
    " address TEXT NOT NULL,"
    " received BIGINT NOT NULL,"
    " body BYTEA NOT NULL,"
    " score_id BIGINT,"
    " taken_until BIGINT NOT NULL DEFAULT 0);"
    "CREATE INDEX replays_queue ON replays (score_id, taken_until, id);",
};
static_assert(std::size(migrations) == schemaVersion);

// Any number that identifies this program's migration lock among the database's advisory locks.
constexpr const char* migrationLock = "SELECT pg_advisory_xact_lock(720531)";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

} // namespace

class PostgresStore::Connection {
  public:
    explicit Connection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
        // The URL may carry a password: it is never put into a message.
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            throw StoreError("postgresql: cannot connect: " + message);
        }
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement with its values bound as text parameters.
    Result run(const char* sql, const std::vector<std::string>& values = {}) {
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        for (const auto& v : values) {
            pointers.push_back(v.c_str());
            lengths.push_back(static_cast<int>(v.size()));
        }
        Result r(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, pointers.data(),
                              lengths.data(), nullptr, 0),
                 &PQclear);
        auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StoreError(std::string("postgresql: ") + PQerrorMessage(conn_));
        return r;
    }
    void exec(const char* sql) {
        Result r(PQexec(conn_, sql), &PQclear);
        auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StoreError(std::string("postgresql: ") + PQerrorMessage(conn_));
    }
    template <class Work> void transaction(const char* begin, Work&& work) {
        exec(begin);
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            Result(PQexec(conn_, "ROLLBACK"), &PQclear);
            throw;
        }
    }
    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

  private:
    PGconn* conn_;
};

namespace {

// Runs work on a borrowed connection; a connection that broke on the way is closed, not reused.
template <class Pool, class Work> auto withConnection(Pool& pool, Work&& work) {
    auto c = pool.borrow();
    try {
        return work(*c);
    } catch (...) {
        if (c->broken()) c.drop();
        throw;
    }
}

std::string number(std::int64_t n) {
    return std::to_string(n);
}

std::string value(const PGresult* r, int row, int column) {
    return std::string(PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column)));
}

// Bytes as a bytea's text form and back: "\x" and two hex digits a byte.
std::string toBytea(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\\x";
    out.reserve(2 + bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string fromBytea(const std::string& text) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2)
        out += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
    return out;
}

} // namespace

PostgresStore::PostgresStore(const std::string& url)
    : url_(url), pool_([this] { return std::make_unique<Connection>(url_); }) {
    withConnection(pool_, [](Connection& c) {
        c.exec("SET client_min_messages = warning");
        c.transaction("BEGIN", [&] {
            // Several servers may start at once against one database.
            c.exec(migrationLock);
            c.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            auto r = c.run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
            int version = std::stoi(PQgetvalue(r.get(), 0, 0));
            if (version > schemaVersion)
                throw StoreError("postgresql: the database has schema version " + std::to_string(version) +
                                 ", newer than this server's " + std::to_string(schemaVersion));
            for (int v = version; v < schemaVersion; ++v) {
                c.exec(migrations[v]);
                c.run("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(v + 1)});
            }
        });
    });
}

PostgresStore::~PostgresStore() = default;

void PostgresStore::addScore(const Submission& s, std::int64_t created) {
    withConnection(pool_, [&](Connection& c) {
        c.run("INSERT INTO scores (app_id, name, score, created, platform, device, phone, telco, resolution, "
              "address)"
              " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
              {number(s.appId), s.name, number(s.score), number(created), s.platform, s.device, s.phone,
               s.telco, s.resolution, s.address});
    });
}

ListReply PostgresStore::topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) {
    return withConnection(pool_, [&](Connection& c) {
        ListReply reply;
        c.transaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", [&] {
            auto top = c.run(
                verifiedOnly_
                    ? "SELECT name, score, created, COALESCE(location, ''), device, platform FROM scores"
                      " WHERE app_id = $1 AND created >= $2 AND state = 'verified'"
                      " ORDER BY score DESC, created, id LIMIT $3"
                    : "SELECT name, score, created, COALESCE(location, ''), device, platform FROM scores"
                      " WHERE app_id = $1 AND created >= $2 ORDER BY score DESC, created, id LIMIT $3",
                {number(appId), number(since), number(limit)});
            for (int row = 0; row < PQntuples(top.get()); ++row) {
                auto text = [&](int column) {
                    return std::string(PQgetvalue(top.get(), row, column),
                                       static_cast<std::size_t>(PQgetlength(top.get(), row, column)));
                };
                reply.entries.push_back(
                    {text(0), std::stoll(text(1)), std::stoll(text(2)), text(3), text(4), text(5)});
            }
            auto count =
                c.run(verifiedOnly_ ? "SELECT COUNT(*), COUNT(*) FILTER (WHERE score > $1) FROM scores"
                                      " WHERE app_id = $2 AND created >= $3 AND state = 'verified'"
                                    : "SELECT COUNT(*), COUNT(*) FILTER (WHERE score > $1) FROM scores"
                                      " WHERE app_id = $2 AND created >= $3",
                      {number(oldScore), number(appId), number(since)});
            reply.total = std::stoll(PQgetvalue(count.get(), 0, 0));
            reply.place = std::stoll(PQgetvalue(count.get(), 0, 1)) + 1;
        });
        return reply;
    });
}

// ---- Recorded games ----

bool PostgresStore::queueReplay(int appId, const std::string& name, std::int64_t score,
                                const std::string& address, const std::string& text, std::int64_t now) {
    return withConnection(pool_, [&](Connection& c) {
        bool matched = false;
        c.transaction("BEGIN", [&] {
            // Locked, so two recordings of one score do not both take it.
            auto found =
                c.run("SELECT id FROM scores WHERE app_id = $1 AND name = $2 AND score = $3 AND address = $4"
                      " AND created >= $5 AND state = 'unverified' ORDER BY created DESC, id DESC LIMIT 1"
                      " FOR UPDATE",
                      {number(appId), name, number(score), address, number(now - replayMatchSeconds)});
            std::string scoreId = PQntuples(found.get()) ? value(found.get(), 0, 0) : "0";
            matched = scoreId != "0";
            c.run("INSERT INTO replays (app_id, name, score, address, received, body, score_id)"
                  " VALUES ($1, $2, $3, $4, $5, $6::bytea, NULLIF($7::bigint, 0))",
                  {number(appId), name, number(score), address, number(now), toBytea(text), scoreId});
            if (matched) c.run("UPDATE scores SET state = 'pending' WHERE id = $1", {scoreId});
        });
        return matched;
    });
}

std::optional<ScoreStore::ReplayJob> PostgresStore::takeReplay(std::int64_t now, int leaseSeconds) {
    return withConnection(pool_, [&](Connection& c) -> std::optional<ReplayJob> {
        // Any number of workers on any number of servers: each skips the rows another is taking.
        auto r = c.run("UPDATE replays SET taken_until = $2 WHERE id = ("
                       " SELECT id FROM replays WHERE score_id IS NOT NULL AND taken_until <= $1"
                       " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
                       " RETURNING id, score_id, score, body",
                       {number(now), number(now + leaseSeconds)});
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return ReplayJob{std::stoll(value(r.get(), 0, 0)), std::stoll(value(r.get(), 0, 1)),
                         std::stoll(value(r.get(), 0, 2)), now + leaseSeconds,
                         fromBytea(value(r.get(), 0, 3))};
    });
}

bool PostgresStore::finishReplay(const ReplayJob& job, bool verified, const std::string& reason) {
    return withConnection(pool_, [&](Connection& c) {
        bool ours = false;
        c.transaction("BEGIN", [&] {
            auto done = c.run("DELETE FROM replays WHERE id = $1 AND taken_until = $2 RETURNING id",
                              {number(job.id), number(job.lease)});
            ours = PQntuples(done.get()) == 1;
            if (ours)
                c.run("UPDATE scores SET state = $1, reason = $2 WHERE id = $3",
                      {verified ? "verified" : "refused", reason, number(job.scoreId)});
        });
        return ours;
    });
}

int PostgresStore::dropUnmatchedReplays(std::int64_t now) {
    return withConnection(pool_, [&](Connection& c) {
        auto r = c.run("DELETE FROM replays WHERE score_id IS NULL AND received < $1",
                       {number(now - replayMatchSeconds)});
        return std::stoi(PQcmdTuples(r.get()));
    });
}

std::vector<ScoreStore::ScoreRow> PostgresStore::listScores(const std::optional<std::string>& name,
                                                            int limit) {
    return withConnection(pool_, [&](Connection& c) {
        auto r = name ? c.run("SELECT id, app_id, name, score, created, state, reason FROM scores"
                              " WHERE name = $1 ORDER BY created DESC, id DESC LIMIT $2",
                              {*name, number(limit)})
                      : c.run("SELECT id, app_id, name, score, created, state, reason FROM scores"
                              " ORDER BY created DESC, id DESC LIMIT $1",
                              {number(limit)});
        std::vector<ScoreRow> out;
        for (int row = 0; row < PQntuples(r.get()); ++row)
            out.push_back({std::stoll(value(r.get(), row, 0)), std::stoi(value(r.get(), row, 1)),
                           value(r.get(), row, 2), std::stoll(value(r.get(), row, 3)),
                           std::stoll(value(r.get(), row, 4)), value(r.get(), row, 5),
                           value(r.get(), row, 6)});
        return out;
    });
}

int PostgresStore::removeScore(std::int64_t id) {
    return withConnection(pool_, [&](Connection& c) {
        int removed = 0;
        c.transaction("BEGIN", [&] {
            c.run("DELETE FROM replays WHERE score_id = $1", {number(id)});
            auto r = c.run("DELETE FROM scores WHERE id = $1", {number(id)});
            removed = std::stoi(PQcmdTuples(r.get()));
        });
        return removed;
    });
}

int PostgresStore::removeScoresOf(const std::string& name) {
    return withConnection(pool_, [&](Connection& c) {
        int removed = 0;
        c.transaction("BEGIN", [&] {
            c.run("DELETE FROM replays WHERE name = $1", {name});
            auto r = c.run("DELETE FROM scores WHERE name = $1", {name});
            removed = std::stoi(PQcmdTuples(r.get()));
        });
        return removed;
    });
}

} // namespace zserver
