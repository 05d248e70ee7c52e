// Whole-file reads and writes in the documents and resource directories.
#pragma once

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
    std::optional<std::string> readDocument(const std::string& name) const;
    // Writes a temporary file beside the target, flushes it and renames it over the target, so a
    // failed write leaves the old file whole.
    bool writeDocument(const std::string& name, const std::string& content) const;
    bool documentExists(const std::string& name) const;

    static std::optional<std::string> readFile(const std::string& path);
    static bool writeFileAtomic(const std::string& path, const std::string& content);
    static bool canRead(const std::string& path);
    // $XDG_DATA_HOME/zandrix, else ~/.local/share/zandrix.
    static std::string defaultDocumentsDir();

  private:
    std::string documents_, resources_;
};

} // namespace engine
