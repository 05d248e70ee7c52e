// The command line of zandrix-server.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zserver {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080; // 0: any free port
    std::string db = "zandrix-scores.db";
    std::vector<int> appIds{10001};
    std::string adsConfig;
    int utcOffsetMinutes = 0;
    std::vector<std::string> allowOrigins;
    int submissionsPerMinute = 30; // per address; 0: no limit
    int threads = 32;
    int dbPool = 8;
    int dbTimeoutSeconds = 5;
    std::vector<std::string> trustedProxies; // address ranges whose X-Forwarded-For is believed
    int maxConnections = 8192;
    int maxConnectionsPerAddress = 64;
    int readTimeoutSeconds = 5;     // between a request's bytes, and idle between requests
    int requestTimeoutSeconds = 10; // a whole request
    std::string webDir;             // the web page's files, served beside the routes; empty: none
    bool help = false;
    // Recorded games: workers on this instance, the verifier they run, and what the lists show.
    int verifyWorkers = 0;
    bool verifyOnly = false; // no HTTP: a worker-only instance on a shared database
    std::string verifier;    // empty: zandrix-verify beside this executable or one directory up
    bool listsVerifiedOnly = false;
};

extern const char* const usage;

// The options, or an error message for the command line.
struct ParsedOptions {
    Options options;
    std::string error;
};
ParsedOptions parseOptions(const std::vector<std::string>& args);
// Minutes from UTC, -1440 to 1440, as --utc-offset takes them.
std::optional<int> parseUtcOffset(const std::string& text);

} // namespace zserver
