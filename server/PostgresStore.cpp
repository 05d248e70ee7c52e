#include "PostgresStore.h"

#include "ListCounts.h"

#include <libpq-fe.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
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
    // 3: the rate limit that several servers share
    ("CREATE TABLE submission_times (address TEXT NOT NULL, at BIGINT NOT NULL);"
     "CREATE INDEX submission_times_address ON submission_times (address, at);"),
    // 4: the counts behind the lists' totals and places (filled in below)
    nullptr,
    // 5: the best of a period by the hour, whatever history lies below it
    "CREATE INDEX IF NOT EXISTS scores_hour ON scores (app_id, (created / 3600), score DESC, created, id)"
    " INCLUDE (state, name, location, device, platform)",
    // 6: the list generation, moved on after every write that can change a list
    "CREATE SEQUENCE IF NOT EXISTS list_generation",
};
static_assert(std::size(migrations) == postgresSchemaVersion);

// Any number that identifies this program's migration lock among the database's advisory locks.
constexpr const char* migrationLock = "SELECT pg_advisory_xact_lock(720531)";

// Every transaction that changes scores takes this first: a calendar being counted (useCalendar)
// holds them off, and each statement after it sees that calendar.
constexpr const char* scoresChange = "LOCK TABLE scores IN ROW EXCLUSIVE MODE";

const char* sqlOf(const std::string& (*make)()) {
    return make().c_str();
}
const std::string& adjustOne() {
    static const std::string sql = lists::adjust("scores", "s.id = $3", {}, {}, lists::postgresShards);
    return sql;
}
const std::string& adjustName() {
    static const std::string sql = lists::adjust("scores", "s.name = $3", {}, {}, lists::postgresShards);
    return sql;
}
// A score and its counts in one statement.
const std::string& insertScore() {
    static const std::string sql = lists::adjust("ins", "1 = 1", {},
                                                 "ins AS (INSERT INTO scores (app_id, name, score, created, "
                                                 "platform, device, phone, telco, resolution,"
                                                 " address) VALUES ($3, $4, $5, $6, $7, $8, $9, $10, $11, "
                                                 "$12) RETURNING id, app_id, score, created, state)",
                                                 lists::postgresShards);
    return sql;
}
// A period's best: $1 app, $2 since, $3 how many. By the hour, $4 is the hour the period begins
// in: the best of each of its hours at or above the floor $5, unless a score lies past them (never
// in a today or this week), when the period is read the old way.
const std::string& bestQuery(bool verifiedOnly, bool byHour) {
    auto make = [](const char* filter, bool byHour) {
        const std::string columns = "SELECT id, name, score, created, COALESCE(location, '') AS location,"
                                    " device, platform FROM scores WHERE app_id = CAST($1 AS INTEGER)";
        const std::string order = " ORDER BY score DESC, created, id LIMIT CAST($3 AS BIGINT)";
        std::string whole = columns + " AND created >= CAST($2 AS BIGINT)" + filter + order;
        if (!byHour) return whole;
        const std::string end = "(CAST($4 AS BIGINT) + " + std::to_string(lists::periodHours) + ") * " +
                                std::to_string(lists::hourSeconds);
        const std::string newest = "(SELECT MAX(created) FROM scores WHERE app_id = CAST($1 AS INTEGER))";
        // Only the first hour may begin before the period; put as a condition of its own, so that
        // the planner does not take the time index for the whole period each hour.
        return "SELECT * FROM (SELECT b.* FROM generate_series(CAST($4 AS BIGINT), LEAST(CAST($4 AS BIGINT) "
               "+ " +
               std::to_string(lists::periodHours - 1) + ", " + newest + " / " +
               std::to_string(lists::hourSeconds) + ")) AS h(hour) CROSS JOIN LATERAL (" + columns +
               " AND created / 3600 = h.hour AND (h.hour > CAST($4 AS BIGINT) OR created >= CAST($2 AS "
               "BIGINT))"
               " AND score >= CAST($5 AS BIGINT)" +
               filter + order + ") b WHERE " + newest + " < " + end + " UNION ALL SELECT w.* FROM (" + whole +
               ") w WHERE " + newest + " >= " + end +
               ") u ORDER BY score DESC, created, id LIMIT CAST($3 AS BIGINT)";
    };
    static const std::string all = make("", false), verified = make(" AND state = 'verified'", false),
                             allByHour = make("", true),
                             verifiedByHour = make(" AND state = 'verified'", true);
    return byHour ? (verifiedOnly ? verifiedByHour : allByHour) : (verifiedOnly ? verified : all);
}
// The total and the count above (the values as rankQuery's) with the list generation: what a
// list with its best kept needs, in one round trip.
const std::string& countsAndGeneration() {
    static const std::string sql =
        "SELECT t.total, t.above, g.n FROM (" + lists::rankQuery() +
        ") t CROSS JOIN (SELECT CASE WHEN is_called THEN last_value ELSE 0 END AS n FROM list_generation) g";
    return sql;
}
const std::string& buildAllTime() {
    static const std::string sql =
        lists::adjust("scores", "1 = 1", "SELECT 0 AS span, 0 AS calendar", {}, lists::postgresShards);
    return sql;
}
const std::string& buildCalendar() {
    static const std::string sql = lists::countCalendar(lists::postgresShards);
    return sql;
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

} // namespace

// A connection whose socket failed or timed out; the request may be tried once more on another.
class Broken : public StoreUnavailable {
  public:
    using StoreUnavailable::StoreUnavailable;
};

class PostgresStore::Connection {
  public:
    Connection(const std::string& url, int timeoutSeconds) : timeout_(timeoutSeconds) {
        auto seconds = std::to_string(timeoutSeconds);
        // The server gives up on a statement when we would: one we stopped waiting for is never
        // finished later behind our back.
        // Each statement planned once: a list's plan does not hang on its values (they pick index
        // ranges), and planning it anew cost more than running it. No JIT: the generic plan of a
        // list by the hour is estimated far above the few rows it reads.
        auto statementTimeout = "-c statement_timeout=" + std::to_string(timeoutSeconds * 1000) +
                                " -c plan_cache_mode=force_generic_plan -c jit=off";
        const char* keys[] = {"dbname", "connect_timeout", "options", nullptr};
        const char* values[] = {url.c_str(), seconds.c_str(), statementTimeout.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        // The URL may carry a password: it is never put into a message.
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreUnavailable("postgresql: cannot connect: " + message);
        }
        PQsetnonblocking(conn_, 1);
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement with its values bound as text parameters; prepared once per connection.
    Result run(const char* sql, const std::vector<std::string>& values = {}) {
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        for (const auto& v : values) {
            pointers.push_back(v.c_str());
            lengths.push_back(static_cast<int>(v.size()));
        }
        auto [at, fresh] = prepared_.try_emplace(sql, "z" + std::to_string(prepared_.size()));
        const std::string& name = at->second;
        if (fresh) {
            if (!PQsendPrepare(conn_, name.c_str(), sql, static_cast<int>(values.size()), nullptr)) {
                prepared_.erase(at);
                broke("cannot send");
            }
            try {
                wait();
            } catch (...) {
                prepared_.erase(sql);
                throw;
            }
        }
        if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), pointers.data(),
                                 lengths.data(), nullptr, 0))
            broke("cannot send");
        return wait();
    }
    void exec(const char* sql) {
        if (!PQsendQuery(conn_, sql)) broke("cannot send");
        wait();
    }
    template <class Work> void transaction(const char* begin, Work&& work) {
        exec(begin);
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            if (!broken()) {
                try {
                    exec("ROLLBACK");
                } catch (...) {
                }
            }
            throw;
        }
    }
    bool broken() const { return broken_ || PQstatus(conn_) != CONNECTION_OK; }
    // Work that reads every score (counting a calendar, a migration) may take longer than a
    // request would: for the rest of this transaction, ten minutes.
    template <class Work> void patiently(Work&& work) {
        int usual = timeout_;
        exec("SET LOCAL statement_timeout = '600s'");
        timeout_ = 600;
        try {
            work();
        } catch (...) {
            timeout_ = usual;
            throw;
        }
        timeout_ = usual;
    }
    // Idle, nothing may come from the server; anything that did (an error, the end) means it went.
    bool stillGood() {
        if (broken()) return false;
        pollfd p{PQsocket(conn_), POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        if (ready == 0) return true;
        PQconsumeInput(conn_);
        return false;
    }

  private:
    [[noreturn]] void broke(const char* what) {
        broken_ = true;
        throw Broken(std::string("postgresql: ") + what + ": " + PQerrorMessage(conn_));
    }

    // The last result of what was sent, within the time-out; a silent server breaks the connection.
    Result wait() {
        // A little past the server's own statement time-out, so that a server that is alive says
        // so itself and the connection stays usable; only a silent one is given up on here.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_) +
                        std::chrono::milliseconds(500);
        while (true) {
            int flushed = PQflush(conn_);
            if (flushed < 0) broke("cannot send");
            if (flushed == 0 && !PQisBusy(conn_)) break;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) broke("no answer in time");
            pollfd p{PQsocket(conn_), static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) broke("poll failed");
            if (!PQconsumeInput(conn_)) broke("connection lost");
        }
        Result last(nullptr, &PQclear);
        std::string error, state;
        while (PGresult* r = PQgetResult(conn_)) {
            auto status = PQresultStatus(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
                error = PQresultErrorMessage(r);
                const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                state = code ? code : "";
            }
            last.reset(r);
        }
        if (PQstatus(conn_) != CONNECTION_OK) broke("connection lost");
        // Cancelled by the time-out, a lock or the server going down, a full disk, too many
        // connections: the request may do better later.
        bool passing = state == "57014" || state == "55P03" || state.starts_with("57P") ||
                       state.starts_with("08") || state.starts_with("53");
        if (!error.empty() && passing) throw StoreUnavailable("postgresql: " + error);
        if (!error.empty()) throw StoreError("postgresql: " + error);
        if (!last) throw StoreError("postgresql: no result");
        return last;
    }

    PGconn* conn_ = nullptr;
    int timeout_;
    bool broken_ = false;
    std::map<const char*, std::string> prepared_;
};

// Runs work on a borrowed connection; one that broke on the way is closed, not reused, and the
// work is tried once more on a fresh one.
template <class Work> auto PostgresStore::withConnection(Work&& work) {
    for (int attempt = 0;; ++attempt) {
        auto c = pool_.borrow<StoreUnavailable>();
        try {
            return work(*c);
        } catch (const StoreError&) {
            if (!c->broken()) throw;
            c.drop();
            pool_.closeIdle(); // a restarted server broke its siblings too
            if (attempt > 0) throw;
        }
    }
}

namespace {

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

PostgresStore::PostgresStore(const std::string& url, StoreSettings settings)
    : url_(url), settings_(settings),
      pool_([this] { return std::make_unique<Connection>(url_, settings_.timeoutSeconds); }, settings.pool,
            std::chrono::seconds(settings.timeoutSeconds), [](Connection& c) { return c.stillGood(); }) {
    withConnection([](Connection& c) {
        c.exec("SET client_min_messages = warning");
        c.transaction("BEGIN", [&] {
            // Several servers may start at once against one database.
            c.exec(migrationLock);
            c.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            auto r = c.run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
            int version = std::stoi(PQgetvalue(r.get(), 0, 0));
            if (version > postgresSchemaVersion)
                throw StoreError("postgresql: the database has schema version " + std::to_string(version) +
                                 ", newer than this server's " + std::to_string(postgresSchemaVersion));
            for (int v = version; v < postgresSchemaVersion; ++v) {
                if (v + 1 == 4) {
                    c.exec(lists::createTables("").c_str());
                    // The best 100 read from the index alone.
                    c.exec("DROP INDEX scores_rank;"
                           "CREATE INDEX scores_rank ON scores (app_id, score DESC, created, id)"
                           " INCLUDE (state, name, location, device, platform)");
                    c.patiently([&] { c.run(sqlOf(buildAllTime), {"1", "0"}); });
                } else {
                    c.patiently([&] { c.exec(migrations[v]); });
                }
                c.run("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(v + 1)});
            }
        });
    });
}

PostgresStore::~PostgresStore() = default;

void PostgresStore::addScore(const Submission& s, std::int64_t created) {
    withConnection([&](Connection& c) {
        c.run(sqlOf(insertScore), {"1", "0", number(s.appId), s.name, number(s.score), number(created),
                                   s.platform, s.device, s.phone, s.telco, s.resolution, s.address});
    });
    listsChanged();
}

void PostgresStore::listsChanged() {
    try {
        // After the COMMIT and before the answer (see topScores); apart from the write, so that
        // trying it again never writes twice.
        withConnection([](Connection& c) { c.run("SELECT nextval('list_generation')"); });
    } catch (...) {
        // The write is kept but not answered; this server at least reads its lists afresh.
        cache_.clear();
        throw;
    }
}

// Why a best kept at a generation is never older than a write answered `ok`: the write commits,
// then moves the sequence on, then answers. A list reads the sequence in one statement and, when
// it reads the best, does so in a later one, whose snapshot (READ COMMITTED) holds every write
// committed before it began, so every write whose step the first statement saw. A write answered
// before a list began either stepped the sequence before that list's generation was read (its
// score is in the best read with it), or after, and then the generation differs: the best is read
// again. The total and place are those of the first statement: a best read
// a moment later may hold a write or two they do not count yet.
ListReply PostgresStore::topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) {
    if (auto period = countedPeriod(since, calendar_))
        return withConnection([&](Connection& c) {
            lists::Range ranges[lists::levels];
            lists::aboveRanges(oldScore, ranges);
            std::vector<std::string> values{
                number(appId), number(verifiedOnly_ ? lists::verifiedScores : lists::allScores),
                number(period->span), number(period->calendar), number(period->firstDay)};
            for (const auto& r : ranges) {
                values.push_back(number(r.low));
                values.push_back(number(r.high));
            }
            ListReply reply;
            auto counts = c.run(sqlOf(countsAndGeneration), values);
            reply.total = std::stoll(value(counts.get(), 0, 0));
            reply.place = std::stoll(value(counts.get(), 0, 1)) + 1;
            std::int64_t generation = std::stoll(value(counts.get(), 0, 2));
            auto key = cacheKey(appId, since, limit);
            reply.kept = cache_.find(key, generation);
            if (!reply.kept) {
                // In a statement after the one that read the generation (see above).
                std::vector<std::string> best{number(appId), number(since), number(limit)};
                auto hour = lists::firstHour(since);
                auto floor = cache_.floorHint(key);
                if (hour) {
                    best.push_back(number(*hour));
                    best.push_back(number(floor.value_or(std::numeric_limits<std::int64_t>::min())));
                }
                auto rows = c.run(bestQuery(verifiedOnly_, hour.has_value()).c_str(), best);
                // Fewer than `limit` at or above the floor: scores went since it was seen.
                if (hour && floor && PQntuples(rows.get()) < limit) {
                    best.back() = number(std::numeric_limits<std::int64_t>::min());
                    rows = c.run(bestQuery(verifiedOnly_, true).c_str(), best);
                }
                std::vector<ListEntry> entries;
                for (int row = 0; row < PQntuples(rows.get()); ++row) {
                    auto text = [&](int column) { return value(rows.get(), row, column); };
                    entries.push_back(
                        {text(1), std::stoll(text(2)), std::stoll(text(3)), text(4), text(5), text(6)});
                }
                auto kept = std::make_shared<const BestList>(std::move(entries));
                cache_.keep(key, generation, kept);
                reply.kept = std::move(kept);
            }
            reply.entries = reply.kept->entries();
            return reply;
        });
    return withConnection([&](Connection& c) {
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
            // A period that no calendar here counts (never one the server asks for).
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
    return withConnection([&](Connection& c) {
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
    return withConnection([&](Connection& c) -> std::optional<ReplayJob> {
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
    bool changed = false;
    bool finished = withConnection([&](Connection& c) {
        bool ours = false;
        c.transaction("BEGIN", [&] {
            c.exec(scoresChange);
            auto done = c.run("DELETE FROM replays WHERE id = $1 AND taken_until = $2 RETURNING id",
                              {number(job.id), number(job.lease)});
            ours = PQntuples(done.get()) == 1;
            if (!ours) return;
            auto id = number(job.scoreId);
            auto before = c.run("SELECT state = 'verified' FROM scores WHERE id = $1 FOR UPDATE", {id});
            bool wasVerified = PQntuples(before.get()) == 1 && value(before.get(), 0, 0) == "t";
            // The verified list loses or gains the score; the state is in the row the counts read.
            if (wasVerified && !verified) c.run(sqlOf(adjustOne), {"-1", "1", id});
            c.run("UPDATE scores SET state = $1, reason = $2 WHERE id = $3",
                  {verified ? "verified" : "refused", reason, id});
            if (verified && !wasVerified) c.run(sqlOf(adjustOne), {"1", "1", id});
            changed = verified != wasVerified;
        });
        return ours;
    });
    if (changed) listsChanged();
    return finished;
}

int PostgresStore::dropUnmatchedReplays(std::int64_t now) {
    return withConnection([&](Connection& c) {
        auto r = c.run("DELETE FROM replays WHERE score_id IS NULL AND received < $1",
                       {number(now - replayMatchSeconds)});
        return std::stoi(PQcmdTuples(r.get()));
    });
}

std::vector<ScoreStore::ScoreRow> PostgresStore::listScores(const std::optional<std::string>& name,
                                                            int limit) {
    return withConnection([&](Connection& c) {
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
    int removed = withConnection([&](Connection& c) {
        int n = 0;
        c.transaction("BEGIN", [&] {
            c.exec(scoresChange);
            c.run("DELETE FROM replays WHERE score_id = $1", {number(id)});
            c.run(sqlOf(adjustOne), {"-1", "0", number(id)});
            auto r = c.run("DELETE FROM scores WHERE id = $1", {number(id)});
            n = std::stoi(PQcmdTuples(r.get()));
        });
        return n;
    });
    if (removed) listsChanged();
    return removed;
}

int PostgresStore::removeScoresOf(const std::string& name) {
    int removed = withConnection([&](Connection& c) {
        int n = 0;
        c.transaction("BEGIN", [&] {
            c.exec(scoresChange);
            c.run("DELETE FROM replays WHERE name = $1", {name});
            c.run(sqlOf(adjustName), {"-1", "0", name});
            auto r = c.run("DELETE FROM scores WHERE name = $1", {name});
            n = std::stoi(PQcmdTuples(r.get()));
        });
        return n;
    });
    if (removed) listsChanged();
    return removed;
}

// One server at a time counts or drops a calendar.
constexpr const char* calendarLock = "SELECT pg_advisory_lock(720533)";
constexpr const char* calendarUnlock = "SELECT pg_advisory_unlock(720533)";

void PostgresStore::useCalendar(int utcOffsetMinutes, std::optional<std::int64_t> now) {
    auto minutes = number(utcOffsetMinutes);
    withConnection([&](Connection& c) {
        // Asked now and then: a calendar found ready takes no lock.
        auto known = c.run("SELECT ready FROM list_calendars WHERE minutes = $1", {minutes});
        if (PQntuples(known.get()) == 1 && value(known.get(), 0, 0) == "1") return;
        // The next to come finds it ready.
        c.run(calendarLock);
        try {
            auto seen = c.run("SELECT ready FROM list_calendars WHERE minutes = $1", {minutes});
            bool ready = PQntuples(seen.get()) == 1 && value(seen.get(), 0, 0) == "1";
            if (!ready) {
                // Named first, so every write from now on counts it too; then, with no write in
                // flight (SHARE waits for them and holds off the next), counted afresh from the rows.
                c.run("INSERT INTO list_calendars (minutes, ready) VALUES ($1, 0) ON CONFLICT DO NOTHING",
                      {minutes});
                c.transaction("BEGIN", [&] {
                    c.patiently([&] {
                        c.exec("LOCK TABLE scores IN SHARE MODE");
                        c.run("DELETE FROM list_counts WHERE span = 1 AND calendar = $1", {minutes});
                        c.run(sqlOf(buildCalendar),
                              {"1", "0", minutes, number(lists::firstLiveTime(now, utcOffsetMinutes))});
                        c.run("UPDATE list_calendars SET ready = 1 WHERE minutes = $1", {minutes});
                    });
                });
            }
        } catch (...) {
            if (!c.broken()) c.run(calendarUnlock);
            throw;
        }
        c.run(calendarUnlock);
    });
    calendar_ = utcOffsetMinutes;
}

std::int64_t PostgresStore::prune(std::int64_t now, std::optional<int> onlyCalendar,
                                  const std::function<bool()>& stopping) {
    auto texts = [](const std::vector<std::int64_t>& values) {
        std::vector<std::string> out;
        for (auto v : values)
            out.push_back(number(v));
        return out;
    };
    // Each statement a transaction of its own: a batch holds its rows' locks only while it runs.
    lists::Runner run{
        .column =
            [&](const std::string& sql, const std::vector<std::int64_t>& values) {
                return withConnection([&](Connection& c) {
                    auto r = c.run(sql.c_str(), texts(values));
                    std::vector<std::int64_t> out;
                    for (int row = 0; row < PQntuples(r.get()); ++row)
                        out.push_back(std::stoll(value(r.get(), row, 0)));
                    return out;
                });
            },
        .change =
            [&](const std::string& sql, const std::vector<std::int64_t>& values) {
                return withConnection([&](Connection& c) {
                    auto r = c.run(sql.c_str(), texts(values));
                    return std::int64_t{std::stoll(PQcmdTuples(r.get()))};
                });
            },
    };
    return lists::pruneDays(run, now, true, onlyCalendar, stopping);
}

std::int64_t PostgresStore::pruneCounts(std::int64_t now, const std::function<bool()>& stopping) {
    return prune(now, std::nullopt, stopping);
}

std::vector<ScoreStore::CalendarCounts> PostgresStore::calendars() {
    return withConnection([&](Connection& c) {
        auto r = c.run(lists::calendarsQuery().c_str());
        std::vector<CalendarCounts> out;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            auto day = [&](int column) -> std::optional<std::int64_t> {
                if (PQgetisnull(r.get(), row, column)) return std::nullopt;
                return std::stoll(value(r.get(), row, column));
            };
            out.push_back(
                {std::stoi(value(r.get(), row, 0)), std::stoll(value(r.get(), row, 1)), day(2), day(3)});
        }
        return out;
    });
}

std::optional<std::int64_t> PostgresStore::dropCalendar(int utcOffsetMinutes) {
    bool dropped = withConnection([&](Connection& c) {
        bool gone = false;
        c.run(calendarLock);
        try {
            c.transaction("BEGIN", [&] {
                // With no write in flight: none that began before counts it after.
                c.exec("LOCK TABLE scores IN SHARE MODE");
                auto r = c.run("DELETE FROM list_calendars WHERE minutes = $1", {number(utcOffsetMinutes)});
                gone = std::string(PQcmdTuples(r.get())) == "1";
            });
        } catch (...) {
            if (!c.broken()) c.run(calendarUnlock);
            throw;
        }
        c.run(calendarUnlock);
        return gone;
    });
    if (!dropped) return std::nullopt;
    // No longer counted, every day of it is dead.
    return prune(0, utcOffsetMinutes, {});
}

std::optional<bool> PostgresStore::allowSubmission(const std::string& key, std::int64_t now, int perMinute) {
    return withConnection([&](Connection& c) {
        bool allowed = false;
        c.transaction("BEGIN", [&] {
            // One address at a time across every server; other addresses do not wait.
            c.run("SELECT pg_advisory_xact_lock(720532, hashtext($1))", {key});
            c.run("DELETE FROM submission_times WHERE address = $1 AND at <= $2", {key, number(now - 60)});
            auto count = c.run("SELECT COUNT(*) FROM submission_times WHERE address = $1", {key});
            allowed = std::stoll(PQgetvalue(count.get(), 0, 0)) < perMinute;
            if (allowed)
                c.run("INSERT INTO submission_times (address, at) VALUES ($1, $2)", {key, number(now)});
            // Addresses that went quiet are swept now and then, not on every request.
            if (++sweeps_ % 1000 == 0)
                c.run("DELETE FROM submission_times WHERE at <= $1", {number(now - 60)});
        });
        return allowed;
    });
}

} // namespace zserver
