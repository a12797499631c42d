// Replies matched by their order on the line (serial, raw TCP): the ACK
// to the oldest frame waiting for one, a completion or error to the holder
// of its socket, and the weighing of frames given up that may still be owed
// the reply. The bookkeeping shared with numbered replies is in
// reply_matcher.cpp.
#include "session/reply_matcher.h"

#include <algorithm>

#include "visca/catalogue.h"

namespace ptzhost {
namespace {

using Stray = ReplyRecord::Stray;

} // namespace

template <class Pick>
ReplyMatch ReplyMatcher::weigh(Pick pick, std::deque<Waiting>::iterator live, const visca::Reply &reply,
                               std::int64_t nowMs) {
    std::vector<std::deque<Waiting>::iterator> could;
    for (auto g = givenUp_.begin(); g != givenUp_.end(); ++g) {
        if (mayAnswer(*g) && pick(*g)) {
            could.push_back(g);
        }
    }
    if (live != waiting_.end()) {
        if (!could.empty() || lostTrack_) {
            // Either frame's: the waiting one takes it and can no longer be
            // said to have completed; the given-up ones still owe it.
            live->doubtful = true;
            if (!could.empty()) {
                live->doubtTick = could.front()->tick;
            }
        }
        ReplyMatch m;
        m.matched = true; // the caller goes on with the waiting frame
        m.doubtTick = live->doubtTick;
        return m;
    }
    ReplyMatch match;
    if (could.empty()) {
        return match; // answers no frame
    }
    // At least as long after whichever frame it answers as after the youngest.
    const std::int64_t since = nowMs - could.back()->sentAt;
    if (could.size() > 1 || lostTrack_) {
        match.stray = Stray::late;
        match.lateFrames = could.size();
        match.lateMs = std::max<std::int64_t>(since, 1);
        return match;
    }
    const auto late = could.front();
    match = matchedTo(*late);
    match.lateMs = std::max<std::int64_t>(since, 1);
    if (reply.kind == visca::ReplyKind::ack) {
        late->acked = true;
        late->socket = reply.socket;
    } else {
        givenUp_.erase(late); // it owes nothing more
    }
    return match;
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
            ReplyMatch match = matchedTo(*holder);
            match.ended.push_back(end(holder, Ending::cancelled, 0, by));
            if (const auto c = cancelOf(reply.socket); c != waiting_.end()) {
                match.ended.push_back(end(c, Ending::completed));
            }
            return match;
        }
        if (const auto cancel = cancelOf(reply.socket); cancel != waiting_.end()) {
            ReplyMatch match = matchedTo(*cancel);
            match.ended.push_back(cancelled ? end(cancel, Ending::completed)
                                            : end(cancel, Ending::error, reply.errorCode));
            return match;
        }
    }
    auto it = reply.socket == 0 ? waiting_.end() : holderOf(reply.socket);
    if (it == waiting_.end() && reply.socket != 0) {
        ReplyMatch late = weigh([&](const Waiting &w) { return w.acked && w.socket == reply.socket; },
                                waiting_.end(), reply, nowMs);
        if (late.matched || late.stray == Stray::late) {
            return late;
        }
    }
    if (it == waiting_.end()) {
        it = oldestAwaitingAck(true);
        ReplyMatch weighed = weigh([](const Waiting &w) { return !w.acked; }, it, reply, nowMs);
        if (it == waiting_.end()) {
            return weighed;
        }
    }
    ReplyMatch match = matchedTo(*it);
    match.doubtTick = it->doubtTick;
    match.ended.push_back(cancelled ? end(it, Ending::cancelled) : end(it, Ending::error, reply.errorCode));
    return match;
}

ReplyMatch ReplyMatcher::takeInOrder(const visca::Reply &reply, std::int64_t nowMs,
                                     std::vector<Decision> &displaced) {
    switch (reply.kind) {
    case visca::ReplyKind::ack: {
        const auto it = oldestAwaitingAck();
        ReplyMatch weighed = weigh([](const Waiting &w) { return !w.acked && w.role == Role::plain; }, it, reply,
                                   nowMs);
        if (it == waiting_.end()) {
            return weighed;
        }
        ReplyMatch match = matchedTo(*it);
        match.doubtTick = it->doubtTick;
        acknowledge(it, reply, nowMs, displaced);
        return match;
    }
    case visca::ReplyKind::completion: {
        if (reply.socket != 0) {
            const auto it = holderOf(reply.socket);
            if (it != waiting_.end()) {
                ReplyMatch match = matchedTo(*it);
                match.doubtTick = it->doubtTick;
                match.ended.push_back(end(it, Ending::completed));
                return match;
            }
            // The socket's holder given up; or one whose ACK another frame took.
            const bool anyHolder = std::any_of(givenUp_.begin(), givenUp_.end(), [&](const Waiting &w) {
                return mayAnswer(w) && w.acked && w.socket == reply.socket;
            });
            return weigh(
                [&](const Waiting &w) {
                    return anyHolder ? w.acked && w.socket == reply.socket : !w.acked && w.role == Role::plain;
                },
                waiting_.end(), reply, nowMs);
        }
        // An inquiry's answer and IF_Clear's completion (z0 50 ... FF)
        // come without an ACK.
        const auto it = oldestAwaitingAnswer();
        ReplyMatch weighed = weigh(
            [](const Waiting &w) { return w.role == Role::inquiry || w.role == Role::clear; }, it, reply, nowMs);
        if (it == waiting_.end()) {
            return weighed;
        }
        ReplyMatch match = matchedTo(*it);
        match.doubtTick = it->doubtTick;
        match.ended.push_back(end(it, Ending::completed));
        return match;
    }
    case visca::ReplyKind::error: return takeError(reply, nowMs);
    case visca::ReplyKind::networkChange:
    case visca::ReplyKind::broadcast:
    case visca::ReplyKind::malformed: break;
    }
    return {};
}

} // namespace ptzhost
