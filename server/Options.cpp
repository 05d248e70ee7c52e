#include "Options.h"

#include "Protocol.h"

namespace zserver {

const char* const usage = R"(Usage: zandrix-server [options]
The score and ad-configuration service of ZANDRIX.

  --listen HOST:PORT     address to serve on (default 127.0.0.1:8080; port 0: any free port)
  --db URL-or-PATH       SQLite file (default zandrix-scores.db) or a postgresql:// URL
  --app-id N             an accepted application id; repeat for several (default 10001)
  --ads-config FILE      JSON object of ad configurations by app id, read again when it changes
  --utc-offset MINUTES   calendar on which today and this week (from Monday) begin (default 0)
  --allow-origin ORIGIN  answer browsers' CORS checks for this origin; repeatable
  --rate-limit N         score submissions a minute from one address (default 30; 0: no limit)
  --threads N            request threads (default 32)
  --web DIR              also serve the web page's files from DIR (as scripts/web.sh builds it)
  --help                 this text

The ad-configuration access key is read from the environment variable ZANDRIX_AD_SECRET_KEY.
)";

namespace {

std::optional<int> toInt(const std::string& text, bool allowSign) {
    bool negative = allowSign && !text.empty() && (text[0] == '-' || text[0] == '+');
    auto value = parseWholeNumber(negative ? text.substr(1) : text);
    if (!value || *value > 1'000'000'000) return std::nullopt;
    return static_cast<int>(negative && text[0] == '-' ? -*value : *value);
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions out;
    Options& o = out.options;
    bool defaultAppIds = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            o.help = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            out.error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument " + arg;
            return out;
        }
        const std::string& value = args[++i];
        if (arg == "--listen") {
            auto colon = value.rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : toInt(value.substr(colon + 1), false);
            if (!port || *port > 65535 || colon == 0) {
                out.error = "--listen wants HOST:PORT, not " + value;
                return out;
            }
            o.host = value.substr(0, colon);
            if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
                o.host = o.host.substr(1, o.host.size() - 2);
            o.port = *port;
        } else if (arg == "--db") {
            o.db = value;
        } else if (arg == "--app-id") {
            auto id = toInt(value, false);
            if (!id) {
                out.error = "--app-id wants a whole number, not " + value;
                return out;
            }
            if (defaultAppIds) o.appIds.clear();
            defaultAppIds = false;
            o.appIds.push_back(*id);
        } else if (arg == "--ads-config") {
            o.adsConfig = value;
        } else if (arg == "--utc-offset") {
            auto minutes = toInt(value, true);
            if (!minutes || *minutes < -24 * 60 || *minutes > 24 * 60) {
                out.error = "--utc-offset wants minutes from -1440 to 1440, not " + value;
                return out;
            }
            o.utcOffsetMinutes = *minutes;
        } else if (arg == "--allow-origin") {
            o.allowOrigins.push_back(value);
        } else if (arg == "--rate-limit") {
            auto n = toInt(value, false);
            if (!n) {
                out.error = "--rate-limit wants a whole number, not " + value;
                return out;
            }
            o.submissionsPerMinute = *n;
        } else if (arg == "--threads") {
            auto n = toInt(value, false);
            if (!n || *n < 1 || *n > 1024) {
                out.error = "--threads wants 1 to 1024, not " + value;
                return out;
            }
            o.threads = *n;
        } else if (arg == "--web") {
            o.webDir = value;
        } else {
            out.error = "unknown option " + arg;
            return out;
        }
    }
    return out;
}

} // namespace zserver
