// Database connections shared by the request threads: each request borrows one for its queries.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zserver {

template <class Connection> class ConnectionPool {
  public:
    using Factory = std::function<std::unique_ptr<Connection>()>;

    explicit ConnectionPool(Factory open) : open_(std::move(open)) {}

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
        void drop() { c_.reset(); }

      private:
        ConnectionPool& pool_;
        std::unique_ptr<Connection> c_;
    };

    Lease borrow() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(c));
            }
        }
        return Lease(*this, open_());
    }

  private:
    void giveBack(std::unique_ptr<Connection> c) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(c));
    }

    Factory open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace zserver
