// The ad configurations served to the game, one JSON object per app id, read from a file that
// is read again whenever it changes.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zserver {

// Compares two texts in time that depends only on their lengths, not on where they differ.
bool sameSecret(const std::string& given, const std::string& expected);

class AdConfig {
  public:
    // An empty path serves no configuration at all.
    explicit AdConfig(std::filesystem::path path);

    // The JSON text kept for the app id, or nothing for an app id the file does not hold.
    std::optional<std::string> find(const std::string& appId);

  private:
    void reloadIfChanged();

    std::filesystem::path path_;
    std::mutex mutex_;
    std::optional<std::filesystem::file_time_type> stamp_;
    std::uintmax_t size_ = 0;
    std::map<std::string, std::string> objects_; // by app id, as last read well
};

} // namespace zserver
