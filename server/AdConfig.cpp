/*
 * Keeps a JSON file of per-app objects in memory and answers lookups from it. find() takes the
 * lock, has reloadIfChanged() compare the file's time and size with the last ones seen, then reads
 * the map. A file that cannot be read or parsed leaves the earlier map serving.
 */
#include "AdConfig.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zserver {

bool sameSecret(const std::string& given, const std::string& expected) {
    // Differences pile up with OR instead of ending the loop, and unequal sizes already leave a
    // bit set. An empty expected text matches nothing.
    std::size_t difference = given.size() ^ expected.size();
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ (i < expected.size() ? expected[i] : 0));
    return !expected.empty() && difference == 0;
}

AdConfig::AdConfig(std::filesystem::path path) : path_(std::move(path)) {
    if (!path_.empty()) reloadIfChanged();
}

std::optional<std::string> AdConfig::find(const std::string& appId) {
    if (path_.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    auto it = objects_.find(appId);
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

void AdConfig::reloadIfChanged() {
    std::error_code ec;
    auto stamp = std::filesystem::last_write_time(path_, ec);
    auto size = ec ? 0 : std::filesystem::file_size(path_, ec);
    if (ec) {
        if (stamp_)
            std::fprintf(stderr, "zandrix-server: cannot read ad configuration %s; keeping the last one\n",
                         path_.c_str());
        // Forgetting the stamp reports a missing file once and forces a fresh read when it
        // returns.
        stamp_.reset();
        return;
    }
    if (stamp_ && *stamp_ == stamp && size_ == size) return;
    // Set before parsing, so a broken file is reported once, not on each lookup.
    stamp_ = stamp;
    size_ = size;
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || !parsed.is_object()) {
        std::fprintf(stderr,
                     "zandrix-server: ad configuration %s is not a JSON object; keeping the last one\n",
                     path_.c_str());
        return;
    }
    objects_.clear();
    for (const auto& [appId, object] : parsed.items())
        if (object.is_object()) objects_[appId] = object.dump();
    std::fprintf(stderr, "zandrix-server: ad configuration read from %s\n", path_.c_str());
}

} // namespace zserver
