/*
 * Turns the server's command line into an Options value, or into one message saying what was
 * wrong. parseOptions starts from the defaults in Options and walks the arguments once,
 * overwriting or adding to a field for each option it knows. Numbers go through toInt, and the
 * calendar offset through parseUtcOffset, which callers outside can use too. The first bad
 * argument ends the walk, so the options returned beside an error are only partly filled and the
 * error has to be looked at first.
 */
#include "Options.h"

#include "Http.h"
#include "Protocol.h"

namespace zserver {

// Options.h declares this extern, and that is what gives a const at namespace scope external
// linkage; without the include other sources could not link to it. The defaults quoted in the text
// are typed by hand, so a changed initialiser in Options needs the same change here.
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
  --db-pool N            PostgreSQL connections at most (default 8)
  --db-timeout SECONDS   to connect to PostgreSQL and for each statement (default 5)
  --trusted-proxy CIDR   a proxy whose X-Forwarded-For names the player; repeatable
  --max-connections N    open connections at most (default 8192)
  --max-connections-per-address N
                         open connections from one address, IPv6 by /64 (default 64)
  --read-timeout SECONDS between a request's bytes and between requests (default 5)
  --request-timeout SECONDS
                         a whole request, its first byte to its last (default 10)
  --verify-workers N     recorded games checked at once on this instance (default 0: none here)
  --verifier PATH        the zandrix-verify they run (default: beside zandrix-server or one up)
  --verify-only          serve nothing, only check recorded games (with --verify-workers)
  --lists all|verified   list every score (default) or only those whose recorded game held
  --web DIR              also serve the web page's files from DIR (as scripts/web.sh builds it)
  --help                 this text

  zandrix-server admin [--db URL-or-PATH] list [NAME] | remove ID | remove-name NAME
                         moderation: the newest scores with their state, or removal
  zandrix-server admin [--db URL-or-PATH] prune | calendars | drop-calendar MINUTES
                         the lists' counts: drop the days no list reads, show each counted
                         calendar (offset, count rows, first and last day), stop counting one

The ad-configuration access key is read from the environment variable ZANDRIX_AD_SECRET_KEY.
)";

namespace {

// Reads a whole number from -1000000000 to 1000000000, the lower half only with `allowSign`;
// anything else gives nullopt.
std::optional<int> toInt(const std::string& text, bool allowSign) {
    // True for either sign, since both must come off before the digits are parsed; the last line
    // looks at the character again, so "-90" gives -90 and "+90" gives 90.
    bool negative = allowSign && !text.empty() && (text[0] == '-' || text[0] == '+');
    auto value = parseWholeNumber(negative ? text.substr(1) : text);
    // The bound is checked before the cast, so the value and its negation both fit an int.
    if (!value || *value > 1'000'000'000) return std::nullopt;
    return static_cast<int>(negative && text[0] == '-' ? -*value : *value);
}

} // namespace

// Both ends are allowed: "-1440" and "1440" pass, "1441" gives nullopt. The range is a full day
// either way.
std::optional<int> parseUtcOffset(const std::string& text) {
    auto minutes = toInt(text, true);
    if (!minutes || *minutes < -24 * 60 || *minutes > 24 * 60) return std::nullopt;
    return minutes;
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions out;
    Options& o = out.options;
    // True until the first --app-id, which replaces the built-in id instead of joining it:
    // "--app-id 5 --app-id 6" leaves 5 and 6, without 10001.
    bool defaultAppIds = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The two options without a value come before the check for a following argument, so they
        // may stand last. Parsing goes on after --help, and a later mistake is still reported.
        if (arg == "--help") {
            o.help = true;
            continue;
        }
        if (arg == "--verify-only") {
            o.verifyOnly = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            out.error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unknown argument " + arg;
            return out;
        }
        // Takes the next argument whatever it looks like, which lets "--utc-offset -60" through,
        // and steps past it so that the loop does not read it as an option.
        const std::string& value = args[++i];
        if (arg == "--listen") {
            // The last colon parts host from port, because an IPv6 host has colons of its own:
            // "[::1]:8080" splits into "[::1]" and 8080.
            auto colon = value.rfind(':');
            auto port = colon == std::string::npos ? std::nullopt : toInt(value.substr(colon + 1), false);
            // A missing colon leaves `port` empty and is caught here too; colon == 0 means an
            // empty host. Port 0 passes, as it asks for any free port.
            if (!port || *port > 65535 || colon == 0) {
                out.error = "--listen wants HOST:PORT, not " + value;
                return out;
            }
            o.host = value.substr(0, colon);
            // Brackets only mark off an IPv6 address on the command line, so "[::1]" is kept as
            // "::1".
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
            auto minutes = parseUtcOffset(value);
            if (!minutes) {
                out.error = "--utc-offset wants minutes from -1440 to 1440, not " + value;
                return out;
            }
            o.utcOffsetMinutes = *minutes;
        } else if (arg == "--allow-origin") {
            // Repeatable options add to their list; for a single-valued one given twice, the last
            // value wins.
            o.allowOrigins.push_back(value);
        } else if (arg == "--rate-limit") {
            auto n = toInt(value, false);
            if (!n) {
                out.error = "--rate-limit wants a whole number, not " + value;
                return out;
            }
            o.submissionsPerMinute = *n;
        } else if (arg == "--threads" || arg == "--db-pool" || arg == "--db-timeout" ||
                   arg == "--max-connections" || arg == "--max-connections-per-address" ||
                   arg == "--read-timeout" || arg == "--request-timeout") {
            // The names are compared whole, so --max-connections-per-address gets 1024 and not the
            // million; the three time-outs get 3600 seconds. An option added to this branch also
            // needs its own arm in the assignment below, whose last arm takes whatever is left as
            // the per-address limit.
            int high = arg == "--max-connections" ? 1'000'000 : arg.ends_with("timeout") ? 3600 : 1024;
            auto n = toInt(value, false);
            // Zero is refused here, unlike for --rate-limit, where it means no limit.
            if (!n || *n < 1 || *n > high) {
                out.error = arg + " wants 1 to " + std::to_string(high) + ", not " + value;
                return out;
            }
            (arg == "--threads"           ? o.threads
             : arg == "--db-pool"         ? o.dbPool
             : arg == "--db-timeout"      ? o.dbTimeoutSeconds
             : arg == "--max-connections" ? o.maxConnections
             : arg == "--read-timeout"    ? o.readTimeoutSeconds
             : arg == "--request-timeout" ? o.requestTimeoutSeconds
                                          : o.maxConnectionsPerAddress) = *n;
        } else if (arg == "--trusted-proxy") {
            // The parse serves only as a check, so that a mistyped range stops the command line;
            // the text itself is what is kept.
            if (!http::AddressRange::parse(value)) {
                out.error = "--trusted-proxy wants an address or a range such as 10.0.0.0/8, not " + value;
                return out;
            }
            o.trustedProxies.push_back(value);
        } else if (arg == "--verify-workers") {
            auto n = toInt(value, false);
            if (!n || *n > 256) {
                out.error = "--verify-workers wants 0 to 256, not " + value;
                return out;
            }
            o.verifyWorkers = *n;
        } else if (arg == "--verifier") {
            o.verifier = value;
        } else if (arg == "--lists") {
            if (value != "all" && value != "verified") {
                out.error = "--lists wants all or verified, not " + value;
                return out;
            }
            o.listsVerifiedOnly = value == "verified";
        } else if (arg == "--web") {
            o.webDir = value;
        } else {
            out.error = "unknown option " + arg;
            return out;
        }
    }
    // Checked after the loop, so the two options may come in either order. No earlier error can be
    // overwritten, since each of those has already returned.
    if (o.verifyOnly && o.verifyWorkers == 0) out.error = "--verify-only wants --verify-workers 1 or more";
    return out;
}

} // namespace zserver
