// The simulated camera without a clock, as ptzhost runs it in process: it
// takes command frames as they come off the line, answers each one at once
// with ACK and completion, and keeps the drives and presets they set (not
// positions: CameraModel and Chain move in time).
#ifndef CAMSIM_CAMERA_H
#define CAMSIM_CAMERA_H

#include <array>
#include <cstdint>
#include <span>

#include "camsim/command_decoder.h"
#include "camsim/message.h"
#include "camsim/replies.h"

namespace camsim {

inline constexpr std::size_t presetCount = highestPresetNumber + 1;

using ReplyMessage = Message;

// The camera's answer to one frame: ACK and completion, one error, or
// nothing for a frame that is not addressed to a camera.
struct Replies {
    std::array<ReplyMessage, 2> messages{};
    std::uint8_t count = 0;
};

struct CameraState {
    PanDirection pan = PanDirection::stop;
    TiltDirection tilt = TiltDirection::stop;
    std::uint8_t panSpeed = 0;          // last VV byte, 0 before any drive
    std::uint8_t tiltSpeed = 0;         // last WW byte
    LensDrive zoom;                     // current zoom drive
    LensDrive focus;                    // current focus drive
    FocusMode focusMode = FocusMode::automatic; // cameras start in auto focus
    std::int32_t irisSteps = 0;         // steps up from the reset position
    std::array<bool, presetCount> stored{};     // presets stored so far
    std::int16_t lastRecalled = -1;     // -1: none recalled yet
    std::uint32_t recalls = 0;          // preset recalls accepted
    std::uint8_t lastAddress = 0;       // address of the last accepted frame
    std::uint32_t accepted = 0;         // frames carried out
    std::uint32_t rejected = 0;         // frames answered with an error
    std::uint32_t ignored = 0;          // frames not addressed to a camera
};

class Camera {
public:
    // Carries out one complete frame and returns the camera's replies.
    Replies receive(std::span<const std::uint8_t> frame) noexcept;
    const CameraState &state() const noexcept { return state_; }

private:
    void apply(const Command &command) noexcept;
    CameraState state_;
};

} // namespace camsim

#endif
