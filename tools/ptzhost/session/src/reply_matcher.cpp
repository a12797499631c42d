#include "session/reply_matcher.h"

#include <algorithm>

namespace ptzhost {

std::uint64_t ReplyMatcher::sent(std::uint64_t tick, std::span<const std::uint8_t> frame,
                                 bool presetRecall, std::int64_t nowMs) {
    Waiting w;
    w.id = nextId_++;
    w.tick = tick;
    w.frame.assign(frame.begin(), frame.end());
    w.recall = presetRecall;
    w.since = nowMs;
    waiting_.push_back(std::move(w));
    ++counts_.sent;
    return waiting_.back().id;
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::oldestAwaitingAck() {
    return std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting &w) { return !w.acked; });
}

std::deque<ReplyMatcher::Waiting>::iterator ReplyMatcher::holderOf(std::uint8_t socket) {
    return std::find_if(waiting_.begin(), waiting_.end(),
                        [socket](const Waiting &w) { return w.acked && w.socket == socket; });
}

std::int64_t ReplyMatcher::timeoutFor(const Waiting &w) const noexcept {
    return w.acked && w.recall ? recallTimeoutMs_ : replyTimeoutMs_;
}

Overdue ReplyMatcher::overdue(const Waiting &w, std::int64_t waitedMs) {
    return {w.id, w.tick, w.frame, w.acked, waitedMs};
}

ReplyMatch ReplyMatcher::end(std::deque<Waiting>::iterator it, bool error) {
    ReplyMatch match{true, it->id, it->tick, std::move(it->frame), true};
    ++(error ? counts_.errors : counts_.completed);
    waiting_.erase(it);
    return match;
}

ReplyMatch ReplyMatcher::take(const visca::Reply &reply, std::int64_t nowMs,
                              std::vector<Overdue> &displaced) {
    switch (reply.kind) {
    case visca::ReplyKind::ack: {
        const auto it = oldestAwaitingAck();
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
        return {true, acked->id, acked->tick, acked->frame, false};
    }
    case visca::ReplyKind::completion: {
        // An inquiry's answer and IF_Clear's completion (z0 50 ... FF)
        // come without an ACK, for the oldest frame still waiting for one.
        auto it = holderOf(reply.socket);
        if (it == waiting_.end() && reply.socket == 0) {
            it = oldestAwaitingAck();
        }
        return it == waiting_.end() ? ReplyMatch{} : end(it, false);
    }
    case visca::ReplyKind::error: {
        auto it = reply.socket == 0 ? waiting_.end() : holderOf(reply.socket);
        if (it == waiting_.end()) {
            it = oldestAwaitingAck();
        }
        return it == waiting_.end() ? ReplyMatch{} : end(it, true);
    }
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
