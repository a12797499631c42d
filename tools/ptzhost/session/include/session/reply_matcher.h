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
//
// A frame the camera cancelled (z0 6y 04 FF) is cancelled, not an error. A
// cancel (8x 2y FF) takes no ACK: its z0 6y 04 FF ends the frame holding
// socket y and the cancel with it, its z0 6y 05 FF (nothing in socket y)
// answers the cancel alone. IF_Clear (8x 01 00 01 FF) empties the camera's
// sockets: its completion ends the frames of that camera that hold one as
// cancelled, and so does clearAll() for the broadcast IF_Clear.
#ifndef PTZHOST_SESSION_REPLY_MATCHER_H
#define PTZHOST_SESSION_REPLY_MATCHER_H

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "visca/reply.h"

namespace ptzhost {

// A frame whose exchange a reply ended besides the one it answers: the
// cancel whose z0 6y 04 FF cancelled a frame, or a frame IF_Clear emptied
// from its socket.
struct AlsoEnded {
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> frame;
    bool cancelled = false;          // false: the exchange completed (the cancel)
    std::uint8_t socket = 0;         // the socket it held, or the one cancelled
};

struct ReplyMatch {
    bool matched = false;            // false: the reply answers no frame
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;          // the answered frame's tick
    std::vector<std::uint8_t> frame; // and its bytes
    bool ended = false;              // the frame's exchange is over
    bool cancelled = false;          // the camera cancelled the frame
    std::vector<AlsoEnded> also;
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
    std::uint64_t cancelled = 0;     // by the camera or by IF_Clear; not a failure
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
    // Every camera emptied its sockets (the broadcast IF_Clear came back):
    // removes and returns the frames holding one, as cancelled.
    std::vector<AlsoEnded> clearAll();

    bool owed() const noexcept { return !waiting_.empty(); }
    // True while the frame waits for its ACK (or for its completion too,
    // when ackOnly is false).
    bool waiting(std::uint64_t frameId, bool ackOnly) const noexcept;
    // When the next frame runs out of time, if any waits.
    std::optional<std::int64_t> nextDeadline() const noexcept;
    const ReplyCounts &counts() const noexcept { return counts_; }

private:
    // What a frame waits for, read from its bytes.
    enum class Role : std::uint8_t {
        plain,
        cancel, // 8x 2y FF: no ACK, a z0 6y 04 or 05 FF
        clear,  // 8x 01 00 01 FF: its completion empties the camera's sockets
    };

    struct Waiting {
        std::uint64_t id = 0;
        std::uint64_t tick = 0;
        std::vector<std::uint8_t> frame;
        Role role = Role::plain;
        bool recall = false;
        bool acked = false;
        std::uint8_t socket = 0;     // from the ACK; for a cancel, the one it cancels
        std::int64_t since = 0;      // sent, or acknowledged once acked
    };

    enum class Ending : std::uint8_t { completed, error, cancelled };

    // withCancels: a cancel counts too (for an error without a socket,
    // which refuses any frame); an ACK or an answer never goes to one.
    std::deque<Waiting>::iterator oldestAwaitingAck(bool withCancels = false);
    std::deque<Waiting>::iterator holderOf(std::uint8_t socket);
    std::deque<Waiting>::iterator cancelOf(std::uint8_t socket);
    std::int64_t timeoutFor(const Waiting &w) const noexcept;
    static Overdue overdue(const Waiting &w, std::int64_t waitedMs);
    ReplyMatch end(std::deque<Waiting>::iterator it, Ending how);
    AlsoEnded endAlso(std::deque<Waiting>::iterator it, Ending how);
    ReplyMatch takeError(const visca::Reply &reply);
    // The frames of the camera with that header byte that hold a socket,
    // ended as cancelled.
    std::vector<AlsoEnded> clearSockets(std::optional<std::uint8_t> header);

    std::int64_t replyTimeoutMs_;
    std::int64_t recallTimeoutMs_;
    std::deque<Waiting> waiting_; // in the order the frames left
    std::uint64_t nextId_ = 1;
    ReplyCounts counts_;
};

} // namespace ptzhost

#endif
