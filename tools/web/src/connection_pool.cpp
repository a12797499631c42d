#include "connection_pool.h"

namespace web {
namespace {
thread_local bool refusing = false;
}

bool refusingConnection() noexcept { return refusing; }

ConnectionPool::ConnectionPool(std::size_t most) : most_(most) {
    for (std::size_t i = 0; i < most_; ++i) {
        threads_.emplace_back([this] { work(jobs_, false); });
    }
    threads_.emplace_back([this] { work(refusals_, true); });
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (busy_ < most_) {
            ++busy_;
            jobs_.push_back(std::move(fn));
        } else {
            refusals_.push_back(std::move(fn));
        }
    }
    changed_.notify_all();
}

void ConnectionPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    changed_.notify_all();
    for (std::thread &t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

// Runs the queue's connections until shutdown, and those still queued then
// (each closes its socket).
void ConnectionPool::work(std::deque<std::function<void()>> &queue, bool refuser) {
    refusing = refuser;
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue.empty() || shuttingDown_; });
            if (queue.empty()) {
                return;
            }
            fn = std::move(queue.front());
            queue.pop_front();
        }
        fn();
        if (!refuser) {
            std::lock_guard lock(mutex_);
            --busy_;
        }
    }
}

} // namespace web
