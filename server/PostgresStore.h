// The score store on a PostgreSQL server, shared by any number of stateless score servers.
#pragma once

#include "ConnectionPool.h"
#include "ScoreStore.h"

#include <string>

namespace zserver {

class PostgresStore : public ScoreStore {
  public:
    explicit PostgresStore(const std::string& url);
    ~PostgresStore() override;
    void addScore(const Submission& s, std::int64_t created) override;
    ListReply topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) override;

    // ---- Recorded games ----
    bool queueReplay(int appId, const std::string& name, std::int64_t score, const std::string& address,
                     const std::string& text, std::int64_t now) override;
    std::optional<ReplayJob> takeReplay(std::int64_t now, int leaseSeconds) override;
    bool finishReplay(const ReplayJob& job, bool verified, const std::string& reason) override;
    int dropUnmatchedReplays(std::int64_t now) override;
    std::vector<ScoreRow> listScores(const std::optional<std::string>& name, int limit) override;
    int removeScore(std::int64_t id) override;
    int removeScoresOf(const std::string& name) override;

    class Connection;

  private:
    std::string url_;
    ConnectionPool<Connection> pool_;
};

} // namespace zserver
