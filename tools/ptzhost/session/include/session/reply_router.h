// Reply routing per camera. What comes back from the line is split into
// messages; each goes to the camera of its address (with one camera, to
// it), whose matcher decides which frame it answers and, when it ends
// that frame, what became of it; the reply is then reported, on the frame's
// line while the frame is held back, else on a line of its own, and each
// frame it ended gets its FrameEndRecord. A broadcast that comes back
// answers the oldest host-made broadcast still out, and the broadcast
// IF_Clear empties every camera's sockets. The frames whose time ran out,
// or that the run's end leaves owed, get their FrameEndRecord too; the
// session counts the fates from those records, once. A warning each, once
// per run, when replies answer no frame (by cause) and when replies come
// later than the reply timeout.
#ifndef PTZHOST_SESSION_REPLY_ROUTER_H
#define PTZHOST_SESSION_REPLY_ROUTER_H

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "report/output.h"
#include "records/records.h"
#include "session/driven_camera.h"
#include "session/frame_report.h"
#include "session/reply_matcher.h"
#include "visca/frame.h"
#include "visca/message.h"
#include "visca/reply.h"

namespace ptzhost {

class ReplyRouter {
public:
    // chosen: the session's chosen camera, which a reply from no address
    // names; the references outlive the router.
    ReplyRouter(FrameReport &report, std::deque<DrivenCamera> &cameras, DrivenCamera *const &chosen,
                std::int64_t replyTimeoutMs) noexcept;
    ReplyRouter(const ReplyRouter &) = delete;
    ReplyRouter &operator=(const ReplyRouter &) = delete;

    // What was read from the line at nowMs (the report's clock); replyNowMs
    // is the clock the replies are timed on.
    void take(const std::vector<Incoming> &pieces, std::int64_t nowMs, std::int64_t replyNowMs);
    // Reports the frames whose time ran out by replyNowMs.
    void expire(std::int64_t nowMs, std::int64_t replyNowMs);
    // Gives up on every frame still waiting, with that fate, for that reason.
    void abandon(Fate fate, WaitEnd why, std::int64_t nowMs, std::int64_t replyNowMs);
    // A host-made broadcast, frame id, left: the chain will pass it back.
    void expectEcho(std::uint64_t id, std::uint64_t tick, std::span<const std::uint8_t> frame, std::uint8_t camera);
    // The link was opened again: no broadcast sent before comes back on it.
    void startAfresh() noexcept { echoes_.clear(); }
    // True while the chain has not passed back the host-made broadcast id.
    bool echoOwed(std::uint64_t id) const noexcept;
    // The end of a frame that waits for no reply.
    void unawaited(const FrameRecord &frame);

    std::uint64_t unmatched() const noexcept { return unmatched_; }
    std::uint64_t late() const noexcept { return late_; }
    // True while any camera waits for a reply.
    bool owed() const noexcept;
    std::optional<std::int64_t> nextDeadline() const noexcept;

private:
    // The camera a reply comes from: with one camera, always it; with
    // several, the one of the reply's address, if any.
    DrivenCamera *replier(const visca::Reply &reply) noexcept;
    void takeReply(const visca::Message &message, std::optional<std::uint32_t> sequence);
    // A broadcast that comes back from the chain (88 ...) answers the
    // oldest host-made broadcast still out; true when it did.
    bool takeEcho(ReplyRecord &reply);
    // Reports a reply matched to camera's frame frameId (0, or no camera:
    // to none), with its frame when that is still held back.
    void reportReply(const ReplyRecord &reply, DrivenCamera *camera);
    // The frames a reply ended: a reply record for each but the one it
    // answers, then each one's end.
    void reportEnded(const ReplyRecord &reply, DrivenCamera &camera, const std::vector<Decision> &ended);
    // A frame's end: counted for its camera, then reported.
    void finish(DrivenCamera &camera, const Decision &d, const std::vector<std::uint8_t> &matchedBy = {});
    void warnStray(ReplyRecord::Stray stray, const std::string &example, std::uint8_t camera);
    void warnLate(std::int64_t delayMs, std::uint8_t camera);

    FrameReport &report_;
    Output &output_;
    std::deque<DrivenCamera> &cameras_;
    DrivenCamera *const &chosen_;
    std::int64_t replyTimeoutMs_;
    std::int64_t nowMs_ = 0;
    std::int64_t replyNowMs_ = 0;
    visca::FrameSplitter replies_{visca::FrameSplitter::Overlong::cutLong};
    std::uint64_t unmatched_ = 0;   // replies that answered no frame
    std::uint64_t late_ = 0;        // late replies to frames given up
    std::uint64_t shown_ = 0;       // of the unmatched, those reported one by one
    std::uint64_t lateShown_ = 0;   // of the late ones no frame could be named for, the same
    std::set<ReplyRecord::Stray> warned_;
    bool lateWarned_ = false;
    struct Echo {
        std::uint64_t id = 0;
        std::uint64_t tick = 0;
        std::vector<std::uint8_t> frame;
        std::uint8_t camera = 1;
    };
    std::deque<Echo> echoes_; // host-made broadcasts, oldest first, until the chain passes them back
};

} // namespace ptzhost

#endif
