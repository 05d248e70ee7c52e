/*
 * Adapts WebFiles to the server's HTTP layer: the handler turns the request into a WebRequest and
 * copies the reply's status, headers and file into the response. The handler holds a shared
 * pointer, so the files object lives as long as the route.
 */
#include "WebFilesRoute.h"

#include "Protocol.h"

namespace zserver {

http::Route webFilesRoute(std::shared_ptr<const WebFiles> files) {
    // The layer answers HEAD with the GET route and leaves out the body.
    return {.method = "GET", .path = "/*", .handler = [files](const http::Request& req) {
                WebReply reply = files->answer({req.method, decodeEscapes(req.path, false),
                                                req.header("Accept-Encoding").value_or(""),
                                                req.header("If-None-Match").value_or("")});
                http::Response res;
                res.status = reply.status;
                // Cleared so that a 304, which gets neither file nor text below, carries only the
                // type WebFiles gave it.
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
