#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include "web/WebPage.h"
#endif

namespace fs = std::filesystem;

namespace engine {

Files::Files(std::string documentsDir, std::string resourceDir)
    : documents_(std::move(documentsDir)), resources_(std::move(resourceDir)) {
    std::error_code ec;
    fs::create_directories(documents_, ec);
    if (ec) std::fprintf(stderr, "zandrix: cannot create %s: %s\n", documents_.c_str(), ec.message().c_str());
}

std::string Files::documentPath(const std::string& name) const { return (fs::path(documents_) / name).string(); }
std::string Files::resourcePath(const std::string& name) const { return (fs::path(resources_) / name).string(); }

std::optional<std::string> Files::readDocument(const std::string& name) const { return readFile(documentPath(name)); }

bool Files::writeDocument(const std::string& name, const std::string& content) const {
#ifdef __EMSCRIPTEN__
    // In the browser the file lives in memory until it is copied to IndexedDB.
    return writeFileAtomic(documentPath(name), content) && web::persistDocuments();
#else
    return writeFileAtomic(documentPath(name), content);
#endif
}

bool Files::documentExists(const std::string& name) const { return canRead(documentPath(name)); }

std::optional<std::string> Files::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

bool Files::writeFileAtomic(const std::string& path, const std::string& content) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool Files::canRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

std::string Files::defaultDocumentsDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return (fs::path(xdg) / "zandrix").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".local" / "share" / "zandrix").string();
    return "zandrix-data";
}

} // namespace engine
