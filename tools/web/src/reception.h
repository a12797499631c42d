// Where every connection waits for its next request: one thread that
// watches them all with poll() and never blocks on any. A connection goes
// on to a worker only once its request head (and a body of a stated
// length) is all in, so a client that sends slowly or nothing at all holds
// no worker, only a place here. What it enforces:
//   - a connection that sends nothing for `idle` is closed;
//   - a request must be all in within `request` of its first byte, however
//     the bytes trickle in: past that it is answered 408 and closed;
//   - a head longer than `maxHead` bytes is answered 400 and closed;
//   - at most `maxWaiting` connections wait: one more closes the one that
//     has waited longest, so that a new client always gets its turn;
//   - a request that comes in while every worker is busy is answered 503
//     at once and closed.
// A connection closed after an answer is shut for writing and read for a
// moment (`linger`), so that the answer reaches a client still sending
// rather than being lost to a reset.
#ifndef WEB_RECEPTION_H
#define WEB_RECEPTION_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"

namespace web {

class Reception {
public:
    struct Settings {
        std::chrono::milliseconds idle{5000};
        std::chrono::milliseconds request{5000};
        std::chrono::milliseconds linger{1000};
        std::size_t maxWaiting = 256;
        std::size_t maxHead = 8192;
        std::size_t maxBody = 4096;
        std::string busy = "too many clients"; // the 503's reason
    };
    // Takes a connection whose request is in (or whose head alone is, when
    // the body is not one to wait for): true when a worker took it, false
    // when none is free (the connection is left as it was).
    using Dispatch = std::function<bool(std::unique_ptr<Connection> &)>;

    Reception(Settings settings, Dispatch dispatch);
    ~Reception(); // stop()
    Reception(const Reception &) = delete;
    Reception &operator=(const Reception &) = delete;

    // A connection just accepted, or one back from a worker for its next
    // request (the bytes it holds may be one already).
    void admit(int fd);
    void wait(std::unique_ptr<Connection> c);
    // Ends a connection whose answer was written: shut, then read out.
    void close(std::unique_ptr<Connection> c);

    // Closes every connection here; later ones are closed as they come.
    void stop();

    // Connections here now (waiting for a request, or being closed).
    std::size_t waiting() const;

private:
    struct Entry;

    void hand(Entry e);
    void run();
    void receive(Entry &e, Clock::time_point now);
    void check(Entry &e, Clock::time_point now);
    void expire(Entry &e, Clock::time_point now);
    void refuse(Entry &e, int status, const std::string &why, Clock::time_point now);
    Clock::time_point deadline(const Entry &e) const;

    const Settings settings_;
    const Dispatch dispatch_;
    mutable std::mutex mutex_;
    std::vector<Entry> incoming_; // under mutex_
    bool stopping_ = false;       // under mutex_
    std::list<Entry> entries_;    // the thread's own, oldest first
    std::atomic<std::size_t> held_{0}; // entries_.size(), for waiting()
    int wakeFd_ = -1;
    std::thread thread_;
};

} // namespace web

#endif
