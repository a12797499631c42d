// What comes back from the camera: the link read, each reply matched to its
// frame and reported with it or on its own line, the frames left unanswered.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "session/host_session.h"
#include "visca/catalogue.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace ptzhost {
namespace {

// Replies that answer no frame get a line of their own up to this many;
// past it they are only counted, so that a flood does not bury the run.
constexpr std::uint64_t mostUnmatchedShown = 8;

ReplyRecord replyRecord(std::span<const std::uint8_t> bytes, std::int64_t timeMs) {
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            visca::describeReply(visca::decodeReply(bytes)), timeMs, std::nullopt, {}, {}};
}

// The answer to an inquiry of the catalogue, read into its fields, which
// the meaning then names: ": zoom position 2000". Other replies stay as
// they are.
void readAnswer(ReplyRecord &reply) {
    const visca::Decoded asked = visca::decode(reply.frame);
    if (asked.fault != visca::FrameFault::none || !visca::isInquiry(*asked.row)) {
        return;
    }
    const std::optional<visca::Fields> fields = visca::decodeAnswer(*asked.row, reply.bytes);
    if (!fields) {
        return;
    }
    reply.meaning += ": " + visca::describeAnswer(*asked.row, *fields);
    for (const visca::Binding &b : asked.row->answers) {
        if (b.field != 0) {
            reply.fields.push_back({std::string(visca::registerInfo(b.reg).name),
                                    visca::registerValue(b.reg, fields->get(b.field))});
        }
    }
}

// What a reply means for a frame it ended as cancelled, or for the cancel
// that did it.
std::string endedMeaning(const visca::Reply &reply, bool cancelled, std::uint8_t socket) {
    const std::string where = "socket " + std::to_string(socket);
    if (!cancelled) {
        return where + " cancelled";
    }
    const bool cleared = reply.kind != visca::ReplyKind::error;
    return cleared ? "cancelled by IF_Clear, " + where : "cancelled, " + where;
}

} // namespace

void HostSession::flushHeld() {
    if (held_) {
        FrameRecord record = std::move(*held_);
        held_.reset();
        output_.frame(record);
    }
}

bool HostSession::takeEcho(ReplyRecord &reply) {
    if (echoes_.empty() || visca::decodeReply(reply.bytes).kind != visca::ReplyKind::broadcast) {
        return false;
    }
    const Echo echo = std::move(echoes_.front());
    echoes_.pop_front();
    reply.tick = echo.tick;
    reply.frame = echo.frame;
    if (held_ && held_->bytes == echo.frame && held_->tick == echo.tick) {
        held_->replies.push_back(std::move(reply));
        return true;
    }
    flushHeld();
    output_.reply(reply);
    if (visca::decodeReply(reply.bytes).interfaceClear) {
        reportAlsoEnded(reply, matcher_.clearAll()); // every camera emptied its sockets
    }
    return true;
}

void HostSession::reportReply(ReplyRecord reply, std::uint64_t frameId) {
    if (frameId != 0 && frameId == lastId_) {
        last_.replies.push_back(reply);
        if (held_) {
            held_->replies.push_back(std::move(reply));
            return;
        }
    }
    flushHeld();
    output_.reply(reply);
}

void HostSession::reportAlsoEnded(const ReplyRecord &reply, const std::vector<AlsoEnded> &ended) {
    const visca::Reply decoded = visca::decodeReply(reply.bytes);
    for (const AlsoEnded &e : ended) {
        ReplyRecord r = reply;
        r.tick = e.tick;
        r.frame = e.frame;
        r.meaning = endedMeaning(decoded, e.cancelled, e.socket);
        r.fields.clear();
        reportReply(std::move(r), e.frameId);
    }
}

void HostSession::takeReply(const visca::Message &message) {
    ReplyRecord reply = replyRecord(message.view(), clock_.nowMs());
    if (takeEcho(reply)) {
        return;
    }
    std::vector<Overdue> displaced;
    ReplyMatch match = matcher_.take(visca::decodeReply(message.view()), replyNowMs(), displaced);
    for (const Overdue &o : displaced) {
        reportOverdue(o);
    }
    if (!match.matched && ++unmatched_ == 1) {
        // Once, not per reply: a camera that floods would bury the run.
        const std::string warning = "warning: the camera sends more than was asked (" +
                                    visca::hexBytes(message.view()) +
                                    " answers no frame); such replies are counted in the end line, the first " +
                                    std::to_string(mostUnmatchedShown) + " shown";
        std::fprintf(stderr, "ptzhost: %s\n", warning.c_str());
        output_.error({warning});
    }
    if (!match.matched) {
        if (unmatched_ <= mostUnmatchedShown) {
            reportReply(std::move(reply), 0);
        }
        return;
    }
    reply.tick = match.tick;
    reply.frame = std::move(match.frame);
    const visca::Reply decoded = visca::decodeReply(reply.bytes);
    if (match.cancelled || (decoded.kind == visca::ReplyKind::error && decoded.errorCode == visca::commandCancelled)) {
        // Either the frame the camera cancelled, or the cancel that did it.
        reply.meaning = endedMeaning(decoded, match.cancelled, decoded.socket);
    }
    readAnswer(reply);
    // The frame still held back first: the frame line shows its own replies.
    const bool heldFirst = std::any_of(match.also.begin(), match.also.end(),
                                        [this](const AlsoEnded &e) { return held_ && e.frameId == lastId_; });
    if (!heldFirst) {
        reportReply(reply, match.frameId);
    }
    reportAlsoEnded(reply, match.also);
    if (heldFirst) {
        reportReply(std::move(reply), match.frameId);
    }
}

void HostSession::reportOverdue(const Overdue &o, CutOff cutOff) {
    flushHeld();
    if (o.frameId == lastId_) {
        last_.note = o.acknowledged ? "no completion" : "no reply";
    }
    output_.unanswered({clock_.nowMs(), o.tick, o.frame, o.acknowledged, o.waitedMs, cutOff});
}

void HostSession::expireOverdue() {
    for (const Overdue &o : matcher_.expire(replyNowMs())) {
        reportOverdue(o);
    }
}

void HostSession::readLink(std::int64_t timeoutMs) {
    std::vector<std::uint8_t> received;
    std::string error;
    if (!link_.receive(timeoutMs, received, error)) {
        deviceError_ = error;
        return;
    }
    for (const std::uint8_t byte : received) {
        if (auto message = replies_.push(byte)) {
            takeReply(visca::Message::of(message->view()));
        }
    }
    expireOverdue();
}

std::int64_t HostSession::readWaitMs(TickClock::Clock::time_point until) const noexcept {
    // Never longer than a slice: not every link's wait ends on a signal (the
    // simulated camera sleeps through one), and a stop must be seen soon.
    std::int64_t wait = std::min(TickClock::msUntil(until), stopCheckMs);
    if (const auto due = matcher_.nextDeadline(); due && settings_.realTimeReplies) {
        wait = std::min(wait, std::max<std::int64_t>(*due - replyNowMs(), 0));
    }
    return wait;
}

} // namespace ptzhost
