/*
 * Worker threads take connections from one queue and run serve_ on each outside the lock. free_,
 * guarded by mutex_ along with the queue, decides whether give() accepts a connection or leaves it
 * with the caller.
 */
#include "connection_pool.h"

namespace web {

ConnectionPool::ConnectionPool(std::size_t workers, Serve serve) : serve_(std::move(serve)), free_(workers) {
    for (std::size_t i = 0; i < workers; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

ConnectionPool::~ConnectionPool() { stop(); }

bool ConnectionPool::give(std::unique_ptr<Connection> &c) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || free_ == 0) {
            return false;
        }
        // Reserved here, not when a worker wakes: with one worker free, two quick calls give true,
        // then false.
        --free_;
        jobs_.push_back(std::move(c));
    }
    changed_.notify_one();
    return true;
}

void ConnectionPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

// Serves the connections given until stop(), and those given before it.
void ConnectionPool::work() {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty()) {
                return;
            }
            c = std::move(jobs_.front());
            jobs_.pop_front();
        }
        serve_(std::move(c));
        std::lock_guard lock(mutex_);
        // Counted free only after serve_ returns, so jobs_ never outgrows the workers not serving.
        ++free_;
    }
}

} // namespace web
