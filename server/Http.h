// The server's HTTP vocabulary, apart from the library that carries it: a request, an answer and
// a route table. A route names its method, its path, what body it takes and a handler from request
// to answer; HttpServer reads and limits everything before a handler sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zserver::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method; // as sent: "GET", "HEAD", "POST", ...
    std::string target; // path and query as sent, not decoded
    std::string path;   // the target before its '?', runs of '/' made one
    Headers headers;
    std::string body;          // unpacked, never beyond the route's limit
    std::string peerAddress;   // the socket's peer
    std::string clientAddress; // the player's, through trusted proxies

    // The first header of that name (any case), if any.
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    // When set, the answer's body is this file, read and sent a piece at a time instead of body.
    std::filesystem::path file;
    // Close the connection after this answer.
    bool close = false;

    void set(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
    static Response text(int status, std::string body);
};

using Handler = std::function<Response(const Request&)>;

struct Route {
    std::string method = "GET";
    // Matched after runs of '/' are made one; a path ending in "/*" takes every path below it.
    std::string path;
    Handler handler;
    // Bytes of body the route reads as sent, and unpacked (gzip); 0 takes no body.
    std::size_t bodyLimit = 0;
    std::size_t unpackedLimit = 0;
    // A route that changes what is stored; HEAD, which must not, is refused on it.
    bool writes = false;
};

// What a request may cost before any route is asked.
struct Limits {
    std::size_t requestLine = 8 * 1024;  // 414 beyond
    std::size_t headerBytes = 16 * 1024; // 431 beyond, request line included
    std::size_t headerCount = 64;        // 431 beyond
    int readTimeoutSeconds = 5;          // between bytes, and while idle between requests
    int requestSeconds = 10;             // a whole request, first byte to last
    int maxConnections = 8192;
    int maxConnectionsPerAddress = 64; // IPv6 counted per /64
};

class Router {
  public:
    void add(Route route);
    // The route of the method and path, or nothing; `pathKnown` tells whether any route has the
    // path, for a 405 rather than a 404.
    const Route* find(std::string_view method, std::string_view path, bool* pathKnown = nullptr) const;
    // The methods a 405 names for the path: its routes' own (HEAD with a GET that does not
    // write) and OPTIONS; for a path no route has, GET, HEAD and OPTIONS.
    std::string allowed(std::string_view path) const;

  private:
    std::vector<Route> routes_;
};

// The path of a target, without its query, with runs of '/' made one.
std::string normalPath(std::string_view target);

// The path as the log shows it: control bytes and '\' escaped, cut at the first '?' or "%3F".
std::string loggedPath(std::string_view target);

// A gzip body unpacked, or nothing when it is damaged or would unpack beyond `limit` bytes.
std::optional<std::string> gunzip(std::string_view packed, std::size_t limit, bool* tooLarge = nullptr);

// The key that one player's connections and submissions are counted under: an IPv4 address as it
// is, an IPv6 address by its /64 (IPv4-mapped ones as IPv4).
std::string addressKey(const std::string& address);

// An address range such as "10.0.0.0/8" or "fd00::/8"; a bare address is its own range.
class AddressRange {
  public:
    static std::optional<AddressRange> parse(const std::string& text);
    bool contains(const std::string& address) const;

  private:
    bool v6_ = false;
    unsigned char bytes_[16]{};
    int bits_ = 0;
};

// The player's address: the peer, or, when the peer is a trusted proxy, the nearest address of
// X-Forwarded-For that is not itself a trusted proxy.
std::string clientAddress(const std::string& peer, const std::optional<std::string>& forwardedFor,
                          const std::vector<AddressRange>& trusted);

} // namespace zserver::http
