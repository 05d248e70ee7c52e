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

    class Connection;

  private:
    std::string url_;
    ConnectionPool<Connection> pool_;
};

} // namespace zserver
