// Whole-file reads and writes in the documents and resource directories.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace engine {

class Files {
  public:
    Files(std::string documentsDir, std::string resourceDir);
    const std::string& documentsDir() const { return documents_; }
    const std::string& resourceDir() const { return resources_; }
    std::string documentPath(const std::string& name) const;
    std::string resourcePath(const std::string& name) const;
    // A regular file of at most `limit` bytes; anything else (missing, a FIFO, a device, too large)
    // is nothing, and never blocks.
    std::optional<std::string> readDocument(const std::string& name, std::size_t limit = kMaxReadBytes) const;
    // Writes a temporary file beside the target, flushes it and renames it over the target, so a
    // failed write leaves the old file whole.
    bool writeDocument(const std::string& name, const std::string& content) const;
    bool documentExists(const std::string& name) const;

    // The same for any path.
    static std::optional<std::string> readFile(const std::string& path, std::size_t limit = kMaxReadBytes);
    static constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

    enum class ReadStatus { Ok, Missing, NotRegular, TooLarge, Unreadable };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        std::string text;  // the whole file when Ok
        std::string error; // why it could not be read, for a message
    };
    // Reads a regular file of at most `limit` bytes without blocking on a FIFO or a device.
    static ReadResult readRegularFile(const std::string& path, std::size_t limit);
    static bool writeFileAtomic(const std::string& path, const std::string& content);
    // True for a regular file that opens for reading (never blocks on a FIFO).
    static bool canRead(const std::string& path);
    // $XDG_DATA_HOME/zandrix, else ~/.local/share/zandrix.
    static std::string defaultDocumentsDir();

  private:
    std::string documents_, resources_;
};

// An exclusive lock on a directory, shared with other processes, held while it lives; a killed
// holder's lock goes with it. Without a lock (the directory cannot be opened) it holds nothing.
class DirectoryLock {
  public:
    explicit DirectoryLock(const std::string& dir);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

  private:
    int fd_ = -1;
};

} // namespace engine
