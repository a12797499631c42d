#include "session/reply_matcher.h"

#include <algorithm>

#include "visca/catalogue.h"

namespace ptzhost {
namespace {

// Frames given up are kept for late replies this many reply timeouts, and
// at most this many of them, the oldest forgotten first.
constexpr std::int64_t givenUpTimeouts = 10;
constexpr std::size_t mostGivenUp = 8;

} // namespace

std::uint64_t ReplyMatcher::sent(std::uint64_t tick, std::span<const std::uint8_t> frame,
                                 bool presetRecall, std::int64_t nowMs, std::uint64_t id) {
    Waiting w;
    w.id = id != 0 ? id : nextId_;
    nextId_ = std::max(nextId_, w.id) + 1;
    w.tick = tick;
    w.frame.assign(frame.begin(), frame.end());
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
    waiting_.push_back(std::move(w));
    ++counts_.sent;
    return waiting_.back().id;
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::oldestAwaitingAck(bool withCancels) {
    return std::find_if(waiting_.begin(), waiting_.end(), [withCancels](const Waiting &w) {
        return !w.acked && (w.role == Role::plain || (withCancels && w.role != Role::plain));
    });
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::oldestAwaitingAnswer() {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting &w) {
        return w.role == Role::inquiry || w.role == Role::clear;
    });
    return it != waiting_.end() ? it : oldestAwaitingAck();
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::holderOf(std::uint8_t socket) {
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [socket](const Waiting &w) { return w.acked && w.socket == socket; });
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::cancelOf(std::uint8_t socket) {
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [socket](const Waiting &w) { return w.role == Role::cancel && w.socket == socket; });
}

std::int64_t ReplyMatcher::timeoutFor(const Waiting &w) const noexcept {
    return w.acked && w.recall ? recallTimeoutMs_ : replyTimeoutMs_;
}

Overdue ReplyMatcher::overdue(const Waiting &w, std::int64_t waitedMs) {
    return {w.id, w.tick, w.frame, w.acked, waitedMs};
}

ReplyMatch ReplyMatcher::end(std::deque<Waiting>::iterator it, Ending how, std::uint8_t errorCode,
                             std::uint64_t cancelledBy) {
    ReplyMatch match;
    match.matched = true;
    match.frameId = it->id;
    match.tick = it->tick;
    match.frame = std::move(it->frame);
    switch (how) {
    case Ending::completed:
        match.fate.fate = it->doubtful ? Fate::ambiguous : Fate::completed;
        ++(it->doubtful ? counts_.ambiguous : counts_.completed);
        break;
    case Ending::error:
        match.fate = {Fate::error, errorCode, 0};
        ++counts_.errors;
        break;
    case Ending::cancelled:
        match.fate = {Fate::cancelled, 0, cancelledBy};
        ++counts_.cancelled;
        if (cancelledBy == 0) {
            ++counts_.cancelledByCamera;
        }
        break;
    }
    const bool clears = it->role == Role::clear && how == Ending::completed;
    const std::uint8_t header = match.frame.empty() ? 0 : match.frame.front();
    const std::uint64_t id = it->id;
    waiting_.erase(it);
    if (clears) {
        match.also = clearSockets(header, id);
    }
    return match;
}

AlsoEnded ReplyMatcher::endAlso(std::deque<Waiting>::iterator it, Ending how, std::uint64_t cancelledBy) {
    const std::uint8_t socket = it->socket;
    ReplyMatch m = end(it, how, 0, cancelledBy);
    return {m.frameId, m.tick, std::move(m.frame), m.fate, socket};
}

std::vector<AlsoEnded> ReplyMatcher::clearSockets(std::optional<std::uint8_t> header, std::uint64_t clearId) {
    std::vector<AlsoEnded> out;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->acked && (!header || (!it->frame.empty() && it->frame.front() == *header))) {
            out.push_back({it->id, it->tick, std::move(it->frame), {Fate::cancelled, 0, clearId}, it->socket});
            ++counts_.cancelled;
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    // A frame given up holds its socket no more either.
    std::erase_if(givenUp_, [&](const Waiting &w) {
        return w.acked && (!header || (!w.frame.empty() && w.frame.front() == *header));
    });
    return out;
}

std::vector<AlsoEnded> ReplyMatcher::clearAll(std::uint64_t clearId) {
    return clearSockets(std::nullopt, clearId);
}

void ReplyMatcher::forgetOldGivenUp(std::int64_t nowMs) {
    const std::int64_t keep = givenUpTimeouts * replyTimeoutMs_;
    std::erase_if(givenUp_, [&](const Waiting &w) { return nowMs - w.givenUpAt > keep; });
}

ReplyMatch ReplyMatcher::takeLate(std::deque<Waiting>::iterator late, std::deque<Waiting>::iterator live,
                                  std::int64_t nowMs, const visca::Reply &reply) {
    if (live != waiting_.end()) {
        // Either frame's: the waiting one takes it, and can no longer be
        // said to have completed; the given-up one is forgotten, so that
        // the two stay apart from here on.
        live->doubtful = true;
        ReplyMatch doubt;
        doubt.doubtWith = late->tick;
        doubt.doubtDelayMs = nowMs - late->sentAt;
        givenUp_.erase(late);
        return doubt; // the caller goes on with the waiting frame
    }
    ReplyMatch match;
    match.matched = true;
    match.frameId = late->id;
    match.tick = late->tick;
    match.frame = late->frame;
    match.lateMs = std::max<std::int64_t>(nowMs - late->sentAt, 1);
    if (reply.kind == visca::ReplyKind::ack) {
        late->acked = true;
        late->socket = reply.socket;
        late->since = nowMs;
    } else {
        givenUp_.erase(late);
    }
    return match;
}

template <class Pick>
ReplyMatch ReplyMatcher::takeLateIf(Pick pick, std::deque<Waiting>::iterator live, std::int64_t nowMs,
                                    const visca::Reply &reply) {
    const auto late = std::find_if(givenUp_.begin(), givenUp_.end(), pick);
    return late != givenUp_.end() ? takeLate(late, live, nowMs, reply) : ReplyMatch{};
}

ReplyMatch ReplyMatcher::takeError(const visca::Reply &reply, std::int64_t nowMs) {
    const bool cancelled = reply.errorCode == visca::commandCancelled;
    if (reply.socket != 0 && (cancelled || reply.errorCode == visca::noSocket)) {
        // The answer to a cancel of socket y: with 04 the frame in y ends
        // as cancelled by it, and the cancel with it; 05 answers the cancel
        // alone. A 04 with no cancel of the run's waiting is the camera's own.
        const auto holder = cancelled ? holderOf(reply.socket) : waiting_.end();
        if (holder != waiting_.end()) {
            const auto cancel = cancelOf(reply.socket);
            const std::uint64_t by = cancel != waiting_.end() ? cancel->id : 0;
            ReplyMatch match = end(holder, Ending::cancelled, 0, by);
            if (const auto c = cancelOf(reply.socket); c != waiting_.end()) {
                match.also.push_back(endAlso(c, Ending::completed));
            }
            return match;
        }
        if (const auto cancel = cancelOf(reply.socket); cancel != waiting_.end()) {
            return cancelled ? end(cancel, Ending::completed) : end(cancel, Ending::error, reply.errorCode);
        }
    }
    auto it = reply.socket == 0 ? waiting_.end() : holderOf(reply.socket);
    if (it == waiting_.end() && reply.socket != 0) {
        const ReplyMatch late = takeLateIf(
            [&](const Waiting &w) { return w.acked && w.socket == reply.socket; }, waiting_.end(), nowMs, reply);
        if (late.matched) {
            return late;
        }
    }
    if (it == waiting_.end()) {
        it = oldestAwaitingAck(true);
        const ReplyMatch late = takeLateIf([](const Waiting &w) { return !w.acked; }, it, nowMs, reply);
        if (late.matched) {
            return late;
        }
    }
    if (it == waiting_.end()) {
        return {};
    }
    return cancelled ? end(it, Ending::cancelled) : end(it, Ending::error, reply.errorCode);
}

ReplyMatch ReplyMatcher::take(const visca::Reply &reply, std::int64_t nowMs,
                              std::vector<Overdue> &displaced) {
    forgetOldGivenUp(nowMs);
    switch (reply.kind) {
    case visca::ReplyKind::ack: {
        auto it = oldestAwaitingAck();
        const ReplyMatch doubt = takeLateIf(
            [](const Waiting &w) { return !w.acked && w.role == Role::plain; }, it, nowMs, reply);
        if (doubt.matched) {
            return doubt;
        }
        if (it == waiting_.end()) {
            return {};
        }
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
        acked->since = nowMs;
        ReplyMatch match;
        match.matched = true;
        match.frameId = acked->id;
        match.tick = acked->tick;
        match.frame = acked->frame;
        match.doubtWith = doubt.doubtWith;
        match.doubtDelayMs = doubt.doubtDelayMs;
        return match;
    }
    case visca::ReplyKind::completion: {
        auto it = holderOf(reply.socket);
        if (it != waiting_.end()) {
            return end(it, Ending::completed);
        }
        if (reply.socket != 0) {
            return takeLateIf([&](const Waiting &w) { return w.acked && w.socket == reply.socket; },
                              waiting_.end(), nowMs, reply);
        }
        // An inquiry's answer and IF_Clear's completion (z0 50 ... FF)
        // come without an ACK.
        it = oldestAwaitingAnswer();
        const ReplyMatch doubt = takeLateIf(
            [](const Waiting &w) { return w.role == Role::inquiry || w.role == Role::clear; }, it, nowMs, reply);
        if (doubt.matched) {
            return doubt;
        }
        if (it == waiting_.end()) {
            return {};
        }
        ReplyMatch match = end(it, Ending::completed);
        match.doubtWith = doubt.doubtWith;
        match.doubtDelayMs = doubt.doubtDelayMs;
        return match;
    }
    case visca::ReplyKind::error: return takeError(reply, nowMs);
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
            out.push_back(overdue(*it, timeout));
            ++counts_.unanswered;
            if (it->role != Role::cancel) { // a cancel's late answer ends nothing more
                it->givenUpAt = nowMs;
                givenUp_.push_back(std::move(*it));
                if (givenUp_.size() > mostGivenUp) {
                    givenUp_.pop_front();
                }
            }
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<Overdue> ReplyMatcher::abandon(bool notWaited) {
    std::vector<Overdue> out;
    for (const Waiting &w : waiting_) {
        out.push_back(overdue(w, timeoutFor(w)));
    }
    (notWaited ? counts_.notWaited : counts_.unanswered) += waiting_.size();
    waiting_.clear();
    return out;
}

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
    for (const Waiting &w : waiting_) {
        const std::int64_t due = w.since + timeoutFor(w);
        if (!next || due < *next) {
            next = due;
        }
    }
    return next;
}

} // namespace ptzhost
