// Reply routing per camera. What comes back from the line is split into
// messages; each goes to the camera of its address (with one camera, to
// it), whose matcher decides which frame it answers and what became of
// that frame; it is then reported with that fate, on the frame's line
// while the frame is held back, else on a line of its own. A broadcast
// that comes back answers the oldest host-made broadcast still out, and the
// broadcast IF_Clear empties every camera's sockets. The frames whose time
// ran out are reported unanswered. One warning each says that the camera
// sends replies that answer no frame, and that replies come later than the
// reply timeout.
#ifndef PTZHOST_SESSION_REPLY_ROUTER_H
#define PTZHOST_SESSION_REPLY_ROUTER_H

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

    // Bytes read from the line at nowMs (the report's clock); replyNowMs is
    // the clock the replies are timed on.
    void take(std::span<const std::uint8_t> bytes, std::int64_t nowMs, std::int64_t replyNowMs);
    // The link's count of replies it set aside itself (over UDP).
    void linkUnasked(std::uint64_t total);
    // Reports the frames whose time ran out by replyNowMs.
    void expire(std::int64_t nowMs, std::int64_t replyNowMs);
    // Gives up on every frame still waiting, for the reason given.
    void abandon(CutOff cutOff, std::int64_t nowMs);
    // A host-made broadcast, frame id, left: the chain will pass it back.
    void expectEcho(std::uint64_t id, std::uint64_t tick, std::span<const std::uint8_t> frame, std::uint8_t camera);

    std::uint64_t unmatched() const noexcept { return unmatched_; }
    // True while any camera waits for a reply.
    bool owed() const noexcept;
    std::optional<std::int64_t> nextDeadline() const noexcept;

private:
    // The camera a reply comes from: with one camera, always it; with
    // several, the one of the reply's address, if any.
    DrivenCamera *replier(const visca::Reply &reply) noexcept;
    void takeReply(const visca::Message &message);
    // A broadcast that comes back from the chain (88 ...) answers the
    // oldest host-made broadcast still out; true when it did.
    bool takeEcho(ReplyRecord &reply);
    // Reports a reply matched to camera's frame frameId (0, or no camera:
    // to none), with its frame when that is still held back.
    void reportReply(ReplyRecord reply, DrivenCamera *camera, std::uint64_t frameId);
    // Reports a reply for each frame of camera's it ended besides the one
    // it answers (a cancel, the frames IF_Clear emptied from their sockets).
    void reportAlsoEnded(const ReplyRecord &reply, DrivenCamera &camera, const std::vector<AlsoEnded> &ended);
    void reportOverdue(DrivenCamera &camera, const Overdue &o, CutOff cutOff = CutOff::no);
    void warnUnmatched(const std::string &example);
    void warnLate(std::int64_t delayMs);

    FrameReport &report_;
    Output &output_;
    std::deque<DrivenCamera> &cameras_;
    DrivenCamera *const &chosen_;
    std::int64_t replyTimeoutMs_;
    std::int64_t nowMs_ = 0;
    std::int64_t replyNowMs_ = 0;
    visca::FrameSplitter replies_{visca::FrameSplitter::Overlong::cutLong};
    std::uint64_t unmatched_ = 0;   // replies that answered no frame
    std::uint64_t linkUnasked_ = 0; // of those, the link's own, as last read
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
