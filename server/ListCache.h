// The best of the periods asked for lately, each kept with the list generation it was read at:
// the best 100 are the same for every player, and a store reads them again only once a write
// that can change a list has moved the database's generation on.
#pragma once

#include "Protocol.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace zserver {

class ListCache {
  public:
    struct Key {
        int appId = 0;
        std::int64_t since = 0;
        bool verifiedOnly = false;
        int limit = 0;
        bool operator==(const Key&) const = default;
    };
    explicit ListCache(std::size_t capacity = 32) : capacity_(capacity) {}

    // The list of `key` read at `generation`, if one is kept.
    std::shared_ptr<const BestList> find(const Key& key, std::int64_t generation);
    // The worst score of the list kept for `key` at whatever generation, when it holds `limit`:
    // a floor to try a fresh read with (the list of now holds `limit` at or above it, unless
    // scores went since).
    std::optional<std::int64_t> floorHint(const Key& key);
    // Keeps a list read at `generation`, unless one read at a later generation is kept already;
    // the entry used longest ago goes when the cache is full.
    void keep(const Key& key, std::int64_t generation, std::shared_ptr<const BestList> best);
    // Forgets every list: a write whose generation step may not have reached the database.
    void clear();

  private:
    struct Kept {
        Key key;
        std::int64_t generation;
        std::shared_ptr<const BestList> best;
    };
    std::size_t capacity_;
    std::mutex mutex_;
    std::list<Kept> kept_; // the most recently used first
};

} // namespace zserver
