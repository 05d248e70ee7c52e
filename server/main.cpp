// zandrix-server: the score lists and ad configuration that the game asks for, self-hosted.
#include "Calendar.h"
#include "Options.h"
#include "ScoreStore.h"
#include "Server.h"
#include "VerifyQueue.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

// The lists' counts: prune, calendars, drop-calendar MINUTES.
int adminCounts(zserver::ScoreStore& store, const std::vector<std::string>& rest) {
    // The caller must have checked the shape of rest: admin() only comes here with a lone prune or
    // calendars, or with drop-calendar and one argument, so anything that is neither of the first
    // two falls through to the drop below.
    if (rest[0] == "prune") {
        std::printf("pruned %lld\n", static_cast<long long>(store.pruneCounts(zserver::systemClock())));
        return 0;
    }
    if (rest[0] == "calendars") {
        // Days are stored as whole days since 1970, so multiplying by 86400 gives seconds, and the
        // offset of 0 keeps formatDate from shifting them again: day 0 prints 1970-01-01. A
        // calendar with no counted day left has no first or last day and prints a dash.
        auto date = [](const std::optional<std::int64_t>& day) {
            return day ? zserver::formatDate(*day * 86400, 0) : std::string("-");
        };
        for (const auto& c : store.calendars())
            std::printf("%d\t%lld\t%s\t%s\n", c.minutes, static_cast<long long>(c.rows),
                        date(c.firstDay).c_str(), date(c.lastDay).c_str());
        return 0;
    }
    // Dereferenced unchecked because admin() has already refused an argument that parseUtcOffset
    // cannot read.
    int minutes = *zserver::parseUtcOffset(rest[1]);
    auto dropped = store.dropCalendar(minutes);
    // An empty result means there is no such calendar, which is different from dropping one that
    // holds 0 rows. It exits with 1, while malformed arguments exit with 2.
    if (!dropped) {
        std::fprintf(stderr, "zandrix-server: no calendar at %d minutes is counted\n", minutes);
        return 1;
    }
    std::printf("dropped %lld\n", static_cast<long long>(*dropped));
    return 0;
}

// zandrix-server admin [--db X] list [NAME] | remove ID | remove-name NAME | prune | calendars
// | drop-calendar MINUTES
int admin(const std::vector<std::string>& args) {
    std::string db = zserver::Options{}.db;
    std::size_t i = 0;
    // The option is recognised only directly after admin. In "admin list --db X" the words stay in
    // rest, which then has three entries and ends in the usage text.
    if (args.size() >= 2 && args[0] == "--db") {
        db = args[1];
        i = 2;
    }
    std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());
    // These three flags fix how many words each command has, so the code below may read rest[1]
    // without a bounds check wherever it does so.
    bool list = !rest.empty() && rest[0] == "list" && rest.size() <= 2;
    bool remove = rest.size() == 2 && (rest[0] == "remove" || rest[0] == "remove-name");
    bool counts = (rest.size() == 1 && (rest[0] == "prune" || rest[0] == "calendars")) ||
                  (rest.size() == 2 && rest[0] == "drop-calendar");
    if (!list && !remove && !counts) {
        std::fputs(zserver::usage, stderr);
        return 2;
    }
    // Checked before the store is opened, so a mistyped offset costs no database access.
    if (rest[0] == "drop-calendar" && !zserver::parseUtcOffset(rest[1])) {
        std::fprintf(stderr, "zandrix-server: admin drop-calendar wants minutes from -1440 to 1440, not %s\n",
                     zserver::cleanField(rest[1]).c_str());
        return 2;
    }
    try {
        auto store = zserver::openStore(db);
        if (counts) return adminCounts(*store, rest);
        if (list) {
            // Rows print as tab-separated columns: six of them, and a seventh for the reason only
            // when there is one, its tab included.
            auto rows = store->listScores(rest.size() == 2 ? std::optional(rest[1]) : std::nullopt, 100);
            for (const auto& r : rows)
                std::printf("%lld\t%d\t%s\t%lld\t%lld\t%s%s%s\n", static_cast<long long>(r.id), r.appId,
                            zserver::cleanField(r.name).c_str(), static_cast<long long>(r.score),
                            static_cast<long long>(r.created), r.state.c_str(), r.reason.empty() ? "" : "\t",
                            zserver::cleanField(r.reason).c_str());
            return 0;
        }
        int removed = 0;
        if (rest[0] == "remove") {
            auto id = zserver::parseWholeNumber(rest[1]);
            if (!id) {
                std::fprintf(stderr, "zandrix-server: admin remove wants a score's id, not %s\n",
                             zserver::cleanField(rest[1]).c_str());
                return 2;
            }
            removed = store->removeScore(*id);
        } else {
            removed = store->removeScoresOf(rest[1]);
        }
        // Removing nothing still counts as success: it prints "removed 0" and exits with 0, unlike
        // drop-calendar for an unknown calendar.
        std::printf("removed %d\n", removed);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrix-server: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Handled before parseOptions, so the admin words never reach the server's own option parser.
    if (argc >= 2 && std::string(argv[1]) == "admin")
        return admin(std::vector<std::string>(argv + 2, argv + argc));
    auto parsed = zserver::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zandrix-server: %s\n%s", parsed.error.c_str(), zserver::usage);
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(zserver::usage, stdout);
        return 0;
    }
    const auto& options = parsed.options;
    if (!options.webDir.empty() && !std::filesystem::is_directory(options.webDir)) {
        std::fprintf(stderr, "zandrix-server: --web %s is not a folder\n", options.webDir.c_str());
        return 2;
    }

    // Every thread started from here on leaves SIGTERM and SIGINT to the waiter below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // New threads inherit this mask, so it has to be set before the store, the verifier queue and
    // the server are created. A signal that arrives during startup stays pending until a sigwait
    // below takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Every idle player holds a descriptor: take all the system allows this process.
    rlimit files{};
    // Raising the soft limit to the hard one needs no privilege. If it fails, the server simply
    // carries on with the limit it had.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::shared_ptr<zserver::ScoreStore> store;
    try {
        store = zserver::openStore(options.db,
                                   {.pool = options.dbPool, .timeoutSeconds = options.dbTimeoutSeconds});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrix-server: %s\n", e.what());
        return 1;
    }
    store->setListsVerifiedOnly(options.listsVerifiedOnly);
    std::unique_ptr<zserver::VerifyQueue> verifiers;
    if (options.verifyWorkers > 0) {
        std::string verifier = options.verifier.empty() ? zserver::findVerifier(argv[0]) : options.verifier;
        verifiers = std::make_unique<zserver::VerifyQueue>(store, verifier, options.verifyWorkers,
                                                           zserver::VerifyLimits{}, zserver::systemClock);
        std::fprintf(stderr, "zandrix-server: %d verifier workers running %s\n", options.verifyWorkers,
                     verifier.c_str());
    }
    // In this mode no port is bound and the main thread does the waiting itself; the workers are
    // torn down before the process exits.
    if (options.verifyOnly) {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::fprintf(stderr, "zandrix-server: stopping\n");
        verifiers.reset();
        return 0;
    }
    const char* key = std::getenv("ZANDRIX_AD_SECRET_KEY");
    if (!options.adsConfig.empty() && (!key || !*key))
        std::fprintf(stderr,
                     "zandrix-server: ZANDRIX_AD_SECRET_KEY is not set; every ad configuration request "
                     "will be refused\n");

    zserver::ScoreServer server(options, store, key ? key : "");
    // Binding apart from run() lets a failure to listen return 1 while there is no waiter thread
    // to wake and join.
    int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "zandrix-server: cannot listen on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    std::fprintf(stderr, "zandrix-server: listening on %s:%d\n", options.host.c_str(), port);

    std::atomic<bool> signalled = false;
    // An ordinary thread takes the signal, so it may print and call stop(), which a signal handler
    // could not safely do. It sets signalled first, so that once run() returns the main thread
    // knows no wake-up is needed.
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        signalled = true;
        std::fprintf(stderr, "zandrix-server: stopping\n");
        server.stop();
    });
    server.run();
    // run() may also end on its own (a listening error); the waiter is woken then.
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    // The waiter holds references to server, signalled and stopSignals, so it must end before they
    // go out of scope; destroying an unjoined std::thread would also terminate the process.
    waiter.join();
    verifiers.reset();
    store.reset();
    std::fprintf(stderr, "zandrix-server: stopped\n");
    return 0;
}
