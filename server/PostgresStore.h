// The score store on a PostgreSQL server, shared by any number of stateless score servers. Each
// server keeps a bounded pool of connections, checks one before lending it, gives every
// connection and statement a time-out, and tries a request once more when its connection broke.
#pragma once

#include "ConnectionPool.h"
#include "ScoreStore.h"

#include <atomic>
#include <string>

namespace zserver {

class PostgresStore : public ScoreStore {
  public:
    explicit PostgresStore(const std::string& url, StoreSettings settings = {});
    ~PostgresStore() override;
    void addScore(const Submission& s, std::int64_t created) override;
    ListReply topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) override;
    std::optional<bool> allowSubmission(const std::string& key, std::int64_t now, int perMinute) override;

    // ---- Recorded games ----
    bool queueReplay(int appId, const std::string& name, std::int64_t score, const std::string& address,
                     const std::string& text, std::int64_t now) override;
    std::optional<ReplayJob> takeReplay(std::int64_t now, int leaseSeconds) override;
    bool finishReplay(const ReplayJob& job, bool verified, const std::string& reason) override;
    int dropUnmatchedReplays(std::int64_t now) override;
    std::vector<ScoreRow> listScores(const std::optional<std::string>& name, int limit) override;
    int removeScore(std::int64_t id) override;
    int removeScoresOf(const std::string& name) override;
    void useCalendar(int utcOffsetMinutes, std::optional<std::int64_t> now = std::nullopt) override;
    std::int64_t pruneCounts(std::int64_t now, const std::function<bool()>& stopping = {}) override;
    std::vector<CalendarCounts> calendars() override;
    std::optional<std::int64_t> dropCalendar(int utcOffsetMinutes) override;

    class Connection;

  private:
    // The prune of day counts, of one calendar only when asked.
    std::int64_t prune(std::int64_t now, std::optional<int> onlyCalendar,
                       const std::function<bool()>& stopping);
    template <class Work> auto withConnection(Work&& work);
    // Moves the list generation on, after a write that can change a list has committed.
    void listsChanged();

    std::string url_;
    StoreSettings settings_;
    ConnectionPool<Connection> pool_;
    std::atomic<unsigned> sweeps_ = 0;
    std::atomic<int> calendar_ = noCalendar;
};

} // namespace zserver
