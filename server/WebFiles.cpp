/*
 * Works out the status, headers and body file for a request for a static file. WebFiles::answer
 * checks the method and path, builds a relative path segment by segment, resolves links and makes
 * sure the result still lies under the root. It then picks a packed form the browser accepts,
 * derives the ETag from the form chosen, and answers 304 or 200. Nothing is cached and no contents
 * are read: the reply only names the file to stream.
 */
#include "WebFiles.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace zserver {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Whether Accept-Encoding allows a coding: named (or "*") with a weight above zero.
bool accepts(const std::string& acceptEncoding, std::string_view coding) {
    // A coding's own entry outweighs the star wherever it stands: "br;q=0, *" refuses br but
    // allows gzip.
    bool named = false, star = false, starAllowed = false;
    std::string_view rest = acceptEncoding;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        auto semi = item.find(';');
        std::string name = lower(trim(item.substr(0, semi)));
        bool allowed = true;
        if (semi != std::string_view::npos) {
            std::string params = lower(item.substr(semi + 1));
            auto q = params.find("q=");
            // Any weight above zero counts the same; "q=0" and "q=0.0" both forbid the coding.
            if (q != std::string::npos) allowed = std::strtod(params.c_str() + q + 2, nullptr) > 0;
        }
        if (name == coding) {
            if (!allowed) return false;
            named = true;
        } else if (name == "*") {
            star = true;
            starAllowed = allowed;
        }
    }
    return named || (star && starAllowed);
}

const char* contentType(const std::string& extension) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".webmanifest", "application/manifest+json"},
        // Browsers compile a module while it downloads only under this type.
        {".wasm", "application/wasm"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The extension is compared with its dot and in lower case, so the caller lowers it first.
    for (const auto& [ext, type] : types)
        if (extension == ext) return type;
    return "application/octet-stream";
}

WebReply refuse(int status) {
    WebReply r;
    r.status = status;
    return r;
}

// Compares whole path components, not characters: a root of /srv/web holds /srv/web/a.js but not
// /srv/website/a.js.
bool within(const fs::path& root, const fs::path& p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

} // namespace

std::string WebReply::header(const std::string& name) const {
    std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == wanted) return value;
    return {};
}

bool isHashedName(const std::string& fileName) {
    auto last = fileName.rfind('.');
    // A dot at the start is turned away here, since last - 1 would wrap round below.
    if (last == std::string::npos || last == 0) return false;
    auto before = fileName.rfind('.', last - 1);
    if (before == std::string::npos) return false;
    // In "app.0123abcd.js" the dots are at 3 and 12, which leaves the 8 characters between them;
    // "app.min.js" gives only "min" and is not hashed.
    std::string_view hash(fileName.data() + before + 1, last - before - 1);
    return hash.size() >= 8 && std::all_of(hash.begin(), hash.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

// Links in the root are resolved once, so that within compares two resolved paths. canonical
// throws when the folder does not exist.
WebFiles::WebFiles(const fs::path& dir) : root_(fs::canonical(dir)) {}

WebReply WebFiles::answer(const WebRequest& request) const {
    if (request.method != "GET" && request.method != "HEAD") {
        WebReply r = refuse(405);
        r.headers.emplace_back("Allow", "GET, HEAD");
        return r;
    }
    // A NUL would end the name early once it reaches the system as a C string.
    if (request.path.empty() || request.path.front() != '/' || request.path.find('\0') != std::string::npos)
        return refuse(400);

    // Segment by segment: nothing climbs out, and nothing hidden (the build's own folders) is shown.
    fs::path relative;
    std::string_view rest = std::string_view(request.path).substr(1);
    std::string last;
    // Empty segments add nothing to the path: "/a//b/" becomes a/b, and the empty last segment
    // then asks for its index.html.
    while (true) {
        auto slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        // Tested before the dot rule below, which would otherwise answer 404 instead of 403.
        if (segment == "..") return refuse(403);
        if (!segment.empty() && segment.front() == '.') return refuse(404);
        if (!segment.empty()) relative /= std::string(segment);
        last = std::string(segment);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty()) {
        relative /= "index.html";
        last = "index.html";
    }

    std::error_code error;
    // The weak form also takes a path whose end does not exist, so a missing file comes as far as
    // the regular file test and gets its 404 there.
    fs::path file = fs::weakly_canonical(root_ / relative, error);
    if (error) return refuse(404);
    // A link that leads out of the folder is refused like "..".
    if (!within(root_, file)) return refuse(403);
    if (!fs::is_regular_file(file, error)) return refuse(404);

    // The smallest form the browser takes, made beside the file at build time.
    std::string coding;
    fs::path body = file;
    // The order here is the server's preference: br wins whenever it is accepted and present,
    // whatever the weights. app.js is looked for as app.js.br, then app.js.gz.
    for (auto [name, suffix] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
        fs::path packed = file;
        packed += suffix;
        if (accepts(request.acceptEncoding, name) && fs::is_regular_file(packed, error)) {
            coding = name;
            body = packed;
            break;
        }
    }
    auto size = fs::file_size(body, error);
    if (error) return refuse(404);
    auto modified = fs::last_write_time(body, error);
    if (error) return refuse(404);

    // Size and time in hex, then the coding, so each form has a tag of its own. With 64-bit values
    // the longest is 40 characters, well within the buffer.
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%jx-%llx%s%s\"", static_cast<std::uintmax_t>(size),
                  static_cast<unsigned long long>(modified.time_since_epoch().count()),
                  coding.empty() ? "" : "-", coding.c_str());

    WebReply r;
    // Taken from the plain file, not the packed one: app.js.br is still sent as JavaScript.
    r.headers.emplace_back("Content-Type", contentType(lower(file.extension().string())));
    // no-cache lets the browser keep the file but makes it ask each time, which the ETag can
    // answer with a 304.
    r.headers.emplace_back("Cache-Control",
                           isHashedName(last) ? "public, max-age=31536000, immutable" : "no-cache");
    r.headers.emplace_back("ETag", etag);
    // Sent with the plain form too, as a shared cache must not give it to everyone or the packed
    // one to a browser that cannot unpack it.
    r.headers.emplace_back("Vary", "Accept-Encoding");
    if (!coding.empty()) r.headers.emplace_back("Content-Encoding", coding);

    // A search for the tag with its quotes also finds it in a list of several or behind a W/
    // prefix.
    bool fresh = !request.ifNoneMatch.empty() &&
                 (trim(request.ifNoneMatch) == "*" || request.ifNoneMatch.find(etag) != std::string::npos);
    if (fresh) {
        r.status = 304;
        return r;
    }
    r.status = 200;
    r.size = size;
    r.file = body;
    return r;
}

} // namespace zserver
