/*
 * Reads and writes whole files and reports failure through return values. A write goes to a
 * temporary beside the target, is flushed and then renamed over it, so a reader finds the old
 * content or the new, not a mixture. Reads check the open descriptor and take only regular files
 * up to a size limit. The file calls here do not take a DirectoryLock themselves; callers hold one
 * around work that must not interleave.
 */
#include "Files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include "web/WebPage.h"
#endif

namespace fs = std::filesystem;

namespace engine {

namespace {

// Temporary files are named "<target>.<pid>.<n>.tmp": unique per process and write, so two games on
// one directory never write into the same one, and the pid tells whether a leftover is stale.
std::string temporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
}

// A leftover of a process that was killed while writing; live processes' files are left alone.
bool isStaleTemporary(const std::string& fileName, const std::string& targetName) {
    if (fileName.size() <= targetName.size() + 1 ||
        fileName.compare(0, targetName.size() + 1, targetName + ".") != 0)
        return false;
    std::string rest = fileName.substr(targetName.size() + 1);
    unsigned long long pid = 0, n = 0;
    int used = 0;
    // sscanf returns 2 even when .tmp does not match, so used, set only after a full match, must
    // equal the length: 71.0.tmp gives 8, while 71.0.tmpx is refused.
    if (std::sscanf(rest.c_str(), "%llu.%llu.tmp%n", &pid, &n, &used) != 2 ||
        used != static_cast<int>(rest.size()))
        return false;
    // For kill(), 0 would mean the whole process group; this process's own files may still be in
    // use by another thread.
    if (pid == 0 || pid == static_cast<unsigned long long>(getpid())) return false;
    // Signal 0 only asks whether the process exists. ESRCH says it does not, while EPERM means it
    // runs under another user.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Best effort: an error while listing ends the sweep, and a failed removal is passed over.
void removeStaleTemporaries(const std::string& path) {
    fs::path target(path);
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        if (isStaleTemporary(it->path().filename().string(), target.filename().string())) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// write() may take only part of the content, so the loop goes on from done. A result of 0 counts
// as failure rather than looping for ever.
bool writeAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Without this a power loss after the rename can bring back the old directory entry.
void syncDirectoryOf(const std::string& path) {
    fs::path dir = fs::path(path).parent_path();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

} // namespace

Files::Files(std::string documentsDir, std::string resourceDir)
    : documents_(std::move(documentsDir)), resources_(std::move(resourceDir)) {
    std::error_code ec;
    fs::create_directories(documents_, ec);
    if (ec) std::fprintf(stderr, "zandrix: cannot create %s: %s\n", documents_.c_str(), ec.message().c_str());
}

std::string Files::documentPath(const std::string& name) const {
    return (fs::path(documents_) / name).string();
}
std::string Files::resourcePath(const std::string& name) const {
    return (fs::path(resources_) / name).string();
}

std::optional<std::string> Files::readDocument(const std::string& name, std::size_t limit) const {
    return readFile(documentPath(name), limit);
}

bool Files::writeDocument(const std::string& name, const std::string& content) const {
#ifdef __EMSCRIPTEN__
    // In the browser the file lives in memory until it is copied to IndexedDB.
    return writeFileAtomic(documentPath(name), content) && web::persistDocuments();
#else
    return writeFileAtomic(documentPath(name), content);
#endif
}

bool Files::documentExists(const std::string& name) const {
    return canRead(documentPath(name));
}

// Folds every failure into nullopt; readRegularFile() tells them apart.
std::optional<std::string> Files::readFile(const std::string& path, std::size_t limit) {
    auto r = readRegularFile(path, limit);
    if (r.status != ReadStatus::Ok) return std::nullopt;
    return std::move(r.text);
}

Files::ReadResult Files::readRegularFile(const std::string& path, std::size_t limit) {
    ReadResult r;
    // Non-blocking, so a FIFO in the file's place does not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable;
        r.error = std::strerror(errno);
        return r;
    }
    // Asked of the open descriptor, so the file checked is the one read even if the path is
    // replaced meanwhile.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        r.status = ReadStatus::Unreadable;
        r.error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        r.status = ReadStatus::NotRegular;
        r.error = "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        r.status = ReadStatus::TooLarge;
        r.error = "larger than " + std::to_string(limit) + " bytes";
    } else {
        r.status = ReadStatus::Ok;
        char buf[16384];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                r.status = ReadStatus::Unreadable;
                r.error = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            r.text.append(buf, static_cast<size_t>(n));
            // The file may grow while it is read.
            if (r.text.size() > limit) {
                r.status = ReadStatus::TooLarge;
                r.error = "larger than " + std::to_string(limit) + " bytes";
                break;
            }
        }
        // Drops what was read before the failure, so text is filled only when the status is Ok.
        if (r.status != ReadStatus::Ok) r.text.clear();
    }
    ::close(fd);
    return r;
}

// The flush must come before the rename, or a crash could leave the target's name on content that
// never reached the disk.
bool Files::writeFileAtomic(const std::string& path, const std::string& content) {
    removeStaleTemporaries(path);
    std::string tmp = temporaryName(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, content);
    // The calls stand left of && so that they run even after a failed write; otherwise the
    // descriptor would stay open.
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    // The new content is already in place, so a failed directory sync does not fail the write.
    syncDirectoryOf(path);
    return true;
}

bool Files::canRead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

// Waits until no one else holds the lock, trying again when a signal interrupts. flock() is
// advisory and holds back only those who lock this directory too. A directory that cannot be
// opened leaves nothing locked.
DirectoryLock::DirectoryLock(const std::string& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

// An empty variable counts as unset; with neither set, the path is relative to the working
// directory.
std::string Files::defaultDocumentsDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return (fs::path(xdg) / "zandrix").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".local" / "share" / "zandrix").string();
    return "zandrix-data";
}

} // namespace engine
