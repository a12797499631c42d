// Replies matched by their sequence number (VISCA over IP): the number
// alone names the frame, a late or repeated reply of a frame already ended
// changes nothing of its fate.
#include "session/reply_matcher.h"

#include <algorithm>

#include "visca/catalogue.h"

namespace ptzhost {
namespace {

using Stray = ReplyRecord::Stray;

} // namespace

ReplyMatch ReplyMatcher::takeNumbered(const visca::Reply &reply, std::uint32_t sequence, std::int64_t nowMs,
                                      std::vector<Decision> &displaced) {
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [&](const Waiting &w) { return w.sequence == sequence; });
    if (it == waiting_.end()) {
        ReplyMatch match;
        const auto past = std::find_if(ended_.rbegin(), ended_.rend(),
                                       [&](const Ended &e) { return e.sequence == sequence; });
        const bool ending = reply.kind == visca::ReplyKind::completion || reply.kind == visca::ReplyKind::error;
        const bool ack = reply.kind == visca::ReplyKind::ack;
        // Its own ACK overtaken by its completion, or a late reply of a
        // frame given up: certainly this frame's, and it changes nothing of its fate.
        if (past != ended_.rend() && ((ack && !past->acked) || (ending && past->givenUp && !past->answered))) {
            past->acked = past->acked || ack;
            past->answered = past->answered || ending;
            match.matched = true;
            match.stray = Stray::none;
            match.frameId = past->id;
            match.tick = past->tick;
            match.frame = past->frame;
            if (past->givenUp) {
                match.lateMs = std::max<std::int64_t>(nowMs - past->sentAt, 1);
            }
            return match;
        }
        match.stray = past != ended_.rend() || (sequence != 0 && sequence <= highestSequence_) ? Stray::alreadyEnded
                                                                                              : Stray::neverSent;
        return match;
    }
    if (it->role == Role::cancel) {
        return takeInOrder(reply, nowMs, displaced); // the cancel's answer names its socket
    }
    switch (reply.kind) {
    case visca::ReplyKind::ack: {
        if (it->acked || it->role != Role::plain) {
            ReplyMatch repeated; // a second ACK, or one for a frame that takes none
            repeated.stray = Stray::alreadyEnded;
            return repeated;
        }
        ReplyMatch match = matchedTo(*it);
        acknowledge(it, reply, nowMs, displaced);
        return match;
    }
    case visca::ReplyKind::completion: {
        ReplyMatch match = matchedTo(*it);
        match.ended.push_back(end(it, Ending::completed));
        return match;
    }
    case visca::ReplyKind::error: {
        ReplyMatch match = matchedTo(*it);
        const bool cancelled = reply.errorCode == visca::commandCancelled;
        match.ended.push_back(cancelled ? end(it, Ending::cancelled) : end(it, Ending::error, reply.errorCode));
        return match;
    }
    case visca::ReplyKind::networkChange:
    case visca::ReplyKind::broadcast:
    case visca::ReplyKind::malformed: break;
    }
    return {};
}

} // namespace ptzhost
