/*
 * Keeps waiting replies sorted by the moment they leave: post inserts in order, so nextDueMs and
 * takeDue need only look at the front.
 */
#include "camsim/reply_queue.h"

#include <algorithm>

namespace camsim {

void ReplyQueue::post(std::uint64_t atMs, const visca::Message &message, std::uint64_t tag,
                      std::uint8_t from, Refusal refusal) {
    // Replies swallowed by a silent line are not counted as dropped.
    if (fault_ == Fault::silent) {
        return;
    }
    if (queue_.size() >= capacity) {
        ++dropped_;
        return;
    }
    TimedReply reply{atMs + delayMs_, message, tag, from};
    reply.refusal = refusal;
    if (fault_ == Fault::garbage) {
        // Tag and sender stay, so the garbage can still be matched to the message it answers.
        reply.refusal = Refusal::none;
        reply.message = {};
        for (const std::uint8_t byte : garbageBytes) {
            reply.message.push(byte);
        }
    }
    // After every reply due at the same moment or earlier: replies keep
    // the order in which the cameras gave them.
    const auto at = std::upper_bound(queue_.begin(), queue_.end(), reply.atMs,
                                     [](std::uint64_t t, const TimedReply &r) { return t < r.atMs; });
    // Cameras advance one after another, so a later post may be due sooner: after one at 90 ms,
    // the next camera may post one for 40 ms, which goes ahead of it.
    queue_.insert(at, reply);
}

std::optional<std::uint64_t> ReplyQueue::nextDueMs() const noexcept {
    if (queue_.empty()) {
        return std::nullopt;
    }
    return queue_.front().atMs;
}

std::optional<TimedReply> ReplyQueue::takeDue(std::uint64_t nowMs) {
    if (queue_.empty() || queue_.front().atMs > nowMs) {
        return std::nullopt;
    }
    TimedReply reply = queue_.front();
    queue_.pop_front();
    return reply;
}

} // namespace camsim
