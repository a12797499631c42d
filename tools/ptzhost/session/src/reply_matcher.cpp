/*
 * Pairs the replies of a camera with the frames sent to it. sent() appends each frame to waiting_,
 * so the queue stays in sending order and the first match is the oldest. An ACK ties the oldest
 * frame without one to a socket, and a later completion or error finds it by that socket; replies
 * without a socket go to the oldest frame not yet acknowledged. A frame leaves the queue by being
 * ended, displaced, cleared, expired or abandoned, and each way out adds to one of the counts.
 */
#include "session/reply_matcher.h"

#include <algorithm>

#include "visca/catalogue.h"

namespace ptzhost {

// Keeps its own copy of the frame and returns the id by which later matches and waiting() name it.
// A frame that does not decode is queued as well, with the default role.
std::uint64_t ReplyMatcher::sent(std::uint64_t tick, std::span<const std::uint8_t> frame,
                                 bool presetRecall, std::int64_t nowMs) {
    Waiting w;
    w.id = nextId_++;
    w.tick = tick;
    w.frame.assign(frame.begin(), frame.end());
    if (const visca::Decoded d = visca::decode(frame); d.fault == visca::FrameFault::none) {
        const visca::ReplyShape shape = visca::replyShape(*d.row);
        if (shape == visca::ReplyShape::cancelReply) {
            w.role = Role::cancel;
            // The socket the cancel aims at, not one it holds: holderOf() skips it as long as
            // acked is false, and cancelOf() looks for it.
            w.socket = static_cast<std::uint8_t>(d.fields.get('z'));
        } else if (shape == visca::ReplyShape::completionOnly) {
            w.role = Role::clear;
        }
    }
    w.recall = presetRecall;
    w.since = nowMs;
    waiting_.push_back(std::move(w));
    ++counts_.sent;
    return waiting_.back().id;
}

// Cancels are left out when an ACK or a plain completion is matched, because they are answered by
// an error reply; only takeError() lets them in.
std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::oldestAwaitingAck(bool withCancels) {
    return std::find_if(waiting_.begin(), waiting_.end(), [withCancels](const Waiting &w) {
        return !w.acked && (withCancels || w.role != Role::cancel);
    });
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::holderOf(std::uint8_t socket) {
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [socket](const Waiting &w) { return w.acked && w.socket == socket; });
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::cancelOf(std::uint8_t socket) {
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [socket](const Waiting &w) { return w.role == Role::cancel && w.socket == socket; });
}

// The longer wait of a preset recall starts with its ACK; until then the ordinary reply timeout
// holds.
std::int64_t ReplyMatcher::timeoutFor(const Waiting &w) const noexcept {
    return w.acked && w.recall ? recallTimeoutMs_ : replyTimeoutMs_;
}

Overdue ReplyMatcher::overdue(const Waiting &w, std::int64_t waitedMs) {
    return {w.id, w.tick, w.frame, w.acked, waitedMs};
}

ReplyMatch ReplyMatcher::end(std::deque<Waiting>::iterator it, Ending how) {
    ReplyMatch match{true, it->id, it->tick, std::move(it->frame), true, how == Ending::cancelled, {}};
    ++(how == Ending::error ? counts_.errors : how == Ending::cancelled ? counts_.cancelled : counts_.completed);
    const bool clears = it->role == Role::clear && how == Ending::completed;
    // The header is read from match, since the frame has been moved out of the queue entry, and
    // the entry is erased before the sockets are cleared.
    const std::uint8_t header = match.frame.empty() ? 0 : match.frame.front();
    waiting_.erase(it);
    if (clears) {
        match.also = clearSockets(header);
    }
    return match;
}

AlsoEnded ReplyMatcher::endAlso(std::deque<Waiting>::iterator it, Ending how) {
    // Read first: end() erases the entry that the iterator points to.
    const std::uint8_t socket = it->socket;
    ReplyMatch m = end(it, how);
    return {m.frameId, m.tick, std::move(m.frame), m.cancelled, socket};
}

// Ends as cancelled the acknowledged frames whose first byte is header, or those of any header
// when none is given. Frames still without an ACK hold no socket and stay in the queue.
std::vector<AlsoEnded> ReplyMatcher::clearSockets(std::optional<std::uint8_t> header) {
    std::vector<AlsoEnded> out;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->acked && (!header || (!it->frame.empty() && it->frame.front() == *header))) {
            out.push_back({it->id, it->tick, std::move(it->frame), true, it->socket});
            ++counts_.cancelled;
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<AlsoEnded> ReplyMatcher::clearAll() {
    return clearSockets(std::nullopt);
}

ReplyMatch ReplyMatcher::takeError(const visca::Reply &reply) {
    const bool cancelled = reply.errorCode == visca::commandCancelled;
    if (reply.socket != 0 && (cancelled || reply.errorCode == visca::noSocket)) {
        // The answer to a cancel of socket y: with 04 the frame in y ends
        // as cancelled, and the cancel with it; 05 answers the cancel alone.
        const auto holder = cancelled ? holderOf(reply.socket) : waiting_.end();
        if (holder != waiting_.end()) {
            // With 04 for socket 2, the command in socket 2 is the match and the cancel of socket
            // 2 goes into also, counted as completed. The cancel is looked up after end(), whose
            // erase invalidates iterators.
            ReplyMatch match = end(holder, Ending::cancelled);
            if (const auto cancel = cancelOf(reply.socket); cancel != waiting_.end()) {
                match.also.push_back(endAlso(cancel, Ending::completed));
            }
            return match;
        }
        if (const auto cancel = cancelOf(reply.socket); cancel != waiting_.end()) {
            // With no holder left, 04 still means the cancel was carried out; 05 means there was
            // nothing in the socket, so the cancel ends as an error.
            return end(cancel, cancelled ? Ending::completed : Ending::error);
        }
    }
    auto it = reply.socket == 0 ? waiting_.end() : holderOf(reply.socket);
    if (it == waiting_.end()) {
        // A refused command or inquiry may never have been given a socket, so the error goes to
        // the oldest frame without an ACK, cancels included.
        it = oldestAwaitingAck(true);
    }
    return it == waiting_.end() ? ReplyMatch{} : end(it, cancelled ? Ending::cancelled : Ending::error);
}

ReplyMatch ReplyMatcher::take(const visca::Reply &reply, std::int64_t nowMs,
                              std::vector<Overdue> &displaced) {
    switch (reply.kind) {
    case visca::ReplyKind::ack: {
        const auto it = oldestAwaitingAck();
        if (it == waiting_.end()) {
            return {};
        }
        // The id is kept because erasing the older holder invalidates iterators into the deque;
        // the frame is then found again by it.
        const std::uint64_t id = it->id;
        // A socket is free again only after its completion or error; an
        // older holder lost its completion.
        const auto holder = holderOf(reply.socket);
        if (holder != waiting_.end()) {
            displaced.push_back(overdue(*holder, nowMs - holder->since));
            ++counts_.unanswered;
            waiting_.erase(holder);
        }
        const auto acked = std::find_if(waiting_.begin(), waiting_.end(),
                                        [id](const Waiting &w) { return w.id == id; });
        acked->acked = true;
        acked->socket = reply.socket;
        // The wait starts anew at the ACK, so the completion gets a full timeout of its own. The
        // frame is copied into the match, not moved, because it stays in the queue.
        acked->since = nowMs;
        return {true, acked->id, acked->tick, acked->frame, false, false, {}};
    }
    case visca::ReplyKind::completion: {
        // An inquiry's answer and IF_Clear's completion (z0 50 ... FF)
        // come without an ACK, for the oldest frame still waiting for one.
        auto it = holderOf(reply.socket);
        // A completion that names a socket nobody holds matches nothing; giving it to the oldest
        // frame would end the wrong one.
        if (it == waiting_.end() && reply.socket == 0) {
            it = oldestAwaitingAck();
        }
        return it == waiting_.end() ? ReplyMatch{} : end(it, Ending::completed);
    }
    case visca::ReplyKind::error: return takeError(reply);
    case visca::ReplyKind::networkChange:
    case visca::ReplyKind::broadcast:
    case visca::ReplyKind::malformed: break;
    }
    return {};
}

std::vector<Overdue> ReplyMatcher::expire(std::int64_t nowMs) {
    std::vector<Overdue> out;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        const std::int64_t timeout = timeoutFor(*it);
        if (nowMs - it->since >= timeout) {
            // Reports the timeout, not the time passed: a frame due after 500 ms but looked at
            // after 730 ms is reported with 500.
            out.push_back(overdue(*it, timeout));
            ++counts_.unanswered;
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<Overdue> ReplyMatcher::abandon() {
    std::vector<Overdue> out;
    for (const Waiting &w : waiting_) {
        out.push_back(overdue(w, timeoutFor(w)));
    }
    counts_.unanswered += waiting_.size();
    waiting_.clear();
    return out;
}

// With ackOnly a frame counts as waiting only until its ACK; otherwise until it leaves the queue.
bool ReplyMatcher::waiting(std::uint64_t frameId, bool ackOnly) const noexcept {
    for (const Waiting &w : waiting_) {
        if (w.id == frameId) {
            return !ackOnly || !w.acked;
        }
    }
    return false;
}

std::optional<std::int64_t> ReplyMatcher::nextDeadline() const noexcept {
    std::optional<std::int64_t> next;
    // All entries are looked at: ACKs restart the wait and recalls wait differently, so the oldest
    // frame need not be due first.
    for (const Waiting &w : waiting_) {
        const std::int64_t due = w.since + timeoutFor(w);
        if (!next || due < *next) {
            next = due;
        }
    }
    return next;
}

} // namespace ptzhost
