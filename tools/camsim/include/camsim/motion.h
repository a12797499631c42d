// How far the simulated camera moves in a given time. All positions are
// integers, so that a run on the virtual clock gives exact numbers:
//
//   pan, tilt    microdegrees; pan -170 to +170 degrees (positive right),
//                tilt -30 to +90 degrees (positive up)
//   zoom, focus  thousandths of a position step; zoom 0x0000 (wide) to
//                0x4000 (tele), focus 0x1000 (far) to 0xC000 (near)
//
// The speed scale is linear, one rule for every speed byte:
//   pan or tilt speed byte VV: VV / 4 degrees per second
//       (0x28: 10 deg/s, 0xA6: 41.5 deg/s, 0x9D: 39.25 deg/s, 0xFE: 63.5 deg/s)
//   zoom or focus speed p (low nibble, 0..7): (p + 1) * 256 steps per second;
//       the standard-speed forms (02, 03) drive at p = 3
// A preset recall moves every axis at once at fixed speeds: pan and tilt
// 60 deg/s, zoom and focus 2048 steps/s. Motion stops at the limits.
#ifndef CAMSIM_MOTION_H
#define CAMSIM_MOTION_H

#include <cstdint>

namespace camsim {

inline constexpr std::int64_t microdegrees = 1'000'000; // per degree
inline constexpr std::int64_t stepUnits = 1000;         // per zoom or focus step

inline constexpr std::int64_t panMin = -170 * microdegrees;
inline constexpr std::int64_t panMax = 170 * microdegrees;
inline constexpr std::int64_t tiltMin = -30 * microdegrees;
inline constexpr std::int64_t tiltMax = 90 * microdegrees;
inline constexpr std::int64_t zoomMin = 0x0000 * stepUnits;
inline constexpr std::int64_t zoomMax = 0x4000 * stepUnits;
inline constexpr std::int64_t focusMin = 0x1000 * stepUnits;
inline constexpr std::int64_t focusMax = 0xC000 * stepUnits;

inline constexpr std::uint8_t standardLensSpeed = 3;

// Units per millisecond.
constexpr std::int64_t panTiltRate(std::uint8_t speedByte) noexcept {
    return std::int64_t{speedByte} * (microdegrees / 4000);
}
constexpr std::int64_t lensRate(std::uint8_t speed) noexcept {
    return (std::int64_t{speed & 0x07} + 1) * 256; // (p+1)*256 steps/s = that many units/ms
}
inline constexpr std::int64_t recallPanTiltRate = 60 * microdegrees / 1000;
inline constexpr std::int64_t recallLensRate = 2048;

// Where the camera points and where its lens stands.
struct Position {
    std::int64_t pan = 0;             // microdegrees
    std::int64_t tilt = 0;            // microdegrees
    std::int64_t zoom = zoomMin;      // step units
    std::int64_t focus = focusMin;    // step units
};

// One axis: a position between limits and a signed velocity in units per ms.
struct Axis {
    std::int64_t position;
    std::int64_t min;
    std::int64_t max;
    std::int64_t velocity = 0;
};

// Longer steps than this take every axis to its limit anyway; the bound
// keeps velocity * time far from overflow.
inline constexpr std::uint64_t longestStepMs = 10'000'000;

// Moves the axis for elapsedMs, stopping at its limits. An axis beyond a
// limit (limits narrowed past it) does not move further out, and does not
// jump back either.
void drive(Axis &axis, std::uint64_t elapsedMs) noexcept;
// Moves the position towards target at rate for elapsedMs; true once there.
bool approach(std::int64_t &position, std::int64_t target, std::int64_t rate,
              std::uint64_t elapsedMs) noexcept;
// Milliseconds that approach() needs to cover the distance, rounded up.
std::uint64_t travelMs(std::int64_t from, std::int64_t to, std::int64_t rate) noexcept;

// Positions as the inquiries report them.
std::int16_t hundredthsOfDegree(std::int64_t microdegreesValue) noexcept;
std::uint16_t wholeSteps(std::int64_t units) noexcept;
// A signed 16-bit word of hundredths of a degree (a position or limit
// field), in microdegrees.
constexpr std::int64_t microdegreesOfWord(std::uint32_t word) noexcept {
    const auto low = static_cast<std::int64_t>(word & 0xFFFFu);
    return (low >= 0x8000 ? low - 0x10000 : low) * (microdegrees / 100);
}

} // namespace camsim

#endif
