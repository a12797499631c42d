// The VISCA command frames this driver sends, byte for byte. Each builder is
// a pure function of the header byte and the frame's parameter bytes.
#ifndef KOVAX_TRANSPORT_VISCA_FRAMES_H
#define KOVAX_TRANSPORT_VISCA_FRAMES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace kovax {

inline constexpr std::size_t longestFrame = 9;
inline constexpr std::uint8_t frameTerminator = 0xFF;

struct Frame {
    std::array<std::uint8_t, longestFrame> bytes; // header, body, terminator
    std::uint16_t length;                         // bytes in use
};

// 0x80 OR (low 8 bits of the 0-based address, plus one, on 8 bits).
constexpr std::uint8_t headerByte(std::int32_t cameraAddress) noexcept {
    const auto low = static_cast<std::uint8_t>(static_cast<std::uint32_t>(cameraAddress) + 1u);
    return static_cast<std::uint8_t>(0x80u | low);
}

// Pan directions: 01 left, 02 right, 03 stop. Tilt: 01 up, 02 down, 03 stop.
constexpr Frame panTiltDriveFrame(std::uint8_t header, std::uint8_t panSpeed,
                                  std::uint8_t tiltSpeed, std::uint8_t panDirection,
                                  std::uint8_t tiltDirection) noexcept {
    return {{header, 0x01, 0x06, 0x01, panSpeed, tiltSpeed, panDirection, tiltDirection,
             frameTerminator},
            9};
}

// Drive byte for a level of -7..7: 00 stops; otherwise the direction's high
// nibble over the speed, |level| - 1.
constexpr std::uint8_t driveByte(std::int32_t level, std::uint8_t positiveNibble,
                                 std::uint8_t negativeNibble) noexcept {
    if (level == 0) {
        return 0x00;
    }
    const auto raw = static_cast<std::uint32_t>(level);
    const std::uint32_t speed = (level > 0 ? raw : 0u - raw) - 1u; // |level| - 1, no overflow at INT32_MIN
    return static_cast<std::uint8_t>((level > 0 ? positiveNibble : negativeNibble) | speed);
}

// The same rule as a table for the 15 levels, looked up instead of computed.
inline constexpr std::int32_t driveLevels = 7;

struct DriveBytes {
    std::uint8_t positiveNibble;
    std::uint8_t negativeNibble;
    std::array<std::uint8_t, 2 * driveLevels + 1> byLevel; // index: level + 7

    constexpr DriveBytes(std::uint8_t positive, std::uint8_t negative) noexcept
        : positiveNibble(positive), negativeNibble(negative), byLevel{} {
        for (std::int32_t level = -driveLevels; level <= driveLevels; ++level) {
            byLevel[static_cast<std::size_t>(level + driveLevels)] = driveByte(level, positive, negative);
        }
    }

    // Levels outside -7..7 (none of this driver's) fall back to the rule itself.
    constexpr std::uint8_t operator()(std::int32_t level) const noexcept {
        const auto index = static_cast<std::uint32_t>(level) + driveLevels; // wraps below -7
        return index < byLevel.size() ? byLevel[index] : driveByte(level, positiveNibble, negativeNibble);
    }
};

// Positive levels zoom towards tele (2p), negative towards wide (3p).
inline constexpr DriveBytes zoomDriveBytes{0x20, 0x30};
// Positive levels focus towards near (3p), negative towards far (2p).
inline constexpr DriveBytes focusDriveBytes{0x30, 0x20};

// level -7..7.
constexpr Frame zoomDriveFrame(std::uint8_t header, std::int32_t level) noexcept {
    return {{header, 0x01, 0x04, 0x07, zoomDriveBytes(level), frameTerminator}, 6};
}

// level -7..7.
constexpr Frame focusDriveFrame(std::uint8_t header, std::int32_t level) noexcept {
    return {{header, 0x01, 0x04, 0x08, focusDriveBytes(level), frameTerminator}, 6};
}

constexpr Frame focusModeFrame(std::uint8_t header, bool autoFocus) noexcept {
    return {{header, 0x01, 0x04, 0x38, static_cast<std::uint8_t>(autoFocus ? 0x02 : 0x03),
             frameTerminator},
            6};
}

// step -1, 0 or 1: 0 resets, 1 opens a step (02), -1 closes a step (03).
constexpr Frame irisFrame(std::uint8_t header, std::int32_t step) noexcept {
    std::uint8_t ir = 0x00;
    if (step > 0) {
        ir = 0x02;
    } else if (step < 0) {
        ir = 0x03;
    }
    return {{header, 0x01, 0x04, 0x0B, ir, frameTerminator}, 6};
}

constexpr Frame presetStoreFrame(std::uint8_t header, std::uint8_t number) noexcept {
    return {{header, 0x01, 0x04, 0x3F, 0x01, number, frameTerminator}, 7};
}

constexpr Frame presetRecallFrame(std::uint8_t header, std::uint8_t number) noexcept {
    return {{header, 0x01, 0x04, 0x3F, 0x02, number, frameTerminator}, 7};
}

} // namespace kovax

#endif
