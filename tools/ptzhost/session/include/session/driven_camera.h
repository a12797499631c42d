// One camera on the line as the host keeps it: its driver instance, the
// matcher of its replies, its focus countdown and the last frame it sent.
// The line itself (link, clock, ticks, the way out) is HostSession's.
#ifndef PTZHOST_SESSION_DRIVEN_CAMERA_H
#define PTZHOST_SESSION_DRIVEN_CAMERA_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver_loader.h"
#include "records/records.h"
#include "session/reply_matcher.h"

namespace ptzhost {

class HostSession;

class DrivenCamera {
public:
    // number: 1..7, as records and the script's camera lines name it;
    // address: the VISCA address its frames name until the driver says.
    DrivenCamera(HostSession &line, std::uint8_t number, std::uint8_t address, std::int64_t replyTimeoutMs,
                 std::int64_t recallTimeoutMs, std::uint64_t focusTimeoutTicks) noexcept
        : line_(line), number_(number), address_(address), matcher_(replyTimeoutMs, recallTimeoutMs),
          focusTimeoutTicks_(focusTimeoutTicks) {}
    DrivenCamera(const DrivenCamera &) = delete;
    DrivenCamera &operator=(const DrivenCamera &) = delete;

    // The driver's write function for this camera: hostValue is the camera.
    static int KOVAX_CALL onWrite(uintptr_t hostValue, const uint8_t *bytes, uint32_t count);

    std::uint8_t number() const noexcept { return number_; }
    std::uint8_t address() const noexcept { return address_; }
    void setAddress(std::uint8_t address) noexcept { address_ = address; }

    DriverInstance *instance = nullptr;
    ReplyMatcher &matcher() noexcept { return matcher_; }
    const ReplyMatcher &matcher() const noexcept { return matcher_; }

    // The focus countdown: started by a movement, a focus or an iris drive.
    void arm() noexcept {
        armed_ = true;
        ticksSinceArmed_ = 0;
    }
    void ticked() noexcept { ++ticksSinceArmed_; }
    // True once the countdown, if one was started, has run out.
    bool countdownOver() const noexcept { return !armed_ || ticksSinceArmed_ > focusTimeoutTicks_; }
    bool focusDriving = false;     // the last focus drive asked for was not 0
    bool moving = false;           // the last movement asked for was not (0, 0, 0)
    // Drives that a host-made frame (a script's send) started and nothing
    // has stopped since: the driver does not know them, so the way out
    // stops them with frames of its own. A frame of the driver's for the
    // same drive puts the camera back in the driver's hands.
    enum RawDrive : std::uint8_t { rawPanTilt, rawZoom, rawFocus, rawDriveCount };
    std::array<bool, rawDriveCount> rawDriving{};
    bool anyRawDriving() const noexcept { return rawDriving[0] || rawDriving[1] || rawDriving[2]; }
    // The drives that the last frames which left (the driver's or the
    // host's) left running: what the camera may be doing when the line is lost.
    std::array<bool, rawDriveCount> sentDriving{};
    // The stops that left since, each by its frame's id, until their
    // completion: one cut off by another loss may never have reached the
    // camera, so that drive counts as running again.
    std::array<std::uint64_t, rawDriveCount> stopUnconfirmed{};
    // The host's own frame that stops a drive at this camera's address:
    // 8x 01 06 01 01 01 03 03 FF, 8x 01 04 07 00 FF, 8x 01 04 08 00 FF.
    std::vector<std::uint8_t> stopFrame(RawDrive drive) const;
    // "pan/tilt", "zoom", "focus": the drives set in drives, in that order.
    static std::vector<std::string> named(const std::array<bool, rawDriveCount> &drives);
    // The last movement and focus drive asked for, which the camera gets
    // again when it comes back while they are still held.
    std::array<std::int32_t, 3> lastMove{};
    std::int32_t lastFocus = 0;

    // True when a frame got an error reply, went unanswered, was cancelled
    // by the camera with no cancel of the run's, or ended ambiguous.
    bool failed() const noexcept {
        const Outcomes &c = outcomes;
        return c.errors > 0 || c.unanswered > 0 || c.cancelledByCamera > 0 || c.ambiguous > 0;
    }
    // Its frames' fates, counted from their ends as they were decided.
    Outcomes outcomes;
    bool stoppedOnWayOut = false;  // the way out has called its stop

    FrameRecord last;              // the last frame sent, with the replies matched to it so far (for the keyboard's screen)
    std::uint64_t lastId = 0;      // its id; 0: it waits for nothing
    bool lastRecall = false;       // it is a preset recall
    std::uint64_t framesSent = 0;
    bool sentThisTick = false;     // the tick's call wrote a frame
    // The last frame that left for it and waits for a reply, until its
    // first answer or its timeout (frame_pacer.h); pacedAll: it was
    // ptzhost's own or left after the tick it was written in, so that the
    // driver's next frame waits for that answer too.
    std::uint64_t pacedBy = 0;
    bool pacedAll = false;

private:
    HostSession &line_;
    std::uint8_t number_;
    std::uint8_t address_;
    ReplyMatcher matcher_;
    std::uint64_t focusTimeoutTicks_;
    std::uint64_t ticksSinceArmed_ = 0;
    bool armed_ = false;
};

} // namespace ptzhost

#endif
