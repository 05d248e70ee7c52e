// The score store in one SQLite file, in WAL mode so that readers never wait for a writer. The
// file opened at start is the only one it writes to: removed, replaced or made read-only, it
// refuses writes rather than acknowledge a score it cannot keep.
#pragma once

#include "ConnectionPool.h"
#include "ScoreStore.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>

struct sqlite3;

namespace zserver {

class SqliteStore : public ScoreStore {
  public:
    explicit SqliteStore(const std::string& path, StoreSettings settings = {});
    ~SqliteStore() override;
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
    void useCalendar(int utcOffsetMinutes, std::optional<std::int64_t> now = std::nullopt) override;
    std::int64_t pruneCounts(std::int64_t now, const std::function<bool()>& stopping = {}) override;
    std::vector<CalendarCounts> calendars() override;
    std::optional<std::int64_t> dropCalendar(int utcOffsetMinutes) override;

    class Connection;

  private:
    // The prune of day counts, of one calendar only when asked.
    std::int64_t prune(std::int64_t now, std::optional<int> onlyCalendar,
                       const std::function<bool()>& stopping);
    std::unique_ptr<Connection> open(bool create);
    // Throws StoreUnavailable when the path no longer names the file opened at start (removed or
    // replaced), or, for a write, when that file was made read-only.
    void checkFile(bool forWriting);
    template <class Work> auto withConnection(Work&& work);
    // The best `limit` of a period by the hour, into `out`; false when the period is not read so.
    // `floor`: a score that `limit` of them are likely at or above (the worst of the list read
    // before), tried first.
    bool bestByHour(Connection& c, int appId, std::int64_t since, int limit,
                    std::optional<std::int64_t> floor, std::vector<ListEntry>& out);
    std::vector<ListEntry> readBest(Connection& c, int appId, std::int64_t since, int limit,
                                    std::optional<std::int64_t> floor);
    // Runs `work` on the writer thread inside its next transaction; returns once that committed.
    template <class Work> auto write(Work&& work);
    struct WriteJob {
        std::function<void(Connection&)> work;
        std::exception_ptr error;
        bool done = false;
    };
    void submit(WriteJob& job);
    void writeLoop();

    std::string path_;
    std::pair<dev_t, ino_t> identity_{};
    ConnectionPool<Connection> pool_;
    std::atomic<int> calendar_ = noCalendar;
    std::mutex writeMutex_;
    std::condition_variable writeWake_, writeDone_;
    std::deque<WriteJob*> writeQueue_;
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace zserver
