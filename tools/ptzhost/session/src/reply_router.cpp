// Reply routing per camera: what comes back from the line, split into
// messages, each routed to the camera of its address and matched to its
// frame there; the replies reported on their frame's line while that is
// held back, else on their own; each frame's end, once, when its matcher
// decided it; the warnings about replies that answer no frame or come late.
#include "session/reply_router.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "report/warnings.h"
#include "visca/catalogue.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace ptzhost {
namespace {

ReplyRecord replyRecord(std::span<const std::uint8_t> bytes, std::int64_t timeMs) {
    ReplyRecord r;
    r.bytes.assign(bytes.begin(), bytes.end());
    r.meaning = visca::describeReply(visca::decodeReply(bytes));
    r.timeMs = timeMs;
    return r;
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
    return cancelMeaning(cancelled, reply.kind != visca::ReplyKind::error, socket);
}

// The outcome counts a frame's end adds to.
void count(Outcomes &o, const Decision &d) {
    switch (d.fate) {
    case Fate::completed: ++o.completed; break;
    case Fate::error: ++o.errors; break;
    case Fate::unanswered:
    case Fate::cutOff: ++o.unanswered; break;
    case Fate::cancelled:
        ++o.cancelled;
        o.cancelledByCamera += d.cancelledBy == 0 ? 1 : 0;
        break;
    case Fate::notWaited: ++o.notWaited; break;
    case Fate::ambiguous: ++o.ambiguous; break;
    case Fate::unawaited: break;
    }
}

} // namespace

ReplyRouter::ReplyRouter(FrameReport &report, std::deque<DrivenCamera> &cameras, DrivenCamera *const &chosen,
                         std::int64_t replyTimeoutMs) noexcept
    : report_(report), output_(report.output()), cameras_(cameras), chosen_(chosen), replyTimeoutMs_(replyTimeoutMs) {}

void ReplyRouter::take(const std::vector<Incoming> &pieces, std::int64_t nowMs, std::int64_t replyNowMs) {
    nowMs_ = nowMs;
    replyNowMs_ = replyNowMs;
    for (const Incoming &piece : pieces) {
        if (piece.sequence) {
            // A datagram holds its messages whole.
            visca::FrameSplitter own{visca::FrameSplitter::Overlong::cutLong};
            for (const std::uint8_t byte : piece.bytes) {
                if (auto message = own.push(byte)) {
                    takeReply(visca::Message::of(message->view()), piece.sequence);
                }
            }
            continue;
        }
        for (const std::uint8_t byte : piece.bytes) {
            if (auto message = replies_.push(byte)) {
                takeReply(visca::Message::of(message->view()), std::nullopt);
            }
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

bool ReplyRouter::echoOwed(std::uint64_t id) const noexcept {
    return std::any_of(echoes_.begin(), echoes_.end(), [id](const Echo &e) { return e.id == id; });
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
    reply.stray = ReplyRecord::Stray::none;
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
            cleared.frameId = 0; // the broadcast's own line has it

            reportEnded(cleared, camera, camera.matcher().clearAll(echo.id));
        }
    }
    return true;
}

void ReplyRouter::reportReply(const ReplyRecord &reply, DrivenCamera *camera) {
    if (camera != nullptr && reply.frameId != 0 && reply.frameId == camera->lastId) {
        camera->last.replies.push_back(reply);
    }
    if (reply.frameId != 0 && report_.attach(reply)) {
        return;
    }
    report_.reply(reply);
}

void ReplyRouter::finish(DrivenCamera &camera, const Decision &d, const std::vector<std::uint8_t> &matchedBy) {
    count(camera.outcomes, d);
    for (std::uint64_t &stop : camera.stopUnconfirmed) {
        if (stop == d.frameId && d.fate == Fate::completed) {
            stop = 0;
        }
    }
    if (d.frameId == camera.lastId && d.missing != Missing::none) {
        camera.last.note = d.missing == Missing::completion ? "no completion" : "no reply";
    }
    FrameEndRecord r;
    r.frameId = d.frameId;
    r.timeMs = nowMs_;
    r.tick = d.tick;
    r.frame = d.frame;
    r.camera = camera.number();
    r.fate = d.fate;
    r.errorCode = d.errorCode;
    r.cancelledBy = d.cancelledBy;
    r.matchedBy = matchedBy;
    r.missing = d.missing;
    r.waitedMs = d.waitedMs;
    r.waitEnded = d.waitEnded;
    r.socket = d.socket;
    r.doubtTick = d.doubtTick;
    report_.end(r);
}

void ReplyRouter::unawaited(const FrameRecord &frame) {
    FrameEndRecord r;
    r.frameId = frame.id;
    r.timeMs = frame.timeMs;
    r.tick = frame.tick;
    r.frame = frame.bytes;
    r.camera = frame.camera; // the address of no camera of the run, when it went there
    r.fate = Fate::unawaited;
    report_.end(r);
}

void ReplyRouter::reportEnded(const ReplyRecord &reply, DrivenCamera &camera, const std::vector<Decision> &ended) {
    const visca::Reply decoded = visca::decodeReply(reply.bytes);
    // A reply line for each frame it ended besides the one it answers; the
    // frame still held back first, so that its line shows its own replies.
    std::vector<const Decision *> others;
    for (const Decision &e : ended) {
        if (e.frameId != reply.frameId) {
            others.push_back(&e);
        }
    }
    std::stable_partition(others.begin(), others.end(),
                          [&](const Decision *e) { return report_.heldId() == e->frameId; });
    const bool heldFirst = !others.empty() && report_.heldId() == others.front()->frameId;
    const auto line = [&](const Decision &e) {
        ReplyRecord r = reply;
        r.tick = e.tick;
        r.frame = e.frame;
        r.frameId = e.frameId;
        r.meaning = endedMeaning(decoded, e.fate == Fate::cancelled, e.socket);
        r.lateMs = 0;
        r.doubtTick.reset();
        r.fields.clear();
        reportReply(r, &camera);
    };
    if (heldFirst) {
        line(*others.front());
    }
    if (reply.frameId != 0 && (!heldFirst || reply.frameId != others.front()->frameId)) {
        reportReply(reply, &camera);
    }
    for (std::size_t k = heldFirst ? 1 : 0; k < others.size(); ++k) {
        line(*others[k]);
    }
    for (const Decision &e : ended) {
        finish(camera, e, reply.bytes);
    }
}

void ReplyRouter::takeReply(const visca::Message &message, std::optional<std::uint32_t> sequence) {
    ReplyRecord reply = replyRecord(message.view(), nowMs_);
    reply.sequence = sequence;
    if (takeEcho(reply)) {
        return;
    }
    const visca::Reply decoded = visca::decodeReply(message.view());
    DrivenCamera *camera = replier(decoded);
    // A reply from an address that no camera of the run has still names
    // the address it came from.
    const bool fromCamera = decoded.address >= 1 && decoded.address <= visca::highestAddress;
    reply.camera = camera != nullptr ? camera->number() : fromCamera ? decoded.address : chosen_->number();
    std::vector<Decision> displaced;
    ReplyMatch match;
    if (camera != nullptr) {
        match = camera->matcher().take(decoded, sequence, replyNowMs_, displaced);
    }
    for (const Decision &d : displaced) {
        report_.flush();
        finish(*camera, d);
    }
    reply.lateMs = match.lateMs;
    reply.lateFrames = match.lateFrames;
    reply.doubtTick = match.doubtTick;
    if (!match.matched) {
        reply.stray = match.stray;
        if (match.stray == ReplyRecord::Stray::late) {
            ++late_;
            warnLate(match.lateMs, reply.camera);
            if (++lateShown_ <= mostStrayShown) { // a flood must not bury the run either
                report_.reply(reply);
            }
            return;
        }
        ++unmatched_;
        warnStray(match.stray, visca::hexBytes(message.view()), reply.camera);
        if (++shown_ <= mostStrayShown) {
            report_.reply(reply);
        }
        return;
    }
    reply.stray = ReplyRecord::Stray::none;
    reply.tick = match.tick;
    reply.frame = match.frame;
    reply.frameId = match.frameId;
    if (match.lateMs > 0) {
        ++late_;
        warnLate(match.lateMs, reply.camera);
    }
    const bool cancelled = !match.ended.empty() && match.ended.front().frameId == match.frameId &&
                           match.ended.front().fate == Fate::cancelled;
    if (cancelled || (decoded.kind == visca::ReplyKind::error && decoded.errorCode == visca::commandCancelled)) {
        // Either the frame cancelled, or the cancel that did it.
        reply.meaning = endedMeaning(decoded, cancelled, decoded.socket);
    }
    readAnswer(reply);
    if (match.ended.empty()) {
        reportReply(reply, camera);
        return;
    }
    reportEnded(reply, *camera, match.ended);
}

void ReplyRouter::warnLate(std::int64_t delayMs, std::uint8_t camera) {
    if (lateWarned_ || delayMs <= replyTimeoutMs_) {
        return;
    }
    lateWarned_ = true;
    WarningRecord w;
    w.kind = WarningRecord::Kind::late;
    w.timeMs = nowMs_;
    w.delayMs = delayMs;
    w.replyTimeoutMs = replyTimeoutMs_;
    w.camera = camera;
    output_.warning(w);
}

void ReplyRouter::expire(std::int64_t nowMs, std::int64_t replyNowMs) {
    nowMs_ = nowMs;
    for (DrivenCamera &camera : cameras_) {
        for (const Decision &d : camera.matcher().expire(replyNowMs)) {
            report_.flush();
            finish(camera, d);
        }
    }
}

void ReplyRouter::abandon(Fate fate, WaitEnd why, std::int64_t nowMs, std::int64_t replyNowMs) {
    nowMs_ = nowMs;
    report_.flush();
    for (DrivenCamera &camera : cameras_) {
        for (const Decision &d : camera.matcher().abandon(fate, why, replyNowMs)) {
            finish(camera, d);
        }
    }
    report_.flush();
}

void ReplyRouter::warnStray(ReplyRecord::Stray stray, const std::string &example, std::uint8_t camera) {
    // Once each, not per reply: a camera that floods would bury the run.
    if (!warned_.insert(stray).second) {
        return;
    }
    WarningRecord w;
    w.kind = stray == ReplyRecord::Stray::neverSent      ? WarningRecord::Kind::neverSent
             : stray == ReplyRecord::Stray::alreadyEnded ? WarningRecord::Kind::repeated
                                                         : WarningRecord::Kind::unasked;
    w.timeMs = nowMs_;
    w.example = example;
    w.camera = camera;
    report_.flush();
    output_.warning(w); // first, so that a status line steps aside
}

} // namespace ptzhost
