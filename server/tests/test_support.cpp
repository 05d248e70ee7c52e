/*
 * Gives the server tests their stores, a running server and the request and reply text. A test
 * picks a store kind through freshStore, which empties the PostgreSQL cluster or names a file in
 * the test's own folder before it opens the store. That store goes to RunningServer, whose client
 * sends paths from sendScorePath and listPath, and readList takes the list replies apart. The
 * PostgreSQL helpers keep no connection between calls.
 */
#include "test_support.h"

#include "libString.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <stdexcept>

namespace zserver::test {

std::string postgresUrl() {
    const char* url = std::getenv("ZANDRIX_TEST_PG_URL");
    return url ? url : "";
}

void execPostgres(const std::string& url, const std::string& sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // The text belongs to the connection, so it is copied before PQfinish frees it.
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the test cluster: " + message);
    }
    // DROP ... IF EXISTS raises a notice for each missing table; this level keeps them out of the
    // test output.
    PQclear(PQexec(conn, "SET client_min_messages = warning"));
    PGresult* r = PQexec(conn, sql.c_str());
    // With several statements in one string, PQexec stops at the first failure and returns the
    // last result, so one check covers them all.
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string message = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    if (!ok) throw std::runtime_error("on the test cluster: " + message);
}

void resetPostgres(const std::string& url) {
    execPostgres(url, "DROP TABLE IF EXISTS scores, replays, schema_version, submission_times, "
                      "list_counts, list_calendars; DROP SEQUENCE IF EXISTS list_generation");
}

StoreUnderTest freshStore(const std::string& kind, const TempDir& dir) {
    StoreUnderTest s;
    if (kind == "postgresql") {
        s.location = postgresUrl();
        // A null store is the sign that there is no cluster; EachStore skips the test on it.
        if (s.location.empty()) return s;
        resetPostgres(s.location);
    } else {
        s.location = (dir.path() / "scores.db").string();
    }
    s.store = openStore(s.location);
    return s;
}

namespace {

Options withEightThreads(Options options) {
    // Asking for exactly the default count looks the same as not asking, so it also becomes eight.
    if (options.threads == Options{}.threads) options.threads = 8;
    return options;
}

} // namespace

RunningServer::RunningServer(Options options, std::shared_ptr<ScoreStore> store, std::string adSecretKey)
    : ScoreServerThread(withEightThreads(std::move(options)), std::move(store), mondayMidnightUtc + 12 * 3600,
                        std::move(adSecretKey)) {}

httplib::Client RunningServer::client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    // The game's queries are sent as they are, already encoded.
    c.set_url_encode(false);
    return c;
}

std::string sendScorePath(const std::string& name, const std::string& score, int appId) {
    return "/api/getphone/sendscore.php?appid=" + std::to_string(appId) +
           "&username=" + *libString::encodeUrl(name) + "&score=" + score +
           "&platform=" + *libString::encodeUrl(std::string("android")) +
           "&devicename=" + *libString::encodeUrl(std::string("Pixel 7")) +
           "&phone=0&telco=Wifi&resolution=1080x2400&type=1";
}

std::string listPath(int page, std::int64_t oldScore, int appId) {
    // page must be 1 to 3, since it indexes this array directly: 1 gives getscore2.php, 3 gives
    // getscore.php.
    static const char* const paths[] = {"getscore2.php", "getscore3.php", "getscore.php"};
    return std::string("/api/getphone/") + paths[page - 1] + "?appid=" + std::to_string(appId) +
           "&type=1&oldscore=" + std::to_string(oldScore) + "&time=1773100000";
}

ReadList readList(const std::string& body) {
    ReadList list;
    auto sections = libString::splitBySub(body, '*');
    if (sections.empty()) return list;
    list.summary = sections[0];
    if (sections.size() < 2) return list;
    for (const auto& record : libString::splitBySub(sections[1], '~')) {
        auto f = libString::splitBySub(record, '#');
        // Short records are padded with empty fields and long ones cut, so f[0] to f[6] exist:
        // "ann#1#500" gives a name, rank and score and four empty strings.
        f.resize(7);
        list.rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return list;
}

} // namespace zserver::test
