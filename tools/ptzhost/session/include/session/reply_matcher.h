// Matches the camera's replies to the frames they answer, decides what
// became of each frame (its Fate) and finds the frames that went unanswered.
//
// An ACK (z0 4y FF), or an error without a socket (z0 60 EE FF), belongs to
// the oldest command still waiting for its ACK. A completion (z0 5y FF), or
// an error with socket y, belongs to the frame that got socket y's ACK; an
// error with a socket that no frame holds (a command refused before it got
// one) goes to the oldest frame waiting for its ACK. A completion for socket
// 0 that no frame holds goes to the oldest inquiry or IF_Clear still waiting
// (they are answered without an ACK), else to the oldest frame waiting for
// its ACK. A frame not acknowledged within the reply timeout of leaving, or
// acknowledged but not completed within the reply timeout after its ACK, is
// unanswered; a preset recall gets the recall timeout for its completion,
// since the camera moves.
//
// A frame the camera cancelled (z0 6y 04 FF) is cancelled, not an error; it
// names the cancel of the run that did it, or none when the camera did it on
// its own. A cancel (8x 2y FF) takes no ACK: its z0 6y 04 FF ends the frame
// holding socket y and the cancel with it, its z0 6y 05 FF (nothing in
// socket y) answers the cancel alone. IF_Clear (8x 01 00 01 FF) empties the
// camera's sockets: its completion ends the frames of that camera that hold
// one as cancelled by it, and so does clearAll() for the broadcast IF_Clear.
//
// Late replies. A frame given up for want of its ACK (or its completion) is
// kept for a while as given up: a camera slower than the reply timeout may
// still answer it. A reply only such a frame can take goes to it, as late
// (ReplyMatch::lateMs), and changes nothing of its fate. When a reply could
// answer either a given-up frame or a frame still waiting (a late ACK on a
// line that numbers nothing), the two can no longer be told apart: the
// waiting frame takes it, the given-up one is forgotten, and the waiting
// frame ends ambiguous instead of completed. No frame is called completed
// with what may be another frame's reply.
#ifndef PTZHOST_SESSION_REPLY_MATCHER_H
#define PTZHOST_SESSION_REPLY_MATCHER_H

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "records/records.h"
#include "visca/reply.h"

namespace ptzhost {

// A frame whose exchange a reply ended besides the one it answers: the
// cancel whose z0 6y 04 FF cancelled a frame, or a frame IF_Clear emptied
// from its socket.
struct AlsoEnded {
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> frame;
    FrameFate fate;                  // cancelled, or completed for the cancel that did it
    std::uint8_t socket = 0;         // the socket it held, or the one cancelled
};

struct ReplyMatch {
    bool matched = false;            // false: the reply answers no frame
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;          // the answered frame's tick
    std::vector<std::uint8_t> frame; // and its bytes
    FrameFate fate;                  // what the reply made of the frame; open: it still waits
    std::int64_t lateMs = 0;         // > 0: a late reply to a frame given up, this long after it left
    // The reply could also be the late one of this given-up frame's tick.
    std::optional<std::uint64_t> doubtWith;
    std::int64_t doubtDelayMs = 0;   // and how long after that frame it came
    std::vector<AlsoEnded> also;
    bool ended() const noexcept { return ptzhost::ended(fate.fate); }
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
    std::uint64_t unanswered = 0;        // with those cut off by the end of the link
    std::uint64_t cancelled = 0;         // by the camera, a cancel or IF_Clear
    std::uint64_t cancelledByCamera = 0; // of those, by the camera with no cancel of the run's: a failure
    std::uint64_t notWaited = 0;         // abandoned because the run was stopped
    std::uint64_t ambiguous = 0;
};

class ReplyMatcher {
public:
    ReplyMatcher(std::int64_t replyTimeoutMs, std::int64_t recallTimeoutMs) noexcept
        : replyTimeoutMs_(replyTimeoutMs), recallTimeoutMs_(recallTimeoutMs) {}

    // A frame left at nowMs; returns its id: id when given, else the
    // matcher's own next number.
    std::uint64_t sent(std::uint64_t tick, std::span<const std::uint8_t> frame, bool presetRecall,
                       std::int64_t nowMs, std::uint64_t id = 0);
    // The frame that reply answers, if any. An ACK taking a socket that an
    // older frame still holds makes that frame unanswered: it is returned
    // through displaced.
    ReplyMatch take(const visca::Reply &reply, std::int64_t nowMs,
                    std::vector<Overdue> &displaced);
    // Removes and returns the frames whose time ran out by nowMs.
    std::vector<Overdue> expire(std::int64_t nowMs);
    // Removes and returns every frame still waiting, as unanswered, or
    // with notWaited as not waited for (the run was stopped).
    std::vector<Overdue> abandon(bool notWaited = false);
    // Every camera emptied its sockets (the broadcast IF_Clear, frame id
    // clearId, came back): removes and returns the frames holding one, as
    // cancelled by it.
    std::vector<AlsoEnded> clearAll(std::uint64_t clearId);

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
        cancel,  // 8x 2y FF: no ACK, a z0 6y 04 or 05 FF
        clear,   // 8x 01 00 01 FF: its completion (no ACK) empties the camera's sockets
        inquiry, // 8x 09 ...: its answer, z0 50 ... FF, comes without an ACK
    };

    struct Waiting {
        std::uint64_t id = 0;
        std::uint64_t tick = 0;
        std::vector<std::uint8_t> frame;
        Role role = Role::plain;
        bool recall = false;
        bool acked = false;
        bool doubtful = false;       // took a reply that may be a given-up frame's
        std::uint8_t socket = 0;     // from the ACK; for a cancel, the one it cancels
        std::int64_t sentAt = 0;
        std::int64_t since = 0;      // sent, or acknowledged once acked
        std::int64_t givenUpAt = 0;  // in givenUp_: when its time ran out
    };

    enum class Ending : std::uint8_t { completed, error, cancelled };

    // withCancels: a cancel counts too (for an error without a socket,
    // which refuses any frame); an ACK never goes to one, nor to an
    // inquiry or IF_Clear.
    std::deque<Waiting>::iterator oldestAwaitingAck(bool withCancels = false);
    // For a completion of socket 0: the oldest inquiry or IF_Clear, else
    // the oldest frame waiting for its ACK.
    std::deque<Waiting>::iterator oldestAwaitingAnswer();
    // A reply that the frame at `live` (or none) would take, when a
    // given-up frame could take it too.
    ReplyMatch takeLate(std::deque<Waiting>::iterator late, std::deque<Waiting>::iterator live,
                        std::int64_t nowMs, const visca::Reply &reply);
    // takeLate for the oldest given-up frame that pick accepts; nothing
    // matched when there is none.
    template <class Pick>
    ReplyMatch takeLateIf(Pick pick, std::deque<Waiting>::iterator live, std::int64_t nowMs,
                          const visca::Reply &reply);
    void forgetOldGivenUp(std::int64_t nowMs);
    std::deque<Waiting>::iterator holderOf(std::uint8_t socket);
    std::deque<Waiting>::iterator cancelOf(std::uint8_t socket);
    std::int64_t timeoutFor(const Waiting &w) const noexcept;
    static Overdue overdue(const Waiting &w, std::int64_t waitedMs);
    ReplyMatch end(std::deque<Waiting>::iterator it, Ending how, std::uint8_t errorCode = 0,
                   std::uint64_t cancelledBy = 0);
    AlsoEnded endAlso(std::deque<Waiting>::iterator it, Ending how, std::uint64_t cancelledBy = 0);
    ReplyMatch takeError(const visca::Reply &reply, std::int64_t nowMs);
    // The frames of the camera with that header byte that hold a socket,
    // ended as cancelled by clearId.
    std::vector<AlsoEnded> clearSockets(std::optional<std::uint8_t> header, std::uint64_t clearId);

    std::int64_t replyTimeoutMs_;
    std::int64_t recallTimeoutMs_;
    std::deque<Waiting> waiting_; // in the order the frames left
    std::deque<Waiting> givenUp_; // frames whose time ran out, oldest first, while a late reply may come
    std::uint64_t nextId_ = 1;
    ReplyCounts counts_;
};

} // namespace ptzhost

#endif
