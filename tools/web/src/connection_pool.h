// The server's threads: at most `most` connections are served at once, each
// on a worker of its own (an event stream holds its worker while it lasts).
// A connection beyond that goes to one refusing thread, where
// refusingConnection() is true and the server answers 503 and closes it.
#ifndef WEB_CONNECTION_POOL_H
#define WEB_CONNECTION_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace web {

// True on the thread that refuses connections over the limit.
bool refusingConnection() noexcept;

class ConnectionPool final : public httplib::TaskQueue {
public:
    explicit ConnectionPool(std::size_t most);
    ~ConnectionPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work(std::deque<std::function<void()>> &queue, bool refusing);

    const std::size_t most_;
    std::size_t busy_ = 0; // connections given to a worker, not yet done
    bool shuttingDown_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> refusals_;
    std::vector<std::thread> threads_;
};

} // namespace web

#endif
