// What comes back from the cameras: the link read, each reply routed to its
// camera, matched to its frame and reported with it or on its own line, the
// frames left unanswered.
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
            visca::describeReply(visca::decodeReply(bytes)), timeMs, std::nullopt, {}, {}, 1, false};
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
        heldBy_ = nullptr;
        output_.frame(record);
    }
}

DrivenCamera *HostSession::replier(const visca::Reply &reply) noexcept {
    if (cameras_.size() == 1) {
        return chosen_;
    }
    for (DrivenCamera &camera : cameras_) {
        if (camera.address() == reply.address) {
            return &camera;
        }
    }
    return nullptr;
}

bool HostSession::owed() const noexcept {
    return std::any_of(cameras_.begin(), cameras_.end(), [](const DrivenCamera &c) { return c.matcher().owed(); });
}

std::optional<std::int64_t> HostSession::nextDeadline() const noexcept {
    std::optional<std::int64_t> soonest;
    for (const DrivenCamera &camera : cameras_) {
        const auto due = camera.matcher().nextDeadline();
        if (due && (!soonest || *due < *soonest)) {
            soonest = due;
        }
    }
    return soonest;
}

bool HostSession::takeEcho(ReplyRecord &reply) {
    if (echoes_.empty() || visca::decodeReply(reply.bytes).kind != visca::ReplyKind::broadcast) {
        return false;
    }
    const Echo echo = std::move(echoes_.front());
    echoes_.pop_front();
    reply.tick = echo.tick;
    reply.frame = echo.frame;
    reply.camera = echo.camera;
    // The echo goes on its broadcast's line while that line waits (it came
    // back during the frame's own write); the IF_Clear empties the cameras'
    // sockets either way.
    if (held_ && held_->bytes == echo.frame && held_->tick == echo.tick) {
        held_->replies.push_back(reply);
    } else {
        flushHeld();
        output_.reply(reply);
    }
    if (visca::decodeReply(reply.bytes).interfaceClear) {
        for (DrivenCamera &camera : cameras_) { // every camera emptied its sockets
            ReplyRecord cleared = reply;
            cleared.camera = camera.number();
            reportAlsoEnded(cleared, camera, camera.matcher().clearAll());
        }
    }
    return true;
}

void HostSession::reportReply(ReplyRecord reply, DrivenCamera *camera, std::uint64_t frameId) {
    if (camera != nullptr && frameId != 0 && frameId == camera->lastId) {
        camera->last.replies.push_back(reply);
        if (held_ && heldBy_ == camera) {
            held_->replies.push_back(std::move(reply));
            return;
        }
    }
    flushHeld();
    output_.reply(reply);
}

void HostSession::reportAlsoEnded(const ReplyRecord &reply, DrivenCamera &camera,
                                  const std::vector<AlsoEnded> &ended) {
    const visca::Reply decoded = visca::decodeReply(reply.bytes);
    for (const AlsoEnded &e : ended) {
        ReplyRecord r = reply;
        r.tick = e.tick;
        r.frame = e.frame;
        r.meaning = endedMeaning(decoded, e.cancelled, e.socket);
        r.cancelled = e.cancelled;
        r.fields.clear();
        reportReply(std::move(r), &camera, e.frameId);
    }
}

void HostSession::takeReply(const visca::Message &message) {
    ReplyRecord reply = replyRecord(message.view(), clock_.nowMs());
    if (takeEcho(reply)) {
        return;
    }
    const visca::Reply decoded = visca::decodeReply(message.view());
    DrivenCamera *camera = replier(decoded);
    // A reply from an address that no camera of the run has still names
    // the address it came from.
    const bool fromCamera = decoded.address >= 1 && decoded.address <= visca::highestAddress;
    reply.camera = camera != nullptr ? camera->number() : fromCamera ? decoded.address : chosen_->number();
    std::vector<Overdue> displaced;
    ReplyMatch match;
    if (camera != nullptr) {
        match = camera->matcher().take(decoded, replyNowMs(), displaced);
    }
    for (const Overdue &o : displaced) {
        reportOverdue(*camera, o);
    }
    if (!match.matched && ++unmatched_ == 1) {
        warnUnmatched(visca::hexBytes(message.view()) + " answers no frame");
    }
    if (!match.matched) {
        if (unmatched_ <= mostUnmatchedShown) {
            reportReply(std::move(reply), nullptr, 0);
        }
        return;
    }
    reply.tick = match.tick;
    reply.frame = std::move(match.frame);
    if (match.cancelled || (decoded.kind == visca::ReplyKind::error && decoded.errorCode == visca::commandCancelled)) {
        // Either the frame the camera cancelled, or the cancel that did it.
        reply.meaning = endedMeaning(decoded, match.cancelled, decoded.socket);
        reply.cancelled = match.cancelled;
    }
    readAnswer(reply);
    // The frame still held back first: the frame line shows its own replies.
    const bool heldFirst = std::any_of(match.also.begin(), match.also.end(), [&](const AlsoEnded &e) {
        return held_ && heldBy_ == camera && e.frameId == camera->lastId;
    });
    if (!heldFirst) {
        reportReply(reply, camera, match.frameId);
    }
    reportAlsoEnded(reply, *camera, match.also);
    if (heldFirst) {
        reportReply(std::move(reply), camera, match.frameId);
    }
}

void HostSession::reportOverdue(DrivenCamera &camera, const Overdue &o, CutOff cutOff) {
    flushHeld();
    if (o.frameId == camera.lastId) {
        camera.last.note = o.acknowledged ? "no completion" : "no reply";
    }
    output_.unanswered({clock_.nowMs(), o.tick, o.frame, o.acknowledged, o.waitedMs, cutOff, camera.number()});
}

void HostSession::expireOverdue() {
    for (DrivenCamera &camera : cameras_) {
        for (const Overdue &o : camera.matcher().expire(replyNowMs())) {
            reportOverdue(camera, o);
        }
    }
}

void HostSession::warnUnmatched(const std::string &example) {
    // Once, not per reply: a camera that floods would bury the run.
    std::string warning = "warning: the camera sends more than was asked (";
    warning.append(example)
        .append("); such replies are counted in the end line, the first ")
        .append(std::to_string(mostUnmatchedShown))
        .append(" shown");
    output_.error({warning}); // first, so that a status line steps aside
    std::fprintf(stderr, "ptzhost: %s\n", warning.c_str());
}

void HostSession::readLink(std::int64_t timeoutMs) {
    std::vector<std::uint8_t> received;
    std::string error;
    const bool read = link_.receive(timeoutMs, received, error);
    // Replies the transport set aside (over UDP, those whose sequence
    // number no message waits for) answer no frame either; they are only
    // counted, since the transport keeps no bytes of them.
    if (const std::uint64_t unasked = link_.unaskedReplies(); unasked > linkUnasked_) {
        const bool first = unmatched_ == 0;
        unmatched_ += unasked - linkUnasked_;
        linkUnasked_ = unasked;
        if (first) {
            warnUnmatched("a reply datagram whose sequence number no message waits for");
        }
    }
    if (!read) {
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
    if (const auto due = nextDeadline(); due && settings_.realTimeReplies) {
        wait = std::min(wait, std::max<std::int64_t>(*due - replyNowMs(), 0));
    }
    return wait;
}

} // namespace ptzhost
