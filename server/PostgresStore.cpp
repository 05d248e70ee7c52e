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
        c.run("INSERT INTO scores (app_id, name, score, created, platform, device, phone, telco, resolution)"
              " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
              {number(s.appId), s.name, number(s.score), number(created), s.platform, s.device, s.phone,
               s.telco, s.resolution});
    });
}

ListReply PostgresStore::topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) {
    return withConnection(pool_, [&](Connection& c) {
        ListReply reply;
        c.transaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", [&] {
            auto top =
                c.run("SELECT name, score, created, COALESCE(location, ''), device, platform FROM scores"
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
            auto count = c.run("SELECT COUNT(*), COUNT(*) FILTER (WHERE score > $1) FROM scores"
                               " WHERE app_id = $2 AND created >= $3",
                               {number(oldScore), number(appId), number(since)});
            reply.total = std::stoll(PQgetvalue(count.get(), 0, 0));
            reply.place = std::stoll(PQgetvalue(count.get(), 0, 1)) + 1;
        });
        return reply;
    });
}

} // namespace zserver
