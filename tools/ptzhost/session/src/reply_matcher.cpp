// One camera's frames waiting for their replies: what is sent, how a frame
// ends and is remembered, the sockets IF_Clear frees, the timeouts and the
// way a reply is taken. Matching by order is in reply_matcher_order.cpp, by
// sequence number in reply_matcher_ip.cpp.
#include "session/reply_matcher.h"

#include <algorithm>

#include "visca/catalogue.h"

namespace ptzhost {
namespace {

// A camera out of step is in step again after this many reply timeouts with
// nothing waited for and nothing coming; frames given up are kept at most
// this many (past it the camera counts as out of step until that quiet).
constexpr std::int64_t quietTimeouts = 10;
constexpr std::size_t mostGivenUp = 64;
// Ended exchanges remembered by sequence number, over IP.
constexpr std::size_t mostEnded = 256;

using Stray = ReplyRecord::Stray;

} // namespace

// Appends at the back, so waiting_ stays in sending order and the first match of any search in it
// is the oldest frame. The id returned is the one every later Decision about this frame carries.
std::uint64_t ReplyMatcher::sent(std::uint64_t tick, std::span<const std::uint8_t> frame, bool presetRecall,
                                 std::int64_t nowMs, std::uint64_t id, std::optional<std::uint32_t> sequence) {
    checkInStep(nowMs);
    Waiting w;
    w.id = id != 0 ? id : nextId_;
    // Keeps own ids clear of those the caller gives: with nextId_ at 5, a given id 9 moves it to
    // 10, and a frame without one takes 5 and moves it to 6.
    nextId_ = std::max(nextId_, w.id) + 1;
    w.tick = tick;
    w.frame.assign(frame.begin(), frame.end());
    // The role decides which replies can end the frame. One that does not decode, or has another
    // reply shape, keeps the role a Waiting starts with.
    if (const visca::Decoded d = visca::decode(frame); d.fault == visca::FrameFault::none) {
        const visca::ReplyShape shape = visca::replyShape(*d.row);
        if (shape == visca::ReplyShape::cancelReply) {
            w.role = Role::cancel;
            w.socket = static_cast<std::uint8_t>(d.fields.get('z'));
        } else if (shape == visca::ReplyShape::completionOnly) {
            w.role = Role::clear;
        } else if (shape == visca::ReplyShape::answer) {
            w.role = Role::inquiry;
        }
    }
    w.recall = presetRecall;
    w.sentAt = nowMs;
    w.since = nowMs;
    w.sequence = sequence;
    if (sequence) {
        // From here on take() matches replies that carry a number by that number; the highest one
        // sent lets takeNumbered() tell an old number, already dropped from ended_, from one never
        // sent.
        numbered_ = true;
        highestSequence_ = std::max(highestSequence_, *sequence);
    }
    lastBusyMs_ = nowMs;
    waiting_.push_back(std::move(w));
    return waiting_.back().id;
}

// Quiet is counted from lastBusyMs_, which a frame sent, a reply taken or a timeout moves on. With
// a reply timeout of 1000 ms it takes 10000 ms. sent() and take() must call this before they set
// lastBusyMs_ themselves, or the quiet would always measure zero.
void ReplyMatcher::checkInStep(std::int64_t nowMs) {
    if (waiting_.empty() && outOfStep() && nowMs - lastBusyMs_ >= quietTimeouts * replyTimeoutMs_) {
        givenUp_.clear();
        lostTrack_ = false;
    }
}

bool ReplyMatcher::mayAnswer(const Waiting &w) const noexcept {
    const std::uint8_t header = w.frame.empty() ? 0 : w.frame.front();
    if (!from_ || header < 0x81 || header > 0x87) {
        return true; // a header that names no camera: the reply's address cannot tell
    }
    // Header 0x82 was sent to camera 2, so only a reply from address 2 can belong to it.
    return (header & 0x0Fu) == *from_;
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::oldestAwaitingAck(bool withCancels) {
    return std::find_if(waiting_.begin(), waiting_.end(), [this, withCancels](const Waiting &w) {
        // With withCancels set, every role qualifies, inquiries and clears included: an error
        // without a socket may answer any of them.
        return mayAnswer(w) && !w.acked && (w.role == Role::plain || (withCancels && w.role != Role::plain));
    });
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::oldestAwaitingAnswer() {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [this](const Waiting &w) {
        return mayAnswer(w) && (w.role == Role::inquiry || w.role == Role::clear);
    });
    // With no inquiry or clear waiting, the answer falls to the oldest frame still without its
    // ACK.
    return it != waiting_.end() ? it : oldestAwaitingAck();
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::holderOf(std::uint8_t socket) {
    // The acked test matters: a cancel also carries a socket number from sent(), but that is the
    // socket it wants freed, not one it holds.
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [this, socket](const Waiting &w) { return mayAnswer(w) && w.acked && w.socket == socket; });
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::cancelOf(std::uint8_t socket) {
    return std::find_if(waiting_.begin(), waiting_.end(), [this, socket](const Waiting &w) {
        return mayAnswer(w) && w.role == Role::cancel && w.socket == socket;
    });
}

std::int64_t ReplyMatcher::timeoutFor(const Waiting &w) const noexcept {
    // A preset recall gets its own limit only once acknowledged; its ACK is due within the
    // ordinary reply timeout.
    return w.acked && w.recall ? recallTimeoutMs_ : replyTimeoutMs_;
}

void ReplyMatcher::remember(const Waiting &w, bool givenUp) {
    if (!w.sequence) {
        return;
    }
    // The last value is the answered flag. It stays false for a frame given up, so that
    // takeNumbered() accepts one late completion or error for it and calls a further one already
    // ended.
    ended_.push_back({*w.sequence, w.id, w.tick, w.frame, w.sentAt, givenUp, w.acked, !givenUp});
    if (ended_.size() > mostEnded) {
        ended_.pop_front();
    }
}

ReplyMatch ReplyMatcher::matchedTo(const Waiting &w) const {
    ReplyMatch match;
    match.matched = true;
    match.stray = Stray::none;
    match.frameId = w.id;
    match.tick = w.tick;
    match.frame = w.frame;
    return match;
}

// Turns a waiting frame into its Decision and erases it, so the iterator is dead afterwards;
// callers copy what they need with matchedTo() first.
Decision ReplyMatcher::end(std::deque<Waiting>::iterator it, Ending how, std::uint8_t errorCode,
                           std::uint64_t cancelledBy) {
    Decision d;
    d.frameId = it->id;
    d.tick = it->tick;
    d.frame = it->frame;
    d.socket = it->socket;
    d.byReply = true;
    switch (how) {
    case Ending::completed: d.fate = Fate::completed; break;
    case Ending::error:
        d.fate = Fate::error;
        d.errorCode = errorCode;
        break;
    case Ending::cancelled:
        d.fate = Fate::cancelled;
        d.cancelledBy = cancelledBy;
        break;
    }
    // A doubtful frame's completion or error may belong to an earlier frame given up, so neither
    // is claimed as its fate. A cancellation is kept as it is.
    if (it->doubtful && how != Ending::cancelled) {
        d.fate = Fate::ambiguous;
        d.doubtTick = it->doubtTick;
        // What it took may have been a given-up frame's: its own replies may still come.
        Waiting owing = *it;
        // Without the ACK mark, weigh() can offer this frame a later ACK, and it no longer counts
        // as holding the socket.
        owing.acked = false;
        givenUp_.push_back(std::move(owing));
        if (givenUp_.size() > mostGivenUp) {
            givenUp_.pop_front();
            lostTrack_ = true;
        }
    }
    remember(*it, false);
    const bool clears = it->role == Role::clear && how == Ending::completed;
    // Header and id are copied out because the erase below destroys the frame they are read from.
    const std::uint8_t header = it->frame.empty() ? 0 : it->frame.front();
    const std::uint64_t id = it->id;
    waiting_.erase(it);
    if (clears) {
        pendingAlso_ = clearSockets(header, id); // the frames it emptied end with it, after it
    }
    return d;
}

// Ends only acknowledged frames, as only they hold a socket; those still waiting for an ACK stay.
// A header limits this to frames sent with the same first byte, and no header means every camera.
std::vector<Decision> ReplyMatcher::clearSockets(std::optional<std::uint8_t> header, std::uint64_t clearId) {
    std::vector<Decision> out;
    const auto ofCamera = [&](const Waiting &w) {
        return w.acked && (!header || (!w.frame.empty() && w.frame.front() == *header));
    };
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (ofCamera(*it)) {
            Decision d;
            d.frameId = it->id;
            d.tick = it->tick;
            d.frame = it->frame;
            d.fate = Fate::cancelled;
            d.cancelledBy = clearId;
            d.socket = it->socket;
            d.byReply = true;
            remember(*it, false);
            out.push_back(std::move(d));
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    // A frame given up holds its socket no more either.
    std::erase_if(givenUp_, ofCamera);
    return out;
}

std::vector<Decision> ReplyMatcher::clearAll(std::uint64_t clearId) {
    return clearSockets(std::nullopt, clearId);
}

void ReplyMatcher::acknowledge(std::deque<Waiting>::iterator it, const visca::Reply &reply, std::int64_t nowMs,
                               std::vector<Decision> &displaced) {
    // Erasing a holder from the deque invalidates the iterator passed in, so the frame is found
    // again by its id after the loop. Example: frame 7 holds socket 1 and the ACK for frame 9
    // names socket 1; frame 7 ends unanswered, its completion missing, and frame 9 takes the
    // socket.
    const std::uint64_t id = it->id;
    // A socket is free again only after its completion or error: an older
    // holder lost its completion, the camera reused its socket.
    for (auto holder = waiting_.begin(); holder != waiting_.end();) {
        if (holder->id != id && mayAnswer(*holder) && holder->acked && holder->socket == reply.socket) {
            Decision d;
            d.frameId = holder->id;
            d.tick = holder->tick;
            d.frame = holder->frame;
            d.fate = Fate::unanswered;
            d.missing = Missing::completion;
            d.waitedMs = nowMs - holder->since;
            d.waitEnded = WaitEnd::socketReused;
            d.socket = holder->socket;
            remember(*holder, false);
            displaced.push_back(std::move(d));
            holder = waiting_.erase(holder);
        } else {
            ++holder;
        }
    }
    const auto acked = std::find_if(waiting_.begin(), waiting_.end(), [id](const Waiting &w) { return w.id == id; });
    // For a doubtful frame the ACK may really be a given-up frame's, so it proves nothing about
    // the socket and the given-up frames stay.
    if (!acked->doubtful) {
        // The camera is in step for that socket: a given-up frame that held it owes nothing more.
        std::erase_if(givenUp_, [&](const Waiting &g) { return mayAnswer(g) && g.acked && g.socket == reply.socket; });
    }
    acked->acked = true;
    acked->socket = reply.socket;
    // The wait for the completion starts anew at the ACK: sent at 0 and acknowledged at 300, with
    // a timeout of 1000, the frame is due at 1300.
    acked->since = nowMs;
}

ReplyMatch ReplyMatcher::take(const visca::Reply &reply, std::optional<std::uint32_t> sequence, std::int64_t nowMs,
                              std::vector<Decision> &displaced) {
    checkInStep(nowMs);
    lastBusyMs_ = nowMs;
    // Must be set before matching, since mayAnswer() reads it in every search. An address outside
    // 1 to 7 leaves it empty, and then no frame is ruled out by address.
    from_ = reply.address >= 1 && reply.address <= 7 ? std::optional<std::uint8_t>(reply.address) : std::nullopt;
    ReplyMatch match = sequence && numbered_ ? takeNumbered(reply, *sequence, nowMs, displaced)
                                             : takeInOrder(reply, nowMs, displaced);
    // Frames emptied by a completed clear are added last, so the clear's own end comes first in
    // the list. Emptying pendingAlso_ keeps them from being reported again with the next reply.
    for (Decision &d : pendingAlso_) {
        match.ended.push_back(std::move(d));
    }
    pendingAlso_.clear();
    return match;
}

std::vector<Decision> ReplyMatcher::expire(std::int64_t nowMs) {
    std::vector<Decision> out;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        const std::int64_t timeout = timeoutFor(*it);
        // A frame is due at exactly its timeout, which agrees with nextDeadline(): a caller that
        // wakes at that moment finds it expired.
        if (nowMs - it->since >= timeout) {
            Decision d;
            d.frameId = it->id;
            d.tick = it->tick;
            d.frame = it->frame;
            d.fate = Fate::unanswered;
            d.missing = it->acked ? Missing::completion : Missing::ack;
            // Reports the limit that ran out, not the time measured, which may be longer when the
            // call comes late.
            d.waitedMs = timeout;
            d.waitEnded = it->acked && it->recall ? WaitEnd::recallLimit : WaitEnd::timeout;
            d.socket = it->socket;
            out.push_back(std::move(d));
            lastBusyMs_ = nowMs;
            remember(*it, true);
            // Numbered frames are left out because ended_ already knows them by number. The others
            // are kept so that weigh() can recognise a late reply; dropping the oldest of them
            // loses that knowledge, which lostTrack_ records.
            if (!it->sequence && it->role != Role::cancel) { // a cancel's late answer ends nothing more
                givenUp_.push_back(std::move(*it));
                if (givenUp_.size() > mostGivenUp) {
                    givenUp_.pop_front();
                    lostTrack_ = true;
                }
            }
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// Ends every waiting frame at once with the fate and reason the caller gives. Nothing is added to
// givenUp_ or ended_, and what they already hold stays.
std::vector<Decision> ReplyMatcher::abandon(Fate fate, WaitEnd why, std::int64_t nowMs) {
    std::vector<Decision> out;
    for (const Waiting &w : waiting_) {
        Decision d;
        d.frameId = w.id;
        d.tick = w.tick;
        d.frame = w.frame;
        d.fate = fate;
        d.missing = w.acked ? Missing::completion : Missing::ack;
        d.waitedMs = nowMs - w.since;
        d.waitEnded = why;
        d.socket = w.socket;
        d.doubtTick = w.doubtTick;
        out.push_back(std::move(d));
    }
    waiting_.clear();
    return out;
}

bool ReplyMatcher::waiting(std::uint64_t frameId, bool ackOnly) const noexcept {
    for (const Waiting &w : waiting_) {
        if (w.id == frameId) {
            // With ackOnly, a frame that has its ACK counts as no longer waiting, though its
            // completion is still to come.
            return !ackOnly || !w.acked;
        }
    }
    return false;
}

std::optional<std::int64_t> ReplyMatcher::nextDeadline() const noexcept {
    std::optional<std::int64_t> next;
    // The oldest frame need not be due first, since an ACK restarts the wait and recalls have
    // their own limit, so all are compared. Empty when nothing waits.
    for (const Waiting &w : waiting_) {
        const std::int64_t due = w.since + timeoutFor(w);
        if (!next || due < *next) {
            next = due;
        }
    }
    return next;
}

} // namespace ptzhost
