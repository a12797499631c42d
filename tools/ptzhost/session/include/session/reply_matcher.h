// Matches the camera's replies to the frames they answer, and finds the
// frames that went unanswered.
//
// An ACK (z0 4y FF), or an error without a socket (z0 60 EE FF), belongs to
// the oldest frame still waiting for its ACK. A completion (z0 5y FF), or
// an error with socket y, belongs to the frame that got socket y's ACK; an
// error with a socket that no frame holds (a command refused before it got
// one) goes to the oldest frame waiting for its ACK, and so does a
// completion for socket 0 that no frame holds: an inquiry's answer
// (z0 50 ... FF) or IF_Clear's completion, which come without an ACK. A
// frame not acknowledged within the reply timeout of leaving, or
// acknowledged but not completed within the reply timeout after its ACK,
// is unanswered; a preset recall gets the recall timeout for its
// completion, since the camera moves.
#ifndef PTZHOST_SESSION_REPLY_MATCHER_H
#define PTZHOST_SESSION_REPLY_MATCHER_H

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "visca/reply.h"

namespace ptzhost {

struct ReplyMatch {
    bool matched = false;            // false: the reply answers no frame
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;          // the answered frame's tick
    std::vector<std::uint8_t> frame; // and its bytes
    bool ended = false;              // the frame's exchange is over
};

struct Overdue {
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> frame;
    bool acknowledged = false;       // true: the completion is missing
    std::int64_t waitedMs = 0;       // the timeout that ran out
};

struct ReplyCounts {
    std::uint64_t sent = 0;
    std::uint64_t completed = 0;
    std::uint64_t errors = 0;
    std::uint64_t unanswered = 0;
};

class ReplyMatcher {
public:
    ReplyMatcher(std::int64_t replyTimeoutMs, std::int64_t recallTimeoutMs) noexcept
        : replyTimeoutMs_(replyTimeoutMs), recallTimeoutMs_(recallTimeoutMs) {}

    // A frame left at nowMs; returns its id.
    std::uint64_t sent(std::uint64_t tick, std::span<const std::uint8_t> frame, bool presetRecall,
                       std::int64_t nowMs);
    // The frame that reply answers, if any. An ACK taking a socket that an
    // older frame still holds makes that frame unanswered: it is returned
    // through displaced.
    ReplyMatch take(const visca::Reply &reply, std::int64_t nowMs,
                    std::vector<Overdue> &displaced);
    // Removes and returns the frames whose time ran out by nowMs.
    std::vector<Overdue> expire(std::int64_t nowMs);
    // Removes and returns every frame still waiting, as unanswered.
    std::vector<Overdue> abandon();

    bool owed() const noexcept { return !waiting_.empty(); }
    // True while the frame waits for its ACK (or for its completion too,
    // when ackOnly is false).
    bool waiting(std::uint64_t frameId, bool ackOnly) const noexcept;
    // When the next frame runs out of time, if any waits.
    std::optional<std::int64_t> nextDeadline() const noexcept;
    const ReplyCounts &counts() const noexcept { return counts_; }

private:
    struct Waiting {
        std::uint64_t id = 0;
        std::uint64_t tick = 0;
        std::vector<std::uint8_t> frame;
        bool recall = false;
        bool acked = false;
        std::uint8_t socket = 0;     // from the ACK
        std::int64_t since = 0;      // sent, or acknowledged once acked
    };

    std::deque<Waiting>::iterator oldestAwaitingAck();
    std::deque<Waiting>::iterator holderOf(std::uint8_t socket);
    std::int64_t timeoutFor(const Waiting &w) const noexcept;
    static Overdue overdue(const Waiting &w, std::int64_t waitedMs);
    ReplyMatch end(std::deque<Waiting>::iterator it, bool error);

    std::int64_t replyTimeoutMs_;
    std::int64_t recallTimeoutMs_;
    std::deque<Waiting> waiting_; // in the order the frames left
    std::uint64_t nextId_ = 1;
    ReplyCounts counts_;
};

} // namespace ptzhost

#endif
