// One driver instance and the camera behind it, driven the way a host
// application does: calls go to the driver, the timer tick goes out at the
// clock's pace, and each frame the driver writes is put on the link (the
// simulated camera, a serial line, a network transport) and reported when
// it leaves; each reply is reported when it arrives, with the frame it
// answers.
#ifndef PTZHOST_SESSION_HOST_SESSION_H
#define PTZHOST_SESSION_HOST_SESSION_H

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "visca/reply.h"
#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "link/link.h"
#include "report/output.h"
#include "session/reply_matcher.h"
#include "session/tick_clock.h"

namespace ptzhost {

struct SessionSettings {
    std::int64_t replyTimeoutMs = 1000;   // for an ACK, and for a completion after it
    std::int64_t recallTimeoutMs = 10000; // for a preset recall's completion
    // Replies are timed on the real clock, as on any real link; only the
    // simulated camera on the virtual clock, which answers at once, is
    // timed on the virtual clock.
    bool realTimeReplies = true;
    // Asked between reads and ticks: true when the run must stop (a signal).
    bool (*stopRequested)() noexcept = nullptr;
    // The camera (1..7) that host-made inquiries ask until a frame of the
    // driver names one in its header.
    std::uint8_t cameraAddress = 1;
};

class HostSession {
public:
    // link is open and outlives the session.
    HostSession(const DriverApi &api, const Capabilities &caps, TickClock &clock, Output &output,
                Link &link, const SessionSettings &settings) noexcept;
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;
    ~HostSession();

    // kovax_init with the parameter text (nullptr when absent).
    bool create(const std::optional<std::string> &parameters);

    // The host's commands; each reports its call. line is the script line,
    // 0 for a key, -1 for the host's own calls.
    std::int32_t move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, int line,
                      const std::string &command);
    std::int32_t execute(std::int32_t code, std::int32_t value, int line, const std::string &command);
    // A frame the host makes itself (a script's send or inquire), checked
    // by the caller: it leaves at once, as it stands, and is matched and
    // reported like the driver's frames; a cancel waits for its answer. A
    // frame that no camera answers (a broadcast) waits for nothing; its
    // replies are reported on their own.
    void sendRaw(std::span<const std::uint8_t> frame, int line, const std::string &command);
    // The camera the driver talks to: the address of its last frame's
    // header, or the one in the settings before it sent any.
    std::uint8_t cameraAddress() const noexcept { return address_; }

    // Reads the camera's replies until the given moment (real clock), or
    // those already there (virtual clock). Returns early when the run must
    // stop.
    void service(TickClock::Clock::time_point until);
    // The next timer tick: kovax_execute(instance, execTimerTick, 0). A
    // tick more than one interval late drops the missed ones and restarts
    // the schedule from itself. On the virtual clock, a frame on a real
    // link waits here until it is answered (its ACK, for a preset recall)
    // or overdue.
    void runTick();
    // service() up to the next tick's moment, then the tick.
    void advance();
    TickClock::Clock::time_point nextTickDue() const noexcept;

    // True once nothing is queued any more and the focus countdown, if one
    // was started, has run out and its frame has left.
    bool settled() const noexcept;
    // True when the last tick found nothing to send.
    bool idle() const noexcept { return tick_ > 0 && !lastTickSent_; }
    // True when the run must end: a stop was requested or the output failed.
    bool mustStop() const noexcept;

    // Ends the run: waits for the replies still owed, within their
    // timeouts. When the run must stop (before or during that wait), stops
    // the camera as a host does on its way out: kovax_movePtz(0, 0, 0), and
    // focus drive 0 if a focus drive runs; ticks until those frames have
    // left and waits for their replies, for at most 2 s in all. Then
    // releases the instance and reports the end.
    void wrapUp();

    std::uint64_t ticks() const noexcept { return tick_; }
    // Every frame that left, with those that wait for no reply.
    std::uint64_t frames() const noexcept { return framesSent_; }
    const ReplyCounts &counts() const noexcept { return matcher_.counts(); }
    // True when a frame got an error reply or went unanswered.
    bool cameraFailed() const noexcept { return counts().errors > 0 || counts().unanswered > 0; }
    // The last frame sent, with the replies matched to it so far.
    const FrameRecord &lastFrame() const noexcept { return last_; }
    const std::string &deviceError() const noexcept { return deviceError_; }
    std::int32_t intervalMs() const noexcept { return clock_.intervalMs(); }

private:
    static int KOVAX_CALL onWrite(uintptr_t hostValue, const uint8_t *bytes, uint32_t count);
    // awaited: the frame waits for its replies in the matcher; origin, when
    // not empty, says where a host-made frame came from.
    void transmit(const std::uint8_t *bytes, std::uint32_t count, bool awaited = true,
                  const std::string &origin = {});
    void readLink(std::int64_t timeoutMs);
    void takeReply(const visca::Message &message);
    // Reports a reply for each frame it ended besides the one it answers
    // (a cancel, the frames IF_Clear emptied from their sockets).
    void reportAlsoEnded(const ReplyRecord &reply, const std::vector<AlsoEnded> &ended);
    // Reports a reply matched to frameId (0: to none), with its frame when
    // that is still held back.
    void reportReply(ReplyRecord reply, std::uint64_t frameId);
    // A broadcast that comes back from the chain (88 ...) answers the
    // oldest host-made broadcast still out; true when it did.
    bool takeEcho(ReplyRecord &reply);
    void expireOverdue();
    void reportOverdue(const Overdue &o, CutOff cutOff = CutOff::no);
    // Reads until the last frame is answered (its ACK, for a recall) or overdue.
    void awaitLastFrame();
    // Reports the frame held back for its first replies.
    void flushHeld();
    std::int64_t replyNowMs() const noexcept;
    // The longest single read while a stop request may come.
    static constexpr std::int64_t stopCheckMs = 50;
    // How long a read may wait: until `until`, or the next reply deadline,
    // and at most stopCheckMs.
    std::int64_t readWaitMs(TickClock::Clock::time_point until) const noexcept;
    // Sends the stop frames, one a tick; returns when their answers are due:
    // one tick after the last of them left.
    TickClock::Clock::time_point stopCamera(TickClock::Clock::time_point giveUp);
    // Reads until no reply is owed (each frame within its timeouts), giveUp
    // comes, or, with untilStop, a stop is requested.
    void awaitOwed(TickClock::Clock::time_point giveUp, bool untilStop);
    // Gives up on what is still owed, releases the instance, reports the end.
    void release();
    void reportCall(const std::string &function, std::vector<std::int64_t> args, std::int32_t result,
                    int line, const std::string &command);

    const DriverApi &api_;
    TickClock &clock_;
    Output &output_;
    Link &link_;
    SessionSettings settings_;
    ReplyMatcher matcher_;
    visca::FrameSplitter replies_{visca::FrameSplitter::Overlong::cutLong};
    DriverInstance *instance_ = nullptr;
    std::uint64_t focusTimeoutTicks_;
    std::uint64_t tick_ = 0;
    std::uint64_t unmatched_ = 0;   // replies that answered no frame
    std::uint64_t ticksSinceArmed_ = 0;
    bool armed_ = false;            // a focus countdown was started
    bool focusDriving_ = false;     // the last focus drive asked for was not 0
    bool lastTickSent_ = false;     // the last tick wrote a frame
    std::optional<FrameRecord> held_; // the frame that left, not yet reported
    std::uint64_t lastId_ = 0;      // the last frame's id in the matcher
    bool lastRecall_ = false;       // the last frame is a preset recall
    FrameRecord last_;
    std::string deviceError_;
    std::uint8_t address_;
    std::uint64_t framesSent_ = 0;
    struct Echo {
        std::uint64_t tick = 0;
        std::vector<std::uint8_t> frame;
    };
    std::deque<Echo> echoes_; // host-made broadcasts, oldest first, until the chain passes them back
};

} // namespace ptzhost

#endif
