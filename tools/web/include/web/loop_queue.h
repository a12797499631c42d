// The road from a web handler to the tool's loop. A handler, on a server
// thread, hands work that must touch the tool's state to call(); the loop
// runs it in runPending(), on the loop's own thread, between its other
// steps, and the handler gets the answer. The loop never waits here: it
// runs what is queued and returns. The handler waits at most the timeout;
// work that the loop has not begun by then is never run, so nothing a
// client was told failed reaches the tool afterwards.
#ifndef WEB_LOOP_QUEUE_H
#define WEB_LOOP_QUEUE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "web/server.h"

namespace web {

class LoopQueue {
public:
    // Any thread but the loop's. The work's answer, or 503 ("the tool did
    // not take the request within N ms") when the loop did not begin it in
    // time, or when the queue holds maxWaiting calls already.
    Reply call(std::function<Reply()> work, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // The loop's thread: runs every call queued now, in order. Returns how
    // many ran.
    std::size_t runPending();

    // Called (from the handler's thread) each time work is queued, so that a
    // loop asleep in a poll can be woken; set before the server starts.
    void onQueued(std::function<void()> wake) { wake_ = std::move(wake); }

    // The loop's thread, as it ends: every call waiting now, and every later
    // one, is answered 503 ("the tool is stopping") at once and never runs,
    // so that the server's threads can be joined without waiting out their
    // timeouts.
    void close();

    static constexpr std::size_t maxWaiting = 64;

private:
    struct Call {
        std::function<Reply()> work;
        Reply reply;
        bool abandoned = false; // the caller gave up: do not run
        bool started = false;   // the loop has begun it: the caller waits for it
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::deque<std::shared_ptr<Call>> waiting_;
    std::function<void()> wake_;
    bool closed_ = false;
};

} // namespace web

#endif
