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
    std::string webDir; // the web page's files, served beside the routes; empty: none
    bool help = false;
};

extern const char* const usage;

// The options, or an error message for the command line.
struct ParsedOptions {
    Options options;
    std::string error;
};
ParsedOptions parseOptions(const std::vector<std::string>& args);

} // namespace zserver
