// The cameras on one line, each with its driver instance (DrivenCamera),
// driven the way a host application does: calls go to the chosen camera's
// driver, the timer tick goes out at the clock's pace to every instance,
// and each frame a driver writes is put on the link (the simulated camera,
// a serial line, a network transport) and reported when it leaves. The
// session is the line and the tick (host_session.cpp); what comes back is
// the ReplyRouter's, which routes each reply to its camera and reports it
// with the fate that camera's matcher decided; the way out is WayOut's
// (way_out.cpp). With SessionSettings::reconnect a link that fails is the
// camera going away, not the end: the session gets it back (reconnect.h).
#ifndef PTZHOST_SESSION_HOST_SESSION_H
#define PTZHOST_SESSION_HOST_SESSION_H

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>
#include <span>
#include <string>

#include "visca/reply.h"
#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "link/link.h"
#include "report/output.h"
#include "session/driven_camera.h"
#include "session/frame_pacer.h"
#include "session/frame_report.h"
#include "session/reply_matcher.h"
#include "session/reconnect.h"
#include "session/reply_router.h"
#include "session/tick_clock.h"

namespace visca {
struct Decoded;
}

namespace ptzhost {

class WayOut;
class PositionPoll;

struct SessionSettings {
    std::int64_t replyTimeoutMs = 1000;   // for an ACK, and for a completion after it
    std::int64_t recallTimeoutMs = 10000; // for a preset recall's completion
    // Replies are timed on the real clock, as on any real link; only the
    // simulated camera on the virtual clock, which answers at once, is
    // timed on the virtual clock.
    bool realTimeReplies = true;
    // Asked between reads and ticks: true when the run must stop (a signal).
    bool (*stopRequested)() noexcept = nullptr;
    // True once a second request came: the way out sends the stop frames
    // that are due and waits for no answer.
    bool (*hurryRequested)() noexcept = nullptr;
    // The number of the signal that stopped the run, for the end record.
    int (*stopSignal)() noexcept = nullptr;
    // With one camera: its address (1..7), which host-made inquiries ask
    // until a frame of the driver names one in its header.
    std::uint8_t cameraAddress = 1;
    // The cameras on the line (1..7). With several, camera K has address K
    // and each reply goes to the camera of the address it comes from.
    std::uint8_t cameras = 1;
    // Get a lost camera back (see reconnect.h) instead of ending the run:
    // frames the drivers write while it is away are dropped unsent; when
    // it is back the camera gets IF_Clear, the stop of each drive the last
    // frames that reached it left running, then the movement and focus
    // drive still asked for, each once the one before it was answered.
    bool reconnect = false;
};

class HostSession {
public:
    // link is open and outlives the session.
    HostSession(const DriverApi &api, const Capabilities &caps, TickClock &clock, Output &output,
                Link &link, const SessionSettings &settings) noexcept;
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;
    ~HostSession();

    // kovax_init for each camera, camera 1 first, with its parameter text
    // (nullptr when absent); parameters holds one text per camera.
    bool create(const std::vector<std::optional<std::string>> &parameters);
    bool create(const std::optional<std::string> &parameters) {
        return create(std::vector<std::optional<std::string>>{parameters});
    }

    std::uint8_t cameras() const noexcept { return static_cast<std::uint8_t>(cameras_.size()); }
    // Chooses the camera (1..cameras()) that move, execute and inquiries
    // drive from now on; false, choosing nothing, for another number.
    bool select(std::uint8_t camera) noexcept;
    std::uint8_t selected() const noexcept { return chosen_->number(); }

    // The host's commands to the chosen camera; each reports its call.
    // line is the script line, 0 for a key, -1 for the host's own calls.
    std::int32_t move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, int line,
                      const std::string &command);
    std::int32_t execute(std::int32_t code, std::int32_t value, int line, const std::string &command);
    // A frame the host makes itself (a script's send or inquire), checked
    // by the caller: it leaves as it stands, once the frame before it was
    // answered or given up (frame_pacer.h), and is matched and
    // reported like the driver's frames, as the frame of the camera its
    // header names (a broadcast: of the chosen one); a cancel waits for its
    // answer. A frame that no camera answers (a broadcast) waits for
    // nothing; its replies are reported on their own. So does a frame to an
    // address that no camera of the run has: its replies answer no frame.
    void sendRaw(std::span<const std::uint8_t> frame, int line, const std::string &command);
    // The address the chosen camera's driver talks to: that of its last
    // frame's header, or the one it was given before it sent any.
    std::uint8_t cameraAddress() const noexcept { return chosen_->address(); }

    // Reads the camera's replies until the given moment (real clock), or
    // those already there (virtual clock). Returns early when the run must
    // stop.
    void service(TickClock::Clock::time_point until);
    // The next timer tick: kovax_execute(instance, execTimerTick, 0) on
    // each camera's instance, camera 1 first. A tick more than one
    // interval late drops the missed ones and restarts the schedule from
    // itself. On the virtual clock, a frame on a real link waits here until
    // it is answered (its ACK, for a preset recall) or overdue.
    void runTick();
    // service() up to the next tick's moment, then the tick.
    void advance();
    TickClock::Clock::time_point nextTickDue() const noexcept;

    // True once nothing is queued any more and every camera's focus
    // countdown, if one was started, has run out and its frame has left.
    bool settled() const noexcept;
    // True when the last tick found nothing to send to any camera and no
    // frame waits for its turn to go out.
    bool idle() const noexcept { return tick_ > 0 && !lastTickSent_ && pacer_.empty(); }
    // True when the run must end: a stop was requested or the output failed.
    bool mustStop() const noexcept;

    // The way out (way_out.cpp), stop first. What the run left
    // moving or driving focus is stopped at once, through the driver
    // (kovax_movePtz(0, 0, 0), focus drive 0) and with a frame of the host's
    // own for each drive a send line started; after a stop request every
    // camera is stopped. The ticks go on until those frames have left and,
    // when the run ends on its own, until the driver's focus countdown and
    // its manual-focus frame are done. Then the replies still owed are
    // waited for, each frame within its own timeouts (after a stop request
    // only those of the stop frames). A stop request during the way out
    // stops every camera and drops the countdown; a second one sends the
    // stop frames still due and waits for no answer, which the report then
    // says. Then the instances are released and the end reported with its
    // reason: `reason` (the script's end, the keyboard's quit), or the
    // signal, the closed connection or the line error that ended the run.
    void wrapUp(EndReason reason = EndReason::scriptDone);

    std::uint64_t ticks() const noexcept { return tick_; }
    // Every frame that left, with those that wait for no reply.
    std::uint64_t frames() const noexcept { return framesSent_; }
    // The outcomes of every camera added up.
    Outcomes counts() const noexcept;
    // True when a frame of any camera got an error reply, went unanswered,
    // was cancelled by the camera on its own or ended ambiguous, or when
    // frames were dropped unsent while the camera was away.
    bool cameraFailed() const noexcept;
    // The last frame the chosen camera sent, with the replies matched to it so far.
    const FrameRecord &lastFrame() const noexcept { return chosen_->last; }
    // The same of camera n (1..cameras()).
    const FrameRecord &lastFrame(std::uint8_t n) const noexcept { return cameras_[n - 1u].last; }
    // The last frame that left on the line, whichever camera sent it.
    const FrameRecord &latestFrame() const noexcept { return latest_->last; }
    const std::string &deviceError() const noexcept { return deviceError_; }
    // True while the camera is away and the session reconnects.
    bool away() const noexcept { return reconnect_.away(); }
    std::int32_t intervalMs() const noexcept { return clock_.intervalMs(); }

    // Asks the cameras where they point (position_poll.h): right after a
    // tick that sent nothing, when no frame waits, never on the way out.
    // nullptr: no such inquiries (the default). The poll outlives the session
    // or is taken back first.
    void pollPositions(PositionPoll *poll) noexcept { positions_ = poll; }

private:
    friend class DrivenCamera; // its driver writes through transmit()
    friend class WayOut;       // the way out drives the line as the run did

    // camera: whose frame it is; awaited: the frame waits for its replies
    // in that camera's matcher; origin, when not empty, says where a
    // host-made frame came from; stranger, when not 0, is the address of
    // no camera of the run that the frame goes to, which its record names.
    // The frame leaves at once, or waits its turn (frame_pacer.h).
    void transmit(DrivenCamera &camera, const std::uint8_t *bytes, std::uint32_t count, bool awaited = true,
                  const std::string &origin = {}, std::uint8_t stranger = 0, bool echo = false);
    // Puts a frame on the link, with its record.
    void put(const Outgoing &frame);
    // Sends the frames waiting whose turn came, oldest first.
    void pump();
    // Frames wait their turn: not once the line failed (the stops are then
    // sent without waiting) nor after a second stop request on the way out,
    // nor once the way out's ticks for the stop ran out.
    bool pacing() const noexcept;
    // Frames that waited to go out and never will, each with a warning that
    // says why (`why`); lost: counted as dropped unsent, a failure of the
    // run (not so a frame a newer one of its kind replaced).
    void giveUp(const std::vector<Outgoing> &frames, const std::string &why, bool lost = true);
    // Every frame still waiting to go out, given up for that reason.
    void dropWaiting(const std::string &why) { giveUp(pacer_.takeAll(), why); }
    std::int32_t move(DrivenCamera &camera, std::int32_t pan, std::int32_t tilt, std::int32_t zoom, int line,
                      const std::string &command);
    std::int32_t execute(DrivenCamera &camera, std::int32_t code, std::int32_t value, int line,
                         const std::string &command);
    // The camera a host-made frame is for: the one its header names, the
    // chosen one for a broadcast; nullptr for an address that no camera
    // of the run has.
    DrivenCamera *addressee(std::span<const std::uint8_t> frame) noexcept;
    // Keeps track of the drives a host-made frame started (hostMade) or a
    // frame of the driver's took back.
    void noteDrive(DrivenCamera &camera, const visca::Decoded &d, bool hostMade);
    // A pan/tilt, zoom or focus drive frame that stops its drive.
    static bool isDriveStop(const visca::Decoded &d) noexcept;
    // Reads the link, at most timeoutMs, and hands what came to the router;
    // while the camera is away, waits as long for the next attempt.
    void readLink(std::int64_t timeoutMs);
    // True when a failure of the link is the camera going away, not the end.
    bool reconnects() const noexcept { return settings_.reconnect && wayOut_ == nullptr; }
    // The camera went away: the frames in flight are cut off, a warning
    // names what it may still be doing, the first attempt is scheduled.
    void lose(const std::string &reason);
    // Over a link that cannot fail (UDP): nothing came back for the reply
    // timeout while a reply was owed.
    bool silentTooLong() const noexcept;
    // An attempt, when one is due; else waits at most timeoutMs for it.
    void retry(std::int64_t timeoutMs);
    // The camera is back: IF_Clear, the stops, what is still held.
    void comeBack();
    // A warning for each camera whose drives were left running when the line went.
    void warnLeftRunning(const std::vector<std::vector<std::string>> &running);
    // Keeps track of the drives the frames that reached the camera left running.
    void noteSent(DrivenCamera &camera, const visca::Decoded &d);
    // Reads until the camera's last frame is answered (its ACK, for a
    // recall) or overdue.
    void awaitLastFrame(const DrivenCamera &camera);
    // Reports the frame held back for its first replies.
    void flushHeld() { report_.flush(); }
    std::int64_t replyNowMs() const noexcept;
    // The longest single read while a stop request may come.
    static constexpr std::int64_t stopCheckMs = 50;
    // How long a read may wait: until `until`, or the next reply deadline,
    // and at most stopCheckMs.
    std::int64_t readWaitMs(TickClock::Clock::time_point until) const noexcept;
    // The position inquiry due after a tick, if one is (host_session_position.cpp).
    void askPosition();
    void reportCall(const DrivenCamera &camera, const std::string &function, std::vector<std::int64_t> args,
                    std::int32_t result, int line, const std::string &command);

    const DriverApi &api_;
    TickClock &clock_;
    Output &output_;
    Link &link_;
    SessionSettings settings_;
    std::deque<DrivenCamera> cameras_; // camera 1 first; never resized, the drivers hold their addresses
    DrivenCamera *chosen_ = nullptr;
    const DrivenCamera *latest_ = nullptr; // the camera whose frame left last
    std::uint64_t tick_ = 0;
    bool lastTickSent_ = false;     // the last tick wrote a frame
    std::string deviceError_;
    std::uint64_t framesSent_ = 0;
    std::uint64_t lastFrameId_ = 0; // frames are numbered from 1 as they leave
    FrameReport report_;            // the frame that left, held back for its first replies
    ReplyRouter router_;
    FramePacer pacer_;              // the frames that wait for their turn to go out
    bool pumping_ = false;          // pump() is sending
    WayOut *wayOut_ = nullptr;      // while the way out runs: it keeps its stop frames
    PositionPoll *positions_ = nullptr;
    Reconnect reconnect_;
    // Since when a reply has been owed and nothing came (for silentTooLong).
    std::optional<std::int64_t> unheardSinceMs_;
    bool attempted_ = false;        // an attempt was made since the last tick
};

} // namespace ptzhost

#endif
