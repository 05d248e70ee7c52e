#include "WebFilesRoute.h"

#include <httplib.h>

#include <fstream>

namespace zserver {

void addWebFilesRoute(httplib::Server& http, std::shared_ptr<const WebFiles> files) {
    // cpp-httplib answers HEAD with the GET route and leaves out the body.
    http.Get(R"(/.*)", [files](const httplib::Request& req, httplib::Response& res) {
        WebReply reply = files->answer({req.method, req.path, req.get_header_value("Accept-Encoding"),
                                        req.get_header_value("If-None-Match")});
        res.status = reply.status;
        std::string type;
        for (const auto& [name, value] : reply.headers) {
            if (name == "Content-Type")
                type = value;
            else
                res.set_header(name, value);
        }
        if (reply.file.empty()) return;
        auto in = std::make_shared<std::ifstream>(reply.file, std::ios::binary);
        if (!*in) {
            res.status = 404;
            return;
        }
        res.set_content_provider(static_cast<std::size_t>(reply.size), type,
                                 [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     char buffer[64 * 1024];
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     in->read(buffer,
                                              static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                                     auto got = in->gcount();
                                     // A file cut short under us ends the reply instead of sending made-up
                                     // bytes.
                                     if (got <= 0) return false;
                                     sink.write(buffer, static_cast<std::size_t>(got));
                                     return true;
                                 });
    });
}

} // namespace zserver
