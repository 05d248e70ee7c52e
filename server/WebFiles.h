// The web page's files, served beside the score routes (--web DIR): what to send for a request,
// worked out without any HTTP library, so any server front can stream the answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zserver {

struct WebRequest {
    std::string method;         // "GET", "HEAD", ...
    std::string path;           // percent-decoded, without the query
    std::string acceptEncoding; // the request's header values, empty when absent
    std::string ifNoneMatch;
};

struct WebReply {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    // For 200, the file that is the body and its length (also for HEAD, which sends the length
    // without the body); empty otherwise. The front streams it instead of reading it whole.
    std::filesystem::path file;
    std::uintmax_t size = 0;
    std::string header(const std::string& name) const;
};

class WebFiles {
  public:
    // dir must exist; files are looked up afresh on each request, so a new build is served at once.
    explicit WebFiles(const std::filesystem::path& dir);
    WebReply answer(const WebRequest& request) const;

  private:
    std::filesystem::path root_;
};

// Whether a file name carries the hash of its content (name.0123abcd.ext): such a file never
// changes under its name, so browsers may keep it for good.
bool isHashedName(const std::string& fileName);

} // namespace zserver
