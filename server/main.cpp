// zandrix-server: the score lists and ad configuration that the game asks for, self-hosted.
#include "Options.h"
#include "ScoreStore.h"
#include "Server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<zserver::ScoreStore> store;
    try {
        store = zserver::openStore(options.db);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrix-server: %s\n", e.what());
        return 1;
    }
    const char* key = std::getenv("ZANDRIX_AD_SECRET_KEY");
    if (!options.adsConfig.empty() && (!key || !*key))
        std::fprintf(stderr,
                     "zandrix-server: ZANDRIX_AD_SECRET_KEY is not set; every ad configuration request "
                     "will be refused\n");

    zserver::ScoreServer server(options, store, key ? key : "");
    int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "zandrix-server: cannot listen on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    std::fprintf(stderr, "zandrix-server: listening on %s:%d\n", options.host.c_str(), port);

    std::atomic<bool> signalled = false;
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
    waiter.join();
    store.reset();
    std::fprintf(stderr, "zandrix-server: stopped\n");
    return 0;
}
