// The score store in one SQLite file, in WAL mode so that readers never wait for a writer.
#pragma once

#include "ConnectionPool.h"
#include "ScoreStore.h"

#include <string>

struct sqlite3;

namespace zserver {

class SqliteStore : public ScoreStore {
  public:
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    void addScore(const Submission& s, std::int64_t created) override;
    ListReply topScores(int appId, std::int64_t since, std::int64_t oldScore, int limit) override;

    class Connection;

  private:
    std::string path_;
    ConnectionPool<Connection> pool_;
};

} // namespace zserver
