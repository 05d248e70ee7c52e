#include "WebFilesRoute.h"

#include <string_view>

namespace zserver {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A path's "%XX" escapes undone ('+' is a plus in a path); a stray '%' stands for itself.
std::string decodedPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexDigit(path[i + 1]) >= 0 &&
            hexDigit(path[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(path[i + 1]) * 16 + hexDigit(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

} // namespace

http::Route webFilesRoute(std::shared_ptr<const WebFiles> files) {
    // The layer answers HEAD with the GET route and leaves out the body.
    return {.method = "GET", .path = "/*", .handler = [files](const http::Request& req) {
                WebReply reply = files->answer({req.method, decodedPath(req.path),
                                                req.header("Accept-Encoding").value_or(""),
                                                req.header("If-None-Match").value_or("")});
                http::Response res;
                res.status = reply.status;
                res.contentType.clear();
                for (const auto& [name, value] : reply.headers) {
                    if (name == "Content-Type")
                        res.contentType = value;
                    else
                        res.set(name, value);
                }
                if (!reply.file.empty()) {
                    res.file = reply.file;
                } else if (reply.status >= 400) {
                    res.contentType = "text/plain; charset=utf-8";
                    res.body = reply.status == 404 ? "not found" : "refused";
                }
                return res;
            }};
}

} // namespace zserver
