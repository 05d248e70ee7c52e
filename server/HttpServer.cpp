/*
 * Serves HTTP/1.1 over Boost.Asio and Beast. accept() admits or refuses each connection and gives
 * it a Session, which reads a head and perhaps a body on the I/O threads, has a worker thread run
 * the handler, and writes the answer back on its own strand before it turns to the next request.
 * The Impl holds what sessions share: the setup, the routes and, under a mutex, the connection
 * counts. The calls go bind(), then run(), which blocks until stop() has ended the I/O loop.
 */
#include "HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace zserver::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Steady = std::chrono::steady_clock;

namespace {

// A file is sent in pieces of this size, so its whole content is never in memory.
constexpr std::size_t filePiece = 64 * 1024;
// How long requests in flight get to finish once the server is told to stop.
constexpr auto stopGrace = std::chrono::milliseconds(1000);

// The attribute has the compiler check the arguments against the format.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf() returns the length it wanted, which may exceed the buffer. A text of 5000 bytes
    // is cut to 1022, leaving room for the line break.
    std::size_t len = std::min(static_cast<std::size_t>(n), sizeof line - 2);
    line[len++] = '\n';
    // One write a line, so lines of different connections never interleave.
    std::fwrite(line, 1, len, stderr);
}

double millisecondsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// A header value as it may go on the wire: no line breaks of its own.
std::string headerValue(const std::string& value) {
    std::string out;
    for (char c : value)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

} // namespace

class Session;

// The state behind HttpServer, used from the I/O threads and from workers. Sessions point back to
// it without owning it, so it has to outlive them, which the order in its destructor sees to.
struct HttpServer::Impl {
    ServerSetup setup;
    Router router;
    // Held in an optional so that the destructor can choose when it goes; `io` refers to it and is
    // valid until then.
    std::optional<asio::io_context> ioHolder{std::in_place};
    asio::io_context& io = *ioHolder;
    std::optional<tcp::acceptor> acceptor{std::in_place, io};
    std::optional<asio::steady_timer> retryAccept{std::in_place, io}, stopTimer{std::in_place, io};
    std::optional<asio::thread_pool> workers;
    std::atomic<bool> stopping = false, tearingDown = false;

    std::mutex mutex; // guards what follows
    // Raised by accept() when it admits a connection and lowered by closed() when the session is
    // destroyed.
    int open = 0;
    std::map<std::string, int> perAddress;
    // Weak, so the list keeps no session alive. The raw pointer is the key because a session in
    // its destructor can still name itself by it.
    std::map<Session*, std::weak_ptr<Session>> sessions;
    Steady::time_point lastRefusalLog{};
    long refusedSinceLog = 0;

    // A pool without threads would never run a handler, so at least one is made.
    Impl(ServerSetup s, Router r)
        : setup(std::move(s)), router(std::move(r)), workers(std::in_place, std::max(1, setup.threads)) {}
    ~Impl() {
        // Handlers still queued hold sessions, which count themselves out here as they go.
        tearingDown = true;
        // The workers go first, because a running handler still posts its answer to `io`. The
        // acceptor and timers follow, as they must not outlive the context they belong to.
        // Destroying the context last frees the sessions its queued handlers hold, while the mutex
        // and the counts still exist.
        workers.reset();
        acceptor.reset();
        retryAccept.reset();
        stopTimer.reset();
        ioHolder.reset();
    }
    void accept();
    void beginStop();
    void opened(Session* s, const std::shared_ptr<Session>& shared, const std::string& key);
    void closed(Session* s, const std::string& key);
    void refused(const std::string& peer, const char* why);
};

// One connection, from its acceptance to its close, with its requests served one after another.
// Each pending operation holds a shared_ptr to the session, so it lives exactly as long as
// something is still to complete. The completion handlers run on the strand that accept() gave the
// socket and so never overlap, which is why the fields need no lock.
class Session : public std::enable_shared_from_this<Session> {
  public:
    // The buffer is larger than the header cap by 4096 bytes, so the parser can reach its own
    // limit before the space runs out. The members are set in the order they are declared: limits_
    // has to come before buffer_, and stream_ before timer_.
    Session(HttpServer::Impl& server, tcp::socket socket, std::string peer, std::string key)
        : server_(&server), limits_(server_->setup.limits), stream_(std::move(socket)),
          timer_(stream_.get_executor()), buffer_(limits_.headerBytes + 4096), peer_(std::move(peer)),
          key_(std::move(key)) {}
    // The connection is counted out here and not in finish(), so one whose handler still runs on a
    // worker keeps its place in the limits.
    ~Session() {
        if (file_ >= 0) ::close(file_);
        server_->closed(this, key_);
    }

    void start() { nextRequest(); }

    // The server is stopping: a connection between requests goes now, one in a request may finish.
    void stopSoon() {
        // Posted to the strand, because beginStop() may run on another thread while the session
        // uses these flags.
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            self->closeAfter_ = true;
            if (!self->begun_) self->finish();
        });
    }

  private:
    enum class Phase { head, body, answer };

    // Resets what belongs to one request but leaves buffer_ alone: a client may send its next
    // request before it has the last answer, and those bytes are parsed first.
    void nextRequest() {
        if (closeAfter_ || server_->stopping) return finish();
        // A Beast parser reads a single message, so each request needs a new one.
        head_.emplace();
        head_->header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
        // Each route's own limit is applied once its header is read (Beast 1.74 misreads "none").
        head_->body_limit(std::numeric_limits<std::uint64_t>::max());
        body_.reset();
        phase_ = Phase::head;
        begun_ = false;
        lineSeen_ = false;
        request_ = Request{};
        route_ = nullptr;
        parse();
    }

    void readMore() {
        auto timeout = std::chrono::seconds(limits_.readTimeoutSeconds);
        // Between requests the idle time-out applies; within one, whatever is left of the total if
        // that is shorter. With 5 and 10 seconds, a request in its eighth second waits 2 more, so
        // sending a byte now and then cannot stretch it.
        auto wait = begun_ ? std::min<Steady::duration>(timeout, deadline_ - Steady::now()) : timeout;
        auto space = buffer_.max_size() - buffer_.size();
        if (space == 0) return refuse(431, "");
        // Our own timer, not the stream's: the stream's closes the socket, and a request cut off
        // is still told why.
        auto generation = ++reads_;
        timer_.expires_after(std::max<Steady::duration>(wait, Steady::duration::zero()));
        // Cancelling cannot call back a timer handler that is already queued. The read raises
        // reads_ when it completes, so such a late handler finds another number and does nothing.
        timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
            if (ec || generation != self->reads_) return;
            self->timedOut_ = true;
            beast::error_code ignored;
            // Makes the pending read complete with an error but leaves the socket open for the
            // 408.
            self->stream_.socket().cancel(ignored);
        });
        // Switches off the stream's own deadline, which an earlier write has set.
        stream_.expires_never();
        stream_.async_read_some(
            buffer_.prepare(std::min<std::size_t>(space, beast::read_size(buffer_, 4096))),
            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                // Raised before anything else, so that a timer firing now no longer counts.
                ++self->reads_;
                self->timer_.cancel();
                self->buffer_.commit(n);
                // Looked at before `ec`, since a read cancelled by the timer also reports an error
                // and would be closed without an answer.
                if (self->timedOut_) return self->timedOut();
                if (ec) return self->finish();
                self->parse();
            });
    }

    void timedOut() {
        // A connection that began no request is only let go; one cut off mid-request is told so.
        if (!begun_) return finish();
        refuse(408, "");
    }

    // Carries on with the bytes in buffer_, after a read or for a new request. The clock of a
    // request starts at its first byte, not when the connection was opened or fell idle.
    void parse() {
        if (buffer_.size() > 0 && !begun_) {
            begun_ = true;
            start_ = Steady::now();
            deadline_ = start_ + std::chrono::seconds(limits_.requestSeconds);
        }
        if (phase_ == Phase::head) return parseHead();
        if (phase_ == Phase::body) return parseBody();
    }

    void parseHead() {
        // Waits for bytes, as an empty buffer holds nothing to parse.
        if (buffer_.size() == 0) return readMore();
        auto data = buffer_.data();
        // The line feed is looked for in the first requestLine + 2 bytes: a cap of 8192 allows
        // 8192 characters and CR LF, and 8194 bytes without a line feed are refused.
        std::string_view seen(static_cast<const char*>(data.data()), data.size());
        // The request line alone may not pass its cap, whatever the header cap allows. The parser
        // takes its bytes only once the line is whole.
        if (!lineSeen_ && seen.substr(0, limits_.requestLine + 2).find('\n') == std::string_view::npos &&
            seen.size() > limits_.requestLine + 1)
            return refuse(414, "");
        beast::error_code ec;
        // The parser stops after the header, so body bytes that came along stay in buffer_ for
        // parseBody().
        auto used = head_->put(data, ec);
        buffer_.consume(used);
        lineSeen_ = lineSeen_ || used > 0;
        if (ec == bhttp::error::need_more) return readMore();
        // If nothing was taken yet, the request line itself is what is too long.
        if (ec == bhttp::error::header_limit) return refuse(lineSeen_ ? 431 : 414, "");
        if (ec) return refuse(400, "");
        if (!head_->is_header_done()) return readMore();
        headDone();
    }

    // Copies what handlers need out of the parser and decides, before any body is read, whether
    // the request may go on.
    void headDone() {
        auto& message = head_->get();
        request_.method = std::string(message.method_string());
        request_.target = std::string(message.target());
        request_.path = normalPath(request_.target);
        request_.peerAddress = peer_;
        std::size_t count = 0;
        for (const auto& field : message) {
            // Repeated names count each time, as every field has its own entry.
            if (++count > limits_.headerCount) return refuse(431, request_.method);
            request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request_.clientAddress =
            clientAddress(peer_, request_.header("X-Forwarded-For"), server_->setup.trustedProxies);
        keepAlive_ = message.keep_alive();

        const auto& method = request_.method;
        bool pathKnown = false;
        // HEAD runs the GET handler, which still sees "HEAD" as the method; send() then leaves the
        // body out.
        route_ = server_->router.find(method == "HEAD" ? "GET" : method, request_.path, &pathKnown);
        bool plain = method == "GET" || method == "HEAD" || method == "OPTIONS";
        // GET, HEAD and OPTIONS go on without a route, because the `before` hook may answer them;
        // otherwise respond() gives a 404. Other methods end here.
        if (!plain && !route_) return refuse(405, method);
        if (route_ && method == "HEAD" && route_->writes) return refuse(405, method);

        // A chunked body does not tell its length ahead, so it counts as a body even if it proves
        // empty.
        bool hasBody = head_->chunked() || (head_->content_length() && *head_->content_length() > 0);
        std::size_t limit = route_ ? route_->bodyLimit : 0;
        // A declared length is judged here, before a byte of it is read. A chunked body is
        // measured by the parser as it arrives, against the limit set below.
        if (hasBody && (limit == 0 || (head_->content_length() && *head_->content_length() > limit)))
            return refuse(413, method);
        if (!hasBody) return answer();

        // The new parser takes over the state of the old one, header included. From here head_ is
        // only a moved-from shell, so later steps use request_.
        body_.emplace(std::move(*head_));
        body_->body_limit(limit);
        phase_ = Phase::body;
        auto expect = request_.header("Expect");
        // Such a client holds its body back until it is told to go on, which happens only after
        // route and size were accepted. The text is static because the write needs it after this
        // function has returned.
        if (expect && beast::iequals(*expect, "100-continue")) {
            static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_at(deadline_);
            return asio::async_write(stream_, asio::buffer(goOn),
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                         if (ec) return self->finish();
                                         self->parseBody();
                                     });
        }
        parseBody();
    }

    void parseBody() {
        if (buffer_.size() == 0) return readMore();
        beast::error_code ec;
        auto used = body_->put(buffer_.data(), ec);
        buffer_.consume(used);
        // An incomplete body goes back for more bytes; the request's deadline keeps running
        // meanwhile.
        if (ec == bhttp::error::need_more || (!ec && !body_->is_done())) return readMore();
        // Reached by chunked bodies that grow past the route's limit.
        if (ec == bhttp::error::body_limit) return refuse(413, request_.method);
        if (ec) return refuse(400, request_.method);
        request_.body = std::move(body_->get().body());
        body_.reset();
        auto encoding = request_.header("Content-Encoding");
        if (encoding && !encoding->empty() && !beast::iequals(*encoding, "identity")) {
            if (!beast::iequals(*encoding, "gzip")) return refuse(415, request_.method);
            bool tooLarge = false;
            // route_ is set here, as headDone() refuses a body without a route. An unpackedLimit
            // of 0 falls back to bodyLimit.
            auto unpacked = gunzip(
                request_.body, route_->unpackedLimit ? route_->unpackedLimit : route_->bodyLimit, &tooLarge);
            // Past its limit the body is too large; one that does not unpack is a bad request.
            if (!unpacked) return refuse(tooLarge ? 413 : 400, request_.method);
            // Only the body changes: handlers still find Content-Encoding among the headers,
            // though the text is already unpacked.
            request_.body = std::move(*unpacked);
        }
        answer();
    }

    // Handlers may block, so they run on the worker pool and the I/O threads stay free for other
    // connections. The answer is posted back to the strand, where sending belongs. No read is
    // pending meanwhile, so a client that leaves is noticed only on sending, and no timer here
    // limits the handler.
    void answer() {
        phase_ = Phase::answer;
        asio::post(*server_->workers, [self = shared_from_this()] {
            auto res = self->respond();
            asio::post(self->stream_.get_executor(),
                       [self, res = std::move(res)]() mutable { self->send(std::move(res)); });
        });
    }

    // On a worker: the session waits for this and touches nothing meanwhile.
    Response respond() {
        Response res;
        try {
            std::optional<Response> early;
            // An answer from this hook takes the place of the route's handler.
            if (server_->setup.before) early = server_->setup.before(request_);
            if (early)
                res = std::move(*early);
            else if (route_)
                res = route_->handler(request_);
            else
                res = Response::text(404, "");
        } catch (const std::exception& e) {
            logLine("zandrix-server: %s", e.what());
            res = Response::text(500, "error");
        } catch (...) {
            logLine("zandrix-server: unknown error");
            res = Response::text(500, "error");
        }
        // Also sees early answers, 404s and the 500 made from an exception. It runs outside the
        // try, so it has to deal with its own exceptions. What refuse() sends passes neither hook.
        if (server_->setup.after) server_->setup.after(request_, res);
        return res;
    }

    // An answer from the HTTP layer itself; the connection closes after it.
    void refuse(int status, const std::string& method) {
        if (!begun_) start_ = Steady::now();
        // The method given is used only if headDone() has not recorded one yet.
        if (request_.method.empty()) request_.method = method;
        Response res = Response::text(status, "");
        if (status == 405) res.set("Allow", server_->router.allowed(request_.path));
        // The rest of the refused request may still be on its way; on an open connection it would
        // be taken for the next request.
        res.close = true;
        send(std::move(res));
    }

    // Builds status line and headers in one string, with the body unless it comes from a file, and
    // starts the write. sent() takes over from there, piece by piece for a file.
    void send(Response res) {
        bool head = request_.method == "HEAD";
        std::uint64_t length = res.body.size();
        if (!res.file.empty()) {
            file_ = ::open(res.file.c_str(), O_RDONLY | O_CLOEXEC);
            // The size is asked of the open descriptor, so it belongs to the very file that is
            // sent even if the path is replaced meanwhile. Directories and devices become a 404.
            struct stat st {};
            if (file_ < 0 || fstat(file_, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (file_ >= 0) ::close(file_);
                file_ = -1;
                // Replaces the whole answer, so headers meant for the file are not sent with the
                // 404.
                res = Response::text(404, "");
                length = 0;
            } else {
                length = static_cast<std::uint64_t>(st.st_size);
                fileLeft_ = length;
                fileAt_ = 0;
            }
        }
        // Once set, closeAfter_ stays set for the life of the connection.
        if (res.close || !keepAlive_ || server_->stopping) closeAfter_ = true;
        status_ = res.status;

        // These statuses carry no body in HTTP. A HEAD answer has none either, but it still states
        // the length that GET would give.
        bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
        // Header names in order of their letters, as the server has always sent them.
        if (res.status != 304 && res.status >= 200)
            res.set("Content-Length", std::to_string(bodiless ? 0 : length));
        if (!bodiless && length > 0) res.set("Content-Type", res.contentType);
        if (closeAfter_)
            res.set("Connection", "close");
        else
            res.set("Keep-Alive", "timeout=" + std::to_string(limits_.readTimeoutSeconds));
        // Stable, so headers of the same name keep the order in which they were set.
        std::stable_sort(res.headers.begin(), res.headers.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(
                a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                [](char x, char y) { return std::tolower(x) < std::tolower(y); });
        });
        // A member and not a local, because the write reads from it after send() has returned.
        std::string& out = out_;
        out.clear();
        out += "HTTP/1.1 " + std::to_string(res.status) + " ";
        auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(res.status));
        out.append(reason.data(), reason.size());
        out += "\r\n";
        // A line break inside a value would end the header early and begin another, so
        // headerValue() takes them out.
        for (const auto& [name, value] : res.headers)
            out += headerValue(name) + ": " + headerValue(value) + "\r\n";
        out += "\r\n";
        if (!head && !bodiless && file_ < 0) out += res.body;
        if (head || bodiless) {
            // With file_ back at -1, sent() has no pieces to send.
            if (file_ >= 0) ::close(file_);
            file_ = -1;
        }
        stream_.expires_after(std::chrono::seconds(limits_.requestSeconds));
        asio::async_write(stream_, asio::buffer(out_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->sent(ec); });
    }

    // Runs after the head and again after each piece of a file, until none is left. The request is
    // logged once, at whichever end it reaches.
    void sent(beast::error_code ec) {
        if (ec) {
            logged(true);
            return finish();
        }
        if (file_ >= 0 && fileLeft_ > 0) {
            piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(filePiece, fileLeft_)));
            // Reads at an offset of our own. Fewer bytes than asked for are fine, as the next
            // round goes on from fileAt_.
            auto n = ::pread(file_, piece_.data(), piece_.size(), static_cast<off_t>(fileAt_));
            if (n <= 0) {
                // The file shrank under us: the length already sent cannot be kept.
                logged(true);
                return finish();
            }
            fileAt_ += static_cast<std::uint64_t>(n);
            fileLeft_ -= static_cast<std::uint64_t>(n);
            // Each piece gets the full time again, so a large file may take longer than
            // requestSeconds as long as the client keeps reading.
            stream_.expires_after(std::chrono::seconds(limits_.requestSeconds));
            return asio::async_write(
                stream_, asio::buffer(piece_.data(), static_cast<std::size_t>(n)),
                [self = shared_from_this()](beast::error_code e, std::size_t) { self->sent(e); });
        }
        // Also closes an empty file, for which no piece was ever read.
        if (file_ >= 0) ::close(file_);
        file_ = -1;
        logged(false);
        if (closeAfter_) return linger();
        nextRequest();
    }

    // Closing with unread bytes would reset the connection, and the client could lose the answer
    // it has not read yet: so the sending side closes first and what still comes is read and
    // dropped, for a little while and a little data only.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        lingerLeft_ = 1 << 20;
        // Set once for the whole drain and not renewed for each read, so a client that keeps
        // sending is still let go after a second.
        stream_.expires_after(std::chrono::seconds(1));
        drain();
    }
    void drain() {
        // Throws away what was read, which also makes room for the next read.
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(std::min<std::size_t>(buffer_.max_size(), 16384)),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    // Stopping at n equal to or above the rest keeps the unsigned
                                    // subtraction below from wrapping.
                                    if (ec || n >= self->lingerLeft_) return self->finish();
                                    self->lingerLeft_ -= n;
                                    self->drain();
                                });
    }

    void logged(bool cut) {
        logLine("%s %s %d %.1f ms%s", request_.method.empty() ? "-" : request_.method.c_str(),
                request_.target.empty() ? "-" : loggedPath(request_.target).c_str(), status_,
                millisecondsSince(start_), cut ? " (answer cut off)" : "");
    }

    // May be called more than once, for example by stopSoon() and then by the read it cut off;
    // only the first call acts. Closing makes pending operations complete with an error and let go
    // of their shared_ptr, after which the session is destroyed.
    void finish() {
        if (finished_) return;
        finished_ = true;
        timer_.cancel();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    HttpServer::Impl* server_;
    const Limits& limits_;
    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    // Raised when a read starts and again when it completes, so a timer can tell whether its read
    // is still the current one.
    std::uint64_t reads_ = 0;
    bool timedOut_ = false, lineSeen_ = false;
    beast::flat_buffer buffer_;
    std::string peer_, key_;
    // At most one parser is in use at a time: head_ reads the header and is then moved into body_
    // if a body follows.
    std::optional<bhttp::request_parser<bhttp::empty_body>> head_;
    std::optional<bhttp::request_parser<bhttp::string_body>> body_;
    Phase phase_ = Phase::head;
    bool begun_ = false, keepAlive_ = true, closeAfter_ = false, finished_ = false;
    Steady::time_point start_{}, deadline_{};
    Request request_;
    // Points into the router's table, which stays unchanged while the server runs; null when no
    // route matched.
    const Route* route_ = nullptr;
    int status_ = 0;
    std::string out_;
    // Owned by the session, -1 when no file is open. The destructor closes it if an answer was cut
    // off.
    int file_ = -1;
    std::uint64_t fileLeft_ = 0, fileAt_ = 0;
    std::size_t lingerLeft_ = 0;
    std::vector<char> piece_;
};

void HttpServer::Impl::opened(Session* s, const std::shared_ptr<Session>& shared, const std::string&) {
    std::lock_guard lock(mutex);
    sessions[s] = shared;
}

// Called from the session's destructor, on whichever thread drops the last reference.
void HttpServer::Impl::closed(Session* s, const std::string& key) {
    bool last = false;
    {
        std::lock_guard lock(mutex);
        sessions.erase(s);
        --open;
        // Entries that reach zero are removed, or the map would grow with each address ever seen.
        if (--perAddress[key] <= 0) perAddress.erase(key);
        last = sessions.empty();
    }
    // The last session to go ends a stop before its grace time is over. During teardown the
    // context is being destroyed and needs no stop.
    if (last && stopping && !tearingDown) io.stop();
}

void HttpServer::Impl::refused(const std::string& peer, const char* why) {
    // A flood of refusals is told once a second, not once a connection.
    std::lock_guard lock(mutex);
    // If 500 connections are refused within a second of the last report, the next refusal after
    // that second reports 501.
    ++refusedSinceLog;
    auto now = Steady::now();
    if (now - lastRefusalLog < std::chrono::seconds(1)) return;
    logLine("zandrix-server: refused %ld connection(s), the last from %s: %s", refusedSinceLog, peer.c_str(),
            why);
    refusedSinceLog = 0;
    lastRefusalLog = now;
}

void HttpServer::Impl::accept() {
    // Each socket gets a strand of its own, so its handlers run one at a time even with several
    // I/O threads.
    acceptor->async_accept(asio::make_strand(io), [self = this](beast::error_code ec, tcp::socket socket) {
        // Returning without a new accept ends the chain when the server stops.
        if (self->stopping) return;
        if (ec) {
            // Out of descriptors, most likely: try again a little later rather than spin.
            self->retryAccept->expires_after(std::chrono::milliseconds(50));
            // beginStop() cancels this wait; the handler then gets an error and does not accept
            // again.
            self->retryAccept->async_wait([self](beast::error_code e) {
                if (!e) self->accept();
            });
            return;
        }
        beast::error_code e;
        auto endpoint = socket.remote_endpoint(e);
        // The peer is already gone, so there is nothing to serve or count.
        if (e) return self->accept();
        std::string peer =
            endpoint.address().is_v6() && endpoint.address().to_v6().is_v4_mapped()
                ? asio::ip::make_address_v4(asio::ip::v4_mapped, endpoint.address().to_v6()).to_string()
                : endpoint.address().to_string();
        std::string key = addressKey(peer);
        const char* why = nullptr;
        {
            // Testing and counting happen under one lock. From here the session's destructor is
            // what gives the place back.
            std::lock_guard lock(self->mutex);
            if (self->open >= self->setup.limits.maxConnections)
                why = "too many connections";
            else if (self->perAddress[key] >= self->setup.limits.maxConnectionsPerAddress)
                why = "too many connections from one address";
            else {
                ++self->open;
                ++self->perAddress[key];
            }
        }
        if (why) {
            self->refused(peer, why);
            // Closed without an HTTP answer, so a refusal costs no session.
            socket.close(e);
        } else {
            // Sends small answers at once instead of holding them back to join later data.
            socket.set_option(tcp::no_delay(true), e);
            auto session = std::make_shared<Session>(*self, std::move(socket), peer, key);
            // Listed before it starts, so a stop can find it from its first read on.
            self->opened(session.get(), session, key);
            session->start();
        }
        self->accept();
    });
}

void HttpServer::Impl::beginStop() {
    beast::error_code ignored;
    // The pending accept completes with an error and sees `stopping`.
    acceptor->close(ignored);
    retryAccept->cancel();
    // Strong references are collected under the lock and used after it is released: dropping the
    // last one runs closed(), which takes the same mutex.
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex);
        for (auto& [raw, weak] : sessions)
            if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    // With no session left, none would call closed() to stop the loop.
    if (live.empty()) return io.stop();
    for (auto& s : live)
        s->stopSoon();
    // Requests still unfinished after this are abandoned.
    stopTimer->expires_after(stopGrace);
    stopTimer->async_wait([this](beast::error_code) { io.stop(); });
}

HttpServer::HttpServer(ServerSetup setup, Router router)
    : impl_(std::make_unique<Impl>(std::move(setup), std::move(router))) {}

// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
HttpServer::~HttpServer() = default;

// Opens the listening socket and returns its port, or -1 on failure. With port 0 the system picks
// one, and the result is the port it picked.
int HttpServer::bind() {
    beast::error_code ec;
    auto address = asio::ip::make_address(impl_->setup.host, ec);
    if (ec) {
        // A host that is no literal address is looked up, and the first address found is taken.
        tcp::resolver resolver(impl_->io);
        auto found = resolver.resolve(impl_->setup.host, "", ec);
        if (ec || found.empty()) return -1;
        address = found.begin()->endpoint().address();
    }
    tcp::endpoint endpoint(address, static_cast<unsigned short>(impl_->setup.port));
    auto& a = *impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    if (ec) return -1;
    // Lets a restarted server bind while old connections on the port are still winding down.
    a.set_option(asio::socket_base::reuse_address(true), ec);
    a.bind(endpoint, ec);
    if (ec) return -1;
    a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return -1;
    return a.local_endpoint().port();
}

void HttpServer::run() {
    // A stop() that came before run() is honoured, so the loop never starts.
    if (impl_->stopping) return;
    impl_->accept();
    std::vector<std::thread> others;
    // The calling thread is one of the I/O threads: ioThreads = 4 starts 3 more.
    for (int i = 1; i < impl_->setup.ioThreads; ++i)
        others.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (auto& t : others)
        t.join();
    // Handlers still running finish; their answers have nowhere to go.
    impl_->workers->join();
}

void HttpServer::stop() {
    // The exchange lets only the first call through. The work is posted, so the caller does not
    // wait and beginStop() runs on an I/O thread.
    if (impl_->stopping.exchange(true)) return;
    asio::post(impl_->io, [impl = impl_.get()] { impl->beginStop(); });
}

} // namespace zserver::http
