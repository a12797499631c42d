/*
 * Lets other threads have work run by the thread that calls runPending(), and wait for its reply.
 * call() queues a Call, shared by both sides, and wakes the loop; started, abandoned and done
 * change under mutex_, so a call is either begun or given up, not both. A call() made on the
 * looping thread itself could not be served while it waits.
 */
#include "web/loop_queue.h"

#include <string>
#include <vector>

namespace web {

Reply LoopQueue::call(std::function<Reply()> work, std::chrono::milliseconds timeout) {
    auto c = std::make_shared<Call>();
    c->work = std::move(work);
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return failure(503, "the tool is stopping");
        }
        if (waiting_.size() >= maxWaiting) {
            return failure(503, "the tool has too many requests waiting");
        }
        waiting_.push_back(c);
    }
    if (wake_) {
        wake_();
    }
    std::unique_lock lock(mutex_);
    if (!doneChanged_.wait_for(lock, timeout, [&] { return c->started || closed_; }) || !c->started) {
        // Tells runPending() to skip a call it has already swapped out of waiting_.
        c->abandoned = true;
        if (closed_) {
            return failure(503, "the tool is stopping");
        }
        std::string why = "the tool did not take the request within ";
        why.append(std::to_string(timeout.count())).append(" ms");
        return failure(503, why);
    }
    // Begun in time: the loop finishes it, however long it takes.
    doneChanged_.wait(lock, [&] { return c->done; });
    return std::move(c->reply);
}

void LoopQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        waiting_.clear();
    }
    doneChanged_.notify_all();
}

std::size_t LoopQueue::runPending() {
    std::deque<std::shared_ptr<Call>> now;
    {
        std::lock_guard lock(mutex_);
        // Calls that arrive during this run stay in waiting_ for the next.
        now.swap(waiting_);
    }
    std::size_t ran = 0;
    for (const std::shared_ptr<Call> &c : now) {
        {
            std::lock_guard lock(mutex_);
            if (c->abandoned) {
                continue;
            }
            // From here the caller waits for this work whatever the time.
            c->started = true;
        }
        doneChanged_.notify_all();
        // Run without the lock, so other threads can queue or time out meanwhile.
        Reply reply = c->work();
        ++ran;
        {
            std::lock_guard lock(mutex_);
            c->reply = std::move(reply);
            c->done = true;
        }
        doneChanged_.notify_all();
    }
    return ran;
}

} // namespace web
