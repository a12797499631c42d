// Matches one camera's replies to the frames they answer, decides what
// became of each frame (its Fate) and finds the frames that went
// unanswered. The rule is the README's ("How replies are matched").
//
// Over VISCA over IP every reply carries the sequence number of the
// message it answers, and that number alone decides: an ACK, completion or
// error goes to the frame of its number, a completion whose ACK was lost
// still completes it, and loss or reordering never moves a reply to another
// frame. A number of a frame given up names that frame (a late reply, its
// delay certain); one of a frame already ended, or of no message sent, is
// reported as such and ends nothing.
//
// A reply from camera address a answers only a frame whose header names a
// (or none: a header that names no camera address).
//
// On a serial line or raw TCP, in order. An ACK (z0 4y FF), or an error
// without a socket (z0 60 EE FF), belongs to the oldest command still
// waiting for its ACK. A completion (z0 5y FF), or an error with socket y,
// belongs to the frame that got socket y's ACK; an error with a socket that
// no frame holds goes to the oldest frame waiting for its ACK. A completion
// for socket 0 that no frame holds goes to the oldest inquiry or IF_Clear
// still waiting (they are answered without an ACK), else to the oldest
// frame waiting for its ACK.
//
// That order is evidence only while the camera is in step. A frame not
// acknowledged within the reply timeout of leaving, or acknowledged but not
// completed within the reply timeout after its ACK (a preset recall: the
// recall timeout), is given up; its camera is then out of step: the given-up
// frame may still be answered. A reply that a given-up frame still owes (an
// ACK it lacks, the completion of the socket it held, an answer it lacks)
// and that a waiting frame could also take goes to the waiting frame, which
// then ends ambiguous, never completed; a reply only given-up frames could
// take is their late reply, matched to one of them only when there is only
// one. The camera is in step again once every given-up frame had the
// replies it owed, or once nothing of that camera was waited for and
// nothing came from it for 10 reply timeouts, or once the link was opened
// again after the camera went away (startAfresh). An ACK in socket y for a
// frame in step tells that a given-up frame holding y owes nothing more.
//
// A frame the camera cancelled (z0 6y 04 FF) is cancelled, not an error; it
// names the cancel of the run that did it, or none when the camera did it on
// its own. A cancel (8x 2y FF) takes no ACK: its z0 6y 04 FF ends the frame
// holding socket y and the cancel with it, its z0 6y 05 FF (nothing in
// socket y) answers the cancel alone. IF_Clear (8x 01 00 01 FF) empties the
// camera's sockets: its completion ends the frames of that camera that hold
// one as cancelled by it, and so does clearAll() for the broadcast IF_Clear.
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

// A frame's end as the matcher decided it: its FrameEndRecord but for the
// moment and the camera, which the router adds.
struct Decision {
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> frame;
    Fate fate = Fate::completed;
    std::uint8_t errorCode = 0;
    std::uint64_t cancelledBy = 0;
    Missing missing = Missing::none;
    std::int64_t waitedMs = 0;
    WaitEnd waitEnded = WaitEnd::none;
    std::uint8_t socket = 0;          // the socket it held, or the one a cancel cancelled
    std::optional<std::uint64_t> doubtTick;
    bool byReply = false;             // the reply taken ended it
};

struct ReplyMatch {
    bool matched = false;             // false: the reply answers no frame (stray says why)
    std::uint64_t frameId = 0;
    std::uint64_t tick = 0;           // the answered frame's tick
    std::vector<std::uint8_t> frame;  // and its bytes
    ReplyRecord::Stray stray = ReplyRecord::Stray::noFrame;
    std::int64_t lateMs = 0;          // > 0: a late reply, at least this long after its frame
    std::uint64_t lateFrames = 0;     // Stray::late: the given-up frames it could answer
    std::optional<std::uint64_t> doubtTick; // it could be this given-up frame's reply too
    // The frames the reply ended: the one it answers first, when it ended
    // it, then those ended with it (a cancel, the frames IF_Clear emptied).
    std::vector<Decision> ended;
};

class ReplyMatcher {
public:
    ReplyMatcher(std::int64_t replyTimeoutMs, std::int64_t recallTimeoutMs) noexcept
        : replyTimeoutMs_(replyTimeoutMs), recallTimeoutMs_(recallTimeoutMs) {}

    // A frame left at nowMs; returns its id: id when given, else the
    // matcher's own next number. sequence: its VISCA-over-IP number.
    std::uint64_t sent(std::uint64_t tick, std::span<const std::uint8_t> frame, bool presetRecall,
                       std::int64_t nowMs, std::uint64_t id = 0, std::optional<std::uint32_t> sequence = {});
    // The frame that reply answers, if any; sequence: the number it
    // carries over VISCA over IP. An ACK taking a socket that an older
    // frame still holds makes that frame unanswered: it is returned through
    // displaced.
    ReplyMatch take(const visca::Reply &reply, std::optional<std::uint32_t> sequence, std::int64_t nowMs,
                    std::vector<Decision> &displaced);
    // Removes and returns the frames whose time ran out by nowMs.
    std::vector<Decision> expire(std::int64_t nowMs);
    // Removes and returns every frame still waiting, with that fate and
    // the reason the wait ended.
    std::vector<Decision> abandon(Fate fate, WaitEnd why, std::int64_t nowMs);
    // Every camera emptied its sockets (the broadcast IF_Clear, frame id
    // clearId, came back): removes and returns the frames holding one, as
    // cancelled by it.
    std::vector<Decision> clearAll(std::uint64_t clearId);

    bool owed() const noexcept { return !waiting_.empty(); }
    // The link was opened again after the camera went away (a new TCP
    // connection, a device opened again, the sequence numbers reset to
    // start from 1): nothing sent before can be answered on it, so the
    // frames given up and the exchanges ended before are forgotten, and
    // none of them takes a reply to a new frame or puts it in doubt.
    void startAfresh() noexcept {
        ended_.clear();
        highestSequence_ = 0;
        givenUp_.clear();
        lostTrack_ = false;
    }
    // True while the frame waits for its ACK (or for its completion too,
    // when ackOnly is false).
    bool waiting(std::uint64_t frameId, bool ackOnly) const noexcept;
    // When the next frame runs out of time, if any waits.
    std::optional<std::int64_t> nextDeadline() const noexcept;
    // True while a frame given up may still be answered (on a line).
    bool outOfStep() const noexcept { return !givenUp_.empty() || lostTrack_; }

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
        std::optional<std::uint64_t> doubtTick;
        std::uint8_t socket = 0;     // from the ACK; for a cancel, the one it cancels
        std::int64_t sentAt = 0;
        std::int64_t since = 0;      // sent, or acknowledged once acked
        std::optional<std::uint32_t> sequence;
    };

    // A frame whose exchange ended, by its sequence number (over IP).
    struct Ended {
        std::uint32_t sequence = 0;
        std::uint64_t id = 0;
        std::uint64_t tick = 0;
        std::vector<std::uint8_t> frame;
        std::int64_t sentAt = 0;
        bool givenUp = false;        // its time ran out
        bool acked = false;          // its ACK came
        bool answered = false;       // a reply that ends an exchange came for it
    };

    enum class Ending : std::uint8_t { completed, error, cancelled };

    // A reply from the address of the reply taken can answer that frame:
    // one that names another camera in its header cannot.
    bool mayAnswer(const Waiting &w) const noexcept;
    std::deque<Waiting>::iterator oldestAwaitingAck(bool withCancels = false);
    std::deque<Waiting>::iterator oldestAwaitingAnswer();
    std::deque<Waiting>::iterator holderOf(std::uint8_t socket);
    std::deque<Waiting>::iterator cancelOf(std::uint8_t socket);
    std::int64_t timeoutFor(const Waiting &w) const noexcept;
    Decision end(std::deque<Waiting>::iterator it, Ending how, std::uint8_t errorCode = 0,
                 std::uint64_t cancelledBy = 0);
    ReplyMatch matchedTo(const Waiting &w) const;
    // The line's rule for a reply the frame at `live` (or none) would take:
    // doubt when given-up frames that pick accepts could take it too, a
    // late reply when only they could.
    template <class Pick>
    ReplyMatch weigh(Pick pick, std::deque<Waiting>::iterator live, const visca::Reply &reply, std::int64_t nowMs);
    ReplyMatch takeInOrder(const visca::Reply &reply, std::int64_t nowMs, std::vector<Decision> &displaced);
    ReplyMatch takeNumbered(const visca::Reply &reply, std::uint32_t sequence, std::int64_t nowMs,
                            std::vector<Decision> &displaced);
    ReplyMatch takeError(const visca::Reply &reply, std::int64_t nowMs);
    void acknowledge(std::deque<Waiting>::iterator it, const visca::Reply &reply, std::int64_t nowMs,
                     std::vector<Decision> &displaced);
    std::vector<Decision> clearSockets(std::optional<std::uint8_t> header, std::uint64_t clearId);
    void remember(const Waiting &w, bool givenUp);
    void checkInStep(std::int64_t nowMs);

    std::int64_t replyTimeoutMs_;
    std::int64_t recallTimeoutMs_;
    std::deque<Waiting> waiting_; // in the order the frames left
    // On a line: frames given up, oldest first, while they may still be answered.
    std::deque<Waiting> givenUp_;
    bool lostTrack_ = false;      // more were given up than givenUp_ keeps
    std::int64_t lastBusyMs_ = 0; // the last moment a frame waited, left, or a reply came
    std::deque<Ended> ended_;     // over IP: the last exchanges that ended
    std::uint32_t highestSequence_ = 0;
    bool numbered_ = false;       // a frame left with a sequence number
    std::vector<Decision> pendingAlso_; // the frames an IF_Clear's completion emptied, for take()
    std::optional<std::uint8_t> from_;  // the address of the reply being taken, when it names one
    std::uint64_t nextId_ = 1;
};

} // namespace ptzhost

#endif
