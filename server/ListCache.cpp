/*
 * Lookups and inserts share one mutex and scan by key; keep replaces a key's old entry, so each
 * key appears at most once.
 */
#include "ListCache.h"

#include <algorithm>

namespace zserver {

std::shared_ptr<const BestList> ListCache::find(const Key& key, std::int64_t generation) {
    std::lock_guard lock(mutex_);
    auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.key == key; });
    // An entry of another generation stays in place, where floorHint can still use it.
    if (at == kept_.end() || at->generation != generation) return nullptr;
    // Splicing relinks the node without copying, so `at` stays valid for the return.
    kept_.splice(kept_.begin(), kept_, at);
    return at->best;
}

std::optional<std::int64_t> ListCache::floorHint(const Key& key) {
    std::lock_guard lock(mutex_);
    auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.key == key; });
    // With limit 100, 99 entries give no floor; the positive limit also means back() never meets
    // an empty list.
    if (at == kept_.end() || key.limit <= 0 ||
        at->best->entries().size() != static_cast<std::size_t>(key.limit))
        return std::nullopt;
    return at->best->entries().back().score;
}

void ListCache::keep(const Key& key, std::int64_t generation, std::shared_ptr<const BestList> best) {
    std::lock_guard lock(mutex_);
    auto at = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.key == key; });
    if (at != kept_.end()) {
        // A reader that began before a write may finish after one that began later.
        if (at->generation > generation) return;
        kept_.erase(at);
    }
    kept_.push_front({key, generation, std::move(best)});
    // One insertion adds one entry, so one removal suffices.
    if (kept_.size() > capacity_) kept_.pop_back();
}

void ListCache::clear() {
    std::lock_guard lock(mutex_);
    kept_.clear();
}

} // namespace zserver
