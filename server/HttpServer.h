// HTTP/1.1 on Boost.Asio and Beast's parser: a few threads wait on every connection at once, so
// an idle or slow client holds a socket and a little memory, never a thread; the routes' handlers
// run on threads of their own, so a slow database never stops the reading and writing. Each connection
// answers its requests one at a time, in order; every request is bounded in bytes and in time
// before a route sees it, and one log line tells how each ended.
#pragma once

#include "Http.h"

#include <memory>
#include <string>
#include <vector>

namespace zserver::http {

struct ServerSetup {
    std::string host = "127.0.0.1";
    int port = 0;      // 0: any free port
    int threads = 4;   // for the routes' handlers, which may wait on a database
    int ioThreads = 2; // for every connection's reading and writing, which never waits
    Limits limits;
    std::vector<AddressRange> trustedProxies;
    // Called on every request before its route, such as for CORS; an answer given here is sent.
    std::function<std::optional<Response>(const Request&)> before;
    // Called on every answer a route or `before` gave.
    std::function<void(const Request&, Response&)> after;
};

class HttpServer {
  public:
    HttpServer(ServerSetup setup, Router router);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; returns the port, or -1 when the address cannot be taken.
    int bind();
    // Serves until stop(); returns within a couple of seconds of it whatever the clients do.
    void run();
    // From any thread, also before run().
    void stop();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zserver::http
