// Database connections shared by the request threads: each request borrows one for its queries.
// At most `size` are open at once; a borrower waits for one up to a time-out, and an idle one that
// fails its check on the way out is closed and replaced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zserver {

template <class Connection> class ConnectionPool {
  public:
    using Factory = std::function<std::unique_ptr<Connection>()>;
    using Check = std::function<bool(Connection&)>;

    ConnectionPool(Factory open, int size, std::chrono::milliseconds wait, Check healthy = {})
        : open_(std::move(open)), healthy_(std::move(healthy)), size_(size), wait_(wait) {}

    // Hands the connection back when it goes out of scope; drop() closes it instead, after an error
    // that may have left it unusable.
    class Lease {
      public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
        ~Lease() {
            if (c_) pool_.giveBack(std::move(c_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }
        void drop() {
            if (!c_) return;
            c_.reset();
            pool_.forget();
        }

      private:
        ConnectionPool& pool_;
        std::unique_ptr<Connection> c_;
    };

    // Throws `Busy` when every connection stays lent for the whole wait.
    template <class Busy> Lease borrow() {
        std::unique_lock lock(mutex_);
        if (!freed_.wait_for(lock, wait_, [&] { return !idle_.empty() || live_ < size_; }))
            throw Busy("every database connection stayed busy");
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            lock.unlock();
            if (!healthy_ || healthy_(*c)) return Lease(*this, std::move(c));
            // Closed by the other side while it waited here: a fresh one takes its place.
            c.reset();
        } else {
            ++live_;
            lock.unlock();
        }
        try {
            return Lease(*this, open_());
        } catch (...) {
            forget();
            throw;
        }
    }

    // Closes every idle connection, so the next borrowers open fresh ones.
    void closeIdle() {
        std::vector<std::unique_ptr<Connection>> gone;
        std::lock_guard lock(mutex_);
        live_ -= static_cast<int>(idle_.size());
        gone.swap(idle_);
        freed_.notify_all();
    }

  private:
    void giveBack(std::unique_ptr<Connection> c) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(c));
        freed_.notify_one();
    }
    void forget() {
        std::lock_guard lock(mutex_);
        --live_;
        freed_.notify_one();
    }

    Factory open_;
    Check healthy_;
    int size_;
    std::chrono::milliseconds wait_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int live_ = 0; // lent and idle
};

} // namespace zserver
