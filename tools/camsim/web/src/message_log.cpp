/*
 * Keeps a bounded list of messages and moves each through the states of its exchange as replies
 * come in. A message one of the cameras took starts at firstReply; an ACK moves it on to end, and
 * another answer closes it. A message must be logged before its replies, since reply() searches
 * only the entries still held and counts what finds none.
 */
#include "camsim_web/message_log.h"

#include "visca/hex.h"
#include "visca/reply.h"

namespace camsim::webpage {

using Waiting = LoggedMessage::Waiting;

void MessageLog::message(std::uint64_t timeMs, std::span<const std::uint8_t> bytes, const visca::Decoded &decoded,
                         bool answered, std::uint64_t tag, const std::string &controller, std::string meaning) {
    LoggedMessage m;
    m.timeMs = timeMs;
    m.controller = controller;
    m.camera = decoded.address;
    m.bytes = visca::hexBytes(bytes);
    m.meaning = meaning.empty() ? visca::describe(decoded) : std::move(meaning);
    m.answered = answered;
    // A message no camera took waits for nothing from the start, so the search never gives it a
    // reply.
    m.waiting = answered ? Waiting::firstReply : Waiting::nothing;
    m.tag = tag;
    // 8x 2z FF: the cancel's answer names socket z.
    m.cancel = bytes.size() == 3 && (bytes[1] & 0xF0) == 0x20;
    // For 81 21 FF the high half of the second byte is 2 and the length is 3, so it is a cancel,
    // and the low half gives socket 1.
    m.socket = m.cancel ? static_cast<std::uint8_t>(bytes[1] & 0x0F) : 0;
    messages_.push_back(std::move(m));
    if (messages_.size() > kept) {
        messages_.pop_front();
    }
}

// Entries are stored in order of arrival, so the first match is the oldest. The socket counts only
// with Waiting::end, because before its ACK a command has none. The pointer leads into messages_
// and holds until that entry is dropped.
LoggedMessage *MessageLog::oldestWaiting(std::uint64_t tag, std::uint8_t camera, Waiting what,
                                         std::uint8_t socket) {
    for (LoggedMessage &m : messages_) {
        if (m.tag == tag && m.camera == camera && m.waiting == what &&
            (what != Waiting::end || m.socket == socket)) {
            return &m;
        }
    }
    return nullptr;
}

void MessageLog::reply(std::uint64_t timeMs, const TimedReply &r) {
    if (r.unasked) {
        return;
    }
    const visca::Reply d = visca::decodeReply(r.message.view());
    const LoggedReply logged{timeMs, visca::hexBytes(r.message.view()), visca::describeReply(d)};
    // A cancel's answer (z0 6z 04 or 05) goes to the cancel; 04 also ends
    // the job it cancelled.
    if (d.kind == visca::ReplyKind::error && (d.errorCode == 0x04 || d.errorCode == 0x05)) {
        // Must come before the general socket rule below, which would give the answer to the job
        // alone and leave the cancel waiting.
        LoggedMessage *cancel = oldestWaiting(r.tag, r.from, Waiting::firstReply);
        if (cancel != nullptr && cancel->cancel && cancel->socket == d.socket) {
            cancel->replies.push_back(logged);
            cancel->waiting = Waiting::nothing;
            if (LoggedMessage *job = oldestWaiting(r.tag, r.from, Waiting::end, d.socket)) {
                job->replies.push_back(logged);
                job->waiting = Waiting::nothing;
            }
            return;
        }
    }
    // A completion or an error on a socket ends the command its ACK named.
    if (visca::endsExchange(d) && d.socket != 0) {
        if (LoggedMessage *m = oldestWaiting(r.tag, r.from, Waiting::end, d.socket)) {
            m->replies.push_back(logged);
            m->waiting = Waiting::nothing;
            return;
        }
    }
    // Reached by an ACK, by a reply that names socket 0, and by one whose socket no kept message
    // waits on.
    LoggedMessage *m = oldestWaiting(r.tag, r.from, Waiting::firstReply);
    if (m == nullptr) {
        ++unmatched_;
        return;
    }
    m->replies.push_back(logged);
    if (d.kind == visca::ReplyKind::ack) {
        m->waiting = Waiting::end;
        // Kept for the later search: after an ACK on socket 2, the completion on socket 2 finds
        // this message by that number.
        m->socket = d.socket;
    } else {
        m->waiting = Waiting::nothing;
    }
}

} // namespace camsim::webpage
