// The server's workers: at most `workers` requests are served at once, each
// on a thread of its own (an event stream holds its worker while it lasts).
// A connection is given to a worker only when one is free; the reception
// (reception.h) answers the others 503 at once.
#ifndef WEB_CONNECTION_POOL_H
#define WEB_CONNECTION_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "connection.h"

namespace web {

class ConnectionPool {
public:
    using Serve = std::function<void(std::unique_ptr<Connection>)>;

    ConnectionPool(std::size_t workers, Serve serve);
    ~ConnectionPool(); // stop()
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    // Hands c to a free worker (c is then null); false when none is free.
    bool give(std::unique_ptr<Connection> &c);

    // Lets each worker finish what it serves, and joins them.
    void stop();

private:
    void work();

    const Serve serve_;
    std::size_t free_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Connection>> jobs_;
    std::vector<std::thread> threads_;
};

} // namespace web

#endif
