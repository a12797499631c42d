// A simulated camera: it takes command frames as they come off the line,
// answers each one as a camera does and keeps the state they set.
#ifndef CAMSIM_CAMERA_H
#define CAMSIM_CAMERA_H

#include <array>
#include <cstdint>
#include <span>

#include "camsim/command_decoder.h"

namespace camsim {

inline constexpr std::size_t presetCount = highestPresetNumber + 1;

// One reply message, at most 4 bytes here: z0 4y FF, z0 5y FF, z0 6y EE FF.
struct ReplyMessage {
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t length = 0;
    std::span<const std::uint8_t> view() const noexcept { return {bytes.data(), length}; }
};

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

// The first byte of every reply from camera address 1..7: 0x90..0xF0.
constexpr std::uint8_t replyHeader(std::uint8_t address) noexcept {
    return static_cast<std::uint8_t>((address + 8u) << 4);
}

ReplyMessage ackMessage(std::uint8_t address, std::uint8_t socket) noexcept;
ReplyMessage completionMessage(std::uint8_t address, std::uint8_t socket) noexcept;
ReplyMessage errorMessage(std::uint8_t address, std::uint8_t socket, std::uint8_t code) noexcept;

} // namespace camsim

#endif
