// Reply routing per camera: what comes back from the line, split into
// messages, each routed to the camera of its address, matched to its frame
// there and reported with the fate its matcher decided, on its frame's line
// while that is held back, else on its own; the frames that went
// unanswered; the warnings about replies that answer no frame or come late.
#include "session/reply_router.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "visca/catalogue.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace ptzhost {
namespace {

// Replies that answer no frame get a line of their own up to this many;
// past it they are only counted, so that a flood does not bury the run.
constexpr std::uint64_t mostUnmatchedShown = 8;

ReplyRecord replyRecord(std::span<const std::uint8_t> bytes, std::int64_t timeMs) {
    ReplyRecord r;
    r.bytes.assign(bytes.begin(), bytes.end());
    r.meaning = visca::describeReply(visca::decodeReply(bytes));
    r.timeMs = timeMs;
    return r;
}

// A --reply-timeout that covers a delay seen, with room to spare: half as
// much again, rounded up to 500 ms.
std::int64_t timeoutCovering(std::int64_t delayMs) {
    constexpr std::int64_t step = 500;
    constexpr std::int64_t most = 600000;
    return std::min(most, (delayMs + delayMs / 2) / step * step + step);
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

// The words a reply gets for what it made of its frame beyond its own
// meaning: late, in doubt, ambiguous, cancelled by the camera on its own.
void addFateWords(ReplyRecord &reply, const ReplyMatch &match) {
    if (match.lateMs > 0) {
        reply.meaning.append(", late: ").append(std::to_string(match.lateMs)).append(" ms, after it was given up");
    }
    if (match.doubtWith) {
        reply.meaning.append(" (or the late reply for tick ").append(std::to_string(*match.doubtWith)).append(")");
    }
    if (match.fate.fate == Fate::ambiguous) {
        reply.meaning.append(": ambiguous, it may answer an earlier frame");
    }
    if (match.fate.fate == Fate::cancelled && match.fate.cancelledBy == 0) {
        reply.meaning.append(" by the camera");
    }
}

} // namespace


ReplyRouter::ReplyRouter(FrameReport &report, std::deque<DrivenCamera> &cameras, DrivenCamera *const &chosen,
                         std::int64_t replyTimeoutMs) noexcept
    : report_(report), output_(report.output()), cameras_(cameras), chosen_(chosen), replyTimeoutMs_(replyTimeoutMs) {}

void ReplyRouter::take(std::span<const std::uint8_t> bytes, std::int64_t nowMs, std::int64_t replyNowMs) {
    nowMs_ = nowMs;
    replyNowMs_ = replyNowMs;
    for (const std::uint8_t byte : bytes) {
        if (auto message = replies_.push(byte)) {
            takeReply(visca::Message::of(message->view()));
        }
    }
}

void ReplyRouter::linkUnasked(std::uint64_t total) {
    // Replies the transport set aside (over UDP, those whose sequence
    // number no message waits for) answer no frame either; they are only
    // counted, since the transport keeps no bytes of them.
    if (total > linkUnasked_) {
        const bool first = unmatched_ == 0;
        unmatched_ += total - linkUnasked_;
        linkUnasked_ = total;
        if (first) {
            warnUnmatched("a reply datagram whose sequence number no message waits for");
        }
    }
}

void ReplyRouter::expectEcho(std::uint64_t id, std::uint64_t tick, std::span<const std::uint8_t> frame,
                             std::uint8_t camera) {
    // Only so many broadcasts wait for their echo: a chain that never
    // passes them back must not make the list grow.
    constexpr std::size_t mostEchoes = 8;
    if (echoes_.size() < mostEchoes) {
        echoes_.push_back({id, tick, {frame.begin(), frame.end()}, camera});
    }
}

DrivenCamera *ReplyRouter::replier(const visca::Reply &reply) noexcept {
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

bool ReplyRouter::owed() const noexcept {
    return std::any_of(cameras_.begin(), cameras_.end(), [](const DrivenCamera &c) { return c.matcher().owed(); });
}

std::optional<std::int64_t> ReplyRouter::nextDeadline() const noexcept {
    std::optional<std::int64_t> soonest;
    for (const DrivenCamera &camera : cameras_) {
        const auto due = camera.matcher().nextDeadline();
        if (due && (!soonest || *due < *soonest)) {
            soonest = due;
        }
    }
    return soonest;
}

bool ReplyRouter::takeEcho(ReplyRecord &reply) {
    if (echoes_.empty()) {
        return false;
    }
    const visca::Reply decoded = visca::decodeReply(reply.bytes);
    if (decoded.kind != visca::ReplyKind::broadcast) {
        return false;
    }
    const Echo echo = std::move(echoes_.front());
    echoes_.pop_front();
    reply.tick = echo.tick;
    reply.frame = echo.frame;
    reply.camera = echo.camera;
    reply.frameId = echo.id;
    // The echo goes on its broadcast's line while that line waits (it came
    // back during the frame's own write); the IF_Clear empties the cameras'
    // sockets either way.
    if (!report_.attach(reply)) {
        report_.reply(reply);
    }
    if (decoded.interfaceClear) {
        for (DrivenCamera &camera : cameras_) {
            ReplyRecord cleared = reply;
            cleared.camera = camera.number();
            reportAlsoEnded(cleared, camera, camera.matcher().clearAll(echo.id));
        }
    }
    return true;
}

void ReplyRouter::reportReply(ReplyRecord reply, DrivenCamera *camera, std::uint64_t frameId) {
    if (camera != nullptr && frameId != 0 && frameId == camera->lastId) {
        camera->last.replies.push_back(reply);
        if (ended(reply.ended.fate)) {
            camera->last.fate = reply.ended;
        }
        if (report_.attach(reply)) {
            return;
        }
    }
    report_.reply(reply);
}

void ReplyRouter::reportAlsoEnded(const ReplyRecord &reply, DrivenCamera &camera,
                                  const std::vector<AlsoEnded> &ended) {
    const visca::Reply decoded = visca::decodeReply(reply.bytes);
    for (const AlsoEnded &e : ended) {
        ReplyRecord r = reply;
        r.tick = e.tick;
        r.frame = e.frame;
        r.frameId = e.frameId;
        r.meaning = endedMeaning(decoded, e.fate.fate == Fate::cancelled, e.socket);
        r.ended = e.fate;
        r.lateMs = 0;
        r.fields.clear();
        reportReply(std::move(r), &camera, e.frameId);
    }
}

void ReplyRouter::takeReply(const visca::Message &message) {
    ReplyRecord reply = replyRecord(message.view(), nowMs_);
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
        match = camera->matcher().take(decoded, replyNowMs_, displaced);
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
    reply.frame = match.frame;
    reply.frameId = match.frameId;
    reply.ended = match.fate;
    reply.lateMs = match.lateMs;
    const bool cancelled = match.fate.fate == Fate::cancelled;
    if (cancelled || (decoded.kind == visca::ReplyKind::error && decoded.errorCode == visca::commandCancelled)) {
        // Either the frame cancelled, or the cancel that did it.
        reply.meaning = endedMeaning(decoded, cancelled, decoded.socket);
    }
    readAnswer(reply);
    addFateWords(reply, match);
    if (match.lateMs > 0) {
        warnLate(match.lateMs);
    } else if (match.doubtWith) {
        warnLate(match.doubtDelayMs);
    }
    // The frame still held back first: the frame line shows its own replies.
    const bool heldFirst = std::any_of(match.also.begin(), match.also.end(),
                                       [&](const AlsoEnded &e) { return report_.heldId() == e.frameId; });
    if (!heldFirst) {
        reportReply(reply, camera, match.frameId);
    }
    reportAlsoEnded(reply, *camera, match.also);
    if (heldFirst) {
        reportReply(std::move(reply), camera, match.frameId);
    }
}

void ReplyRouter::reportOverdue(DrivenCamera &camera, const Overdue &o, CutOff cutOff) {
    report_.flush();
    if (o.frameId == camera.lastId) {
        camera.last.note = o.acknowledged ? "no completion" : "no reply";
    }
    if (o.frameId == camera.lastId) {
        camera.last.fate.fate = fateOf(cutOff);
    }
    output_.unanswered({o.frameId, nowMs_, o.tick, o.frame, o.acknowledged, o.waitedMs, cutOff,
                        camera.number()});
}

void ReplyRouter::warnLate(std::int64_t delayMs) {
    if (lateWarned_) {
        return;
    }
    lateWarned_ = true;
    std::string warning = "warning: replies come later than --reply-timeout (";
    warning.append(std::to_string(replyTimeoutMs_)).append(" ms)");
    warning.append(": one came ")
        .append(std::to_string(delayMs))
        .append(" ms after its frame; --reply-timeout ")
        .append(std::to_string(timeoutCovering(delayMs)))
        .append(" would cover it");
    output_.error({warning});
    std::fprintf(stderr, "ptzhost: %s\n", warning.c_str());
}

void ReplyRouter::expire(std::int64_t nowMs, std::int64_t replyNowMs) {
    nowMs_ = nowMs;
    for (DrivenCamera &camera : cameras_) {
        for (const Overdue &o : camera.matcher().expire(replyNowMs)) {
            reportOverdue(camera, o);
        }
    }
}

void ReplyRouter::abandon(CutOff cutOff, std::int64_t nowMs) {
    nowMs_ = nowMs;
    for (DrivenCamera &camera : cameras_) {
        for (const Overdue &o : camera.matcher().abandon(cutOff == CutOff::byStop)) {
            reportOverdue(camera, o, cutOff);
        }
    }
    report_.flush();
}

void ReplyRouter::warnUnmatched(const std::string &example) {
    // Once, not per reply: a camera that floods would bury the run.
    std::string warning = "warning: the camera sends more than was asked (";
    warning.append(example)
        .append("); such replies are counted in the end line, the first ")
        .append(std::to_string(mostUnmatchedShown))
        .append(" shown");
    output_.error({warning}); // first, so that a status line steps aside
    std::fprintf(stderr, "ptzhost: %s\n", warning.c_str());
}

} // namespace ptzhost
