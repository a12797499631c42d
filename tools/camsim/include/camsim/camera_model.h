// One simulated camera on the virtual or the real clock: it moves as the
// frames tell it (see motion.h for the speed scale), stores and recalls
// presets, and answers on its two command sockets as a camera does:
//
//   - a command takes the lowest free socket y and gets ACK (z0 4y FF), then
//     its completion (z0 5y FF) on the same socket: at once for drives,
//     focus mode, iris and preset store; on arrival for a preset recall;
//   - with both sockets busy (two recalls under way) a command gets
//     "command buffer full" (z0 60 03 FF) and is not carried out;
//   - recalls run one after the other; a pan/tilt, zoom or focus drive ends
//     every recall under way where the camera stands, with its completion;
//   - inquiries take no socket and are answered at once (y0 50 ... FF);
//   - a preset never stored holds the home position: pan 0, tilt 0, zoom
//     wide, focus far;
//   - focus drives move the focus in either focus mode.
//
// Time comes from the caller as milliseconds on any monotonic clock; a
// moment earlier than the last one counts as the last one.
#ifndef CAMSIM_CAMERA_MODEL_H
#define CAMSIM_CAMERA_MODEL_H

#include <array>
#include <cstdint>
#include <optional>

#include "camsim/command_decoder.h"
#include "camsim/motion.h"
#include "camsim/reply_queue.h"

namespace camsim {

inline constexpr std::uint8_t socketCount = 2;

struct CameraStatus {
    PanDirection pan = PanDirection::stop;
    TiltDirection tilt = TiltDirection::stop;
    std::uint8_t panSpeed = 0;      // last VV byte, 0 before any drive
    std::uint8_t tiltSpeed = 0;     // last WW byte
    LensDrive zoom;                 // current zoom drive
    LensDrive focus;                // current focus drive
    FocusMode focusMode = FocusMode::automatic; // cameras start in auto focus
    std::int32_t irisSteps = 0;     // steps up from the reset position
    std::array<std::optional<Position>, highestPresetNumber + 1> presets{};
    std::optional<std::uint8_t> lastRecalled;
    std::uint32_t recalls = 0;      // preset recalls accepted
    std::uint32_t accepted = 0;     // commands carried out
    std::uint32_t rejected = 0;     // messages answered with an error
    std::uint32_t inquiries = 0;    // inquiries answered
};

class CameraModel {
public:
    CameraModel(std::uint8_t address, Fault fault) noexcept : address_(address), fault_(fault) {}

    std::uint8_t address() const noexcept { return address_; } // 1..7, 0 for none
    void setAddress(std::uint8_t address) noexcept { address_ = address; }

    // Moves the camera on to nowMs; recalls that arrive on the way post
    // their completions at the moment of arrival.
    void advanceTo(std::uint64_t nowMs, ReplyQueue &out);
    // The next moment a recall arrives, if one is under way.
    std::optional<std::uint64_t> nextArrivalMs() const noexcept;

    // One message addressed to this camera, decoded; tag comes back with
    // each reply to it.
    void receive(std::uint64_t nowMs, const DecodedCommand &decoded, std::uint64_t tag,
                 ReplyQueue &out);
    // IF_Clear: the sockets are emptied, recalls under way are abandoned
    // where the camera stands, without completion.
    void clearSockets() noexcept;

    Position position() const noexcept;
    const CameraStatus &status() const noexcept { return status_; }
    std::uint8_t busySockets() const noexcept { return recallCount_; }

private:
    struct Recall {
        std::uint8_t socket = 0;
        std::uint8_t preset = 0;
        std::uint64_t tag = 0;
    };

    void reply(const Message &message, std::uint64_t tag, ReplyQueue &out) const {
        out.post(nowMs_, message, tag, address_);
    }
    void answerInquiry(CommandKind kind, std::uint64_t tag, ReplyQueue &out);
    void carryOut(const Command &command, std::uint8_t socket, std::uint64_t tag, ReplyQueue &out);
    void startRecall(std::uint64_t atMs) noexcept;
    void finishRecall(std::uint64_t atMs, ReplyQueue &out);
    void endRecalls(ReplyQueue &out);
    std::optional<std::uint8_t> freeSocket() const noexcept;

    std::uint8_t address_;
    Fault fault_;
    std::uint64_t nowMs_ = 0;
    Axis pan_{0, panMin, panMax};
    Axis tilt_{0, tiltMin, tiltMax};
    Axis zoom_{zoomMin, zoomMin, zoomMax};
    Axis focus_{focusMin, focusMin, focusMax};
    std::array<Recall, socketCount> recalls_{}; // [0] is under way, [1] waits
    std::uint8_t recallCount_ = 0;
    Position target_;
    std::uint64_t arrivalMs_ = 0;
    CameraStatus status_;
};

} // namespace camsim

#endif
