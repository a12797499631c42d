/*
 * Stands between the controllers and the camera chain and bends the replies as the fault settings
 * ask: late, missing, refused or followed by a network change. receive passes a message to the
 * chain, fromChain collects the chain's replies, schedule adds the delays and queues them by time,
 * and takeDue hands them out. The queue, the open power-ons and the time of the last reply carry
 * over from call to call. hear stands apart and counts messages for the disconnect fault.
 */
#include "camsim_app/fault_stage.h"

#include <algorithm>

#include "camsim/camera_model.h"
#include "visca/reply.h"

namespace camsim::app {
namespace {

constexpr std::uint8_t networkChangeCode = 0x38;

visca::Message networkChange(std::uint8_t address) noexcept {
    // Address 1 gives (1 + 8) << 4 = 0x90, the first byte of a reply from camera 1.
    return visca::Message::of({static_cast<std::uint8_t>((address + 8u) << 4), networkChangeCode, visca::terminator});
}

// z0 5y FF with y a command socket: the end of a command that had an ACK.
bool isCommandCompletion(const visca::Reply &r) noexcept {
    return r.kind == visca::ReplyKind::completion && r.socket != 0 && r.dataBytes == 0;
}

bool isInquiryAnswer(const visca::Reply &r) noexcept {
    return r.kind == visca::ReplyKind::completion && r.dataBytes > 0;
}

} // namespace

// With a limit of 3, the first two messages are heard, the third is lastHeard and logged, and from
// then on the answer is deaf. A copy is heard without being counted, so duplicates do not use up
// the limit.
Hearing hear(Faults &faults, std::uint32_t &messages, std::string_view controller, bool copy) {
    if (!faults.settings.has(FaultKind::disconnectAfter)) {
        return Hearing::heard;
    }
    const std::uint32_t most = faults.settings.disconnectAfter;
    if (messages >= most) {
        return Hearing::deaf;
    }
    if (copy) {
        return Hearing::heard;
    }
    if (++messages < most) {
        return Hearing::heard;
    }
    faults.log.met(FaultKind::disconnectAfter, controller);
    return Hearing::lastHeard;
}

FaultStage::FaultStage(Faults &faults, Chain &chain, NameOf nameOf, Pace pace, std::uint32_t replyDelayMs)
    : faults_(faults), chain_(chain), nameOf_(std::move(nameOf)), pace_(pace), replyDelayMs_(replyDelayMs) {}

void FaultStage::met(FaultKind kind, std::uint64_t tag) { faults_.log.met(kind, nameOf_(tag)); }

void FaultStage::start(std::uint64_t nowMs, std::uint64_t tag) {
    // A camera set to be silent announces no network change either.
    if (!faults_.settings.has(FaultKind::networkChange) || faults_.settings.answers == Fault::silent) {
        return;
    }
    for (const CameraModel &camera : chain_.cameras()) {
        if (camera.address() != 0) {
            met(FaultKind::networkChange, tag);
            schedule({nowMs, networkChange(camera.address()), tag, camera.address(), false,
                      markOf(FaultKind::networkChange)});
        }
    }
}

Delivered FaultStage::receive(std::uint64_t nowMs, std::span<const std::uint8_t> message, std::uint64_t tag) {
    const FaultSettings &s = faults_.settings;
    // Such a message never reaches the chain. With 50 ms and a reply handed out at 1000, one at
    // 1049 is lost and one at 1050 is heard.
    if (s.has(FaultKind::deafAfterReply) && lastReplyMs_ && nowMs < *lastReplyMs_ + s.deafAfterReplyMs) {
        met(FaultKind::deafAfterReply, tag);
        return {visca::decode(message), false, true};
    }
    // Brings the chain up to now, so that busySockets and standby below tell the present state.
    chain_.advanceTo(nowMs);
    const visca::Decoded peek = visca::decode(message);
    const CameraModel *camera = peek.fault == visca::FrameFault::none ? chain_.cameraAt(peek.address) : nullptr;
    // peek.row is read only once camera is known not to be null, which takes a frame without
    // fault. An inquiry refused here is not passed to the chain, or it would get a second answer.
    if (s.has(FaultKind::busyInquiry) && camera != nullptr && s.answers != Fault::silent &&
        visca::replyShape(*peek.row) == visca::ReplyShape::answer && camera->busySockets() >= socketCount) {
        met(FaultKind::busyInquiry, tag);
        schedule({nowMs + pace_.firstAnswerMs(peek), visca::errorMessage(camera->address(), 0, visca::commandBufferFull),
                  tag, camera->address(), false, markOf(FaultKind::busyInquiry)});
        return {peek, true, false, true};
    }
    // This and the count below are taken before delivery, because the difference tells what the
    // message did: standby gone means a power-on, an unchanged count means it was answered.
    const bool wasStandby = camera != nullptr && camera->standby();
    const std::uint64_t before = chain_.unanswered();
    fromChain(nowMs); // what was due before it, first
    Delivered d{chain_.receive(nowMs, message, tag), false, false, false};
    d.answered = chain_.unanswered() == before;
    if (s.has(FaultKind::networkChange) && wasStandby && !camera->standby() &&
        !(noNetworkChangeTo_ && noNetworkChangeTo_(tag))) {
        // Only noted here. The network change waits for the completion, which afterPowerOn matches
        // by tag and camera.
        powerOns_.push_back({tag, camera->address()});
    }
    fromChain(nowMs, tag, pace_.firstAnswerMs(d.decoded), &d.refusal);
    return d;
}

void FaultStage::fromChain(std::uint64_t nowMs, std::optional<std::uint64_t> tag, std::uint32_t paceMs,
                           Refusal *refusal) {
    std::uint32_t paced = paceMs;
    while (auto reply = chain_.takeDue(nowMs)) {
        const visca::Reply r = visca::decodeReply(reply->message.view());
        // Only replies given at once to this tag are paced; one due at another time keeps its own.
        // With paceMs 10 at 1000, the ACK leaves at 1010 and a completion given with it at 1011.
        if (tag && reply->tag == *tag && !reply->unasked && reply->atMs == nowMs) {
            reply->atMs += paced;
            paced += paceMs > 0 ? 1 : 0; // a completion given with the ACK leaves just behind it
            if (refusal != nullptr && reply->refusal != Refusal::none) {
                *refusal = reply->refusal;
            }
        }
        if (faults_.settings.has(FaultKind::noCompletion) && !reply->unasked && isCommandCompletion(r)) {
            met(FaultKind::noCompletion, reply->tag);
        } else {
            schedule(*reply);
        }
        // Comes after the completion was queued, so the network change lands behind it. A
        // completion held back by noCompletion still sets it off.
        if (!powerOns_.empty() && isCommandCompletion(r)) {
            afterPowerOn(*reply);
        }
    }
}

void FaultStage::afterPowerOn(const TimedReply &completion) {
    for (auto at = powerOns_.begin(); at != powerOns_.end(); ++at) {
        if (at->tag == completion.tag && at->camera == completion.from) {
            met(FaultKind::networkChange, completion.tag);
            schedule({completion.atMs, networkChange(at->camera), completion.tag, at->camera, false,
                      markOf(FaultKind::networkChange)});
            // Each power-on is used up by one completion. The erase makes the iterator invalid, so
            // the loop must end here.
            powerOns_.erase(at);
            return;
        }
    }
}

void FaultStage::schedule(TimedReply reply) {
    const FaultSettings &s = faults_.settings;
    // The delays add up: 20 ms of base delay, 100 of latency and a jitter draw of 7 make 127.
    // Unasked replies keep their time.
    if (!reply.unasked) {
        std::uint64_t late = replyDelayMs_;
        if (s.has(FaultKind::latency) && s.latencyMs > 0) {
            late += s.latencyMs;
            met(FaultKind::latency, reply.tag);
            reply.marks |= markOf(FaultKind::latency);
        }
        if (s.has(FaultKind::jitter)) {
            const std::uint32_t drawn = faults_.chance.upTo(s.jitterMs);
            late += drawn;
            // A draw of 0 delays nothing, so it is neither logged nor marked.
            if (drawn > 0) {
                met(FaultKind::jitter, reply.tag);
                reply.marks |= markOf(FaultKind::jitter);
            }
        }
        if (s.has(FaultKind::slowInquiry) && isInquiryAnswer(visca::decodeReply(reply.message.view()))) {
            late += s.slowInquiryMs;
            met(FaultKind::slowInquiry, reply.tag);
            reply.marks |= markOf(FaultKind::slowInquiry);
        }
        reply.atMs += late;
    }
    // When full, the new reply is lost and counted; those already waiting stay.
    if (queue_.size() >= capacity) {
        ++dropped_;
        return;
    }
    // Never before a reply to the same message that was given earlier.
    for (const TimedReply &waiting : queue_) {
        // Jitter could otherwise put a completion before its ACK: with one waiting at 1050, a
        // reply due at 1030 is moved to 1050.
        if (waiting.tag == reply.tag) {
            reply.atMs = std::max(reply.atMs, waiting.atMs);
        }
    }
    // upper_bound goes behind equal times, so replies due together leave in the order they were
    // scheduled.
    const auto at = std::upper_bound(queue_.begin(), queue_.end(), reply.atMs,
                                     [](std::uint64_t t, const TimedReply &r) { return t < r.atMs; });
    queue_.insert(at, reply);
}

bool FaultStage::owes(std::uint64_t tag) const noexcept {
    return std::any_of(queue_.begin(), queue_.end(), [&](const TimedReply &r) { return r.tag == tag && !r.unasked; });
}

std::optional<std::uint64_t> FaultStage::nextEventMs() const noexcept {
    std::optional<std::uint64_t> next = chain_.nextEventMs();
    // The queue is sorted, so its front is its soonest reply.
    if (!queue_.empty() && (!next || queue_.front().atMs < *next)) {
        next = queue_.front().atMs;
    }
    return next;
}

void FaultStage::takeDue(std::uint64_t nowMs, std::vector<TimedReply> &out) {
    // Collects from the chain first, so a reply without any delay can leave in this same call.
    fromChain(nowMs);
    while (!queue_.empty() && queue_.front().atMs <= nowMs) {
        out.push_back(queue_.front());
        queue_.pop_front();
        if (!out.back().unasked) {
            // The time of handing over, not the planned one; receive counts the deaf period from
            // it.
            lastReplyMs_ = nowMs;
        }
    }
}

} // namespace camsim::app
