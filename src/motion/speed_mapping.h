// Turns the host's signed 32-bit values into VISCA direction, speed and level
// bytes. Pure constexpr functions, inline because they run on every movement
// and lens drive; the speed tables are constant data.
#ifndef KOVAX_MOTION_SPEED_MAPPING_H
#define KOVAX_MOTION_SPEED_MAPPING_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace kovax {

struct SpeedStep {
    std::uint32_t bound; // highest magnitude that takes this code
    std::uint8_t code;   // VISCA speed byte
};

// Magnitudes above the last bound fall back to this, the slowest code.
inline constexpr std::uint8_t fallbackSpeedCode = 0x28;

inline constexpr std::array<SpeedStep, 16> panSpeedSteps{{
    {100, 0x28},  {125, 0x36},  {281, 0x44},  {500, 0x52},
    {781, 0x60},  {1125, 0x6E}, {1531, 0x7C}, {2000, 0x8A},
    {2531, 0x98}, {3125, 0xA6}, {3781, 0xB4}, {4500, 0xC2},
    {5281, 0xD0}, {6125, 0xDE}, {7031, 0xEC}, {8000, 0xFE},
}};

inline constexpr std::array<SpeedStep, 16> tiltSpeedSteps{{
    {19, 0x28},   {77, 0x30},   {175, 0x38},  {311, 0x40},
    {486, 0x48},  {700, 0x50},  {953, 0x58},  {1246, 0x60},
    {1576, 0x68}, {1946, 0x70}, {2355, 0x78}, {2803, 0x80},
    {3290, 0x88}, {3815, 0x90}, {4380, 0x98}, {4984, 0x9D},
}};

// Ranges and step counts of the three scaled controls.
inline constexpr std::int32_t zoomRange = 80;
inline constexpr std::int32_t zoomSteps = 7;
inline constexpr std::int32_t focusRange = 1000;
inline constexpr std::int32_t focusSteps = 7;
inline constexpr std::int32_t irisRange = 1;
inline constexpr std::int32_t irisSteps = 1;

// |x| without overflow: the most negative value has magnitude 2^31.
constexpr std::uint32_t magnitude(std::int32_t x) noexcept {
    return x < 0 ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
}

// 1 if x > 0, 2 if x < 0, 3 if x is 0.
constexpr std::uint8_t directionCode(std::int32_t x) noexcept {
    if (x > 0) {
        return 1;
    }
    return x < 0 ? 2 : 3;
}

// Pan direction: 01 for a negative pan value, 02 for a positive one (right),
// 03 for zero, i.e. directionCode of the reversed sign. A function of its own
// because directionCode(-pan) would overflow at INT32_MIN.
constexpr std::uint8_t panDirectionCode(std::int32_t pan) noexcept {
    if (pan < 0) {
        return 1;
    }
    return pan > 0 ? 2 : 3;
}

// The code of the first step whose bound the magnitude does not exceed, found
// in four halvings of the 16 steps once the fallback above the last bound is
// ruled out. The rule itself; the calls look its result up in a table.
constexpr std::uint8_t searchSpeed(const std::array<SpeedStep, 16> &steps, std::int32_t value) noexcept {
    const std::uint32_t m = magnitude(value);
    if (m > steps[15].bound) {
        return fallbackSpeedCode;
    }
    std::size_t i = m > steps[7].bound ? 8u : 0u;
    i += m > steps[i + 3].bound ? 4u : 0u;
    i += m > steps[i + 1].bound ? 2u : 0u;
    i += m > steps[i].bound ? 1u : 0u;
    return steps[i].code;
}

// searchSpeed for every magnitude up to the last bound, computed at compile
// time: one byte per magnitude (8,001 for pan, 4,985 for tilt), so that a
// movement costs one compare and one load per axis.
template <std::uint32_t LastBound> struct SpeedTable {
    std::array<std::uint8_t, LastBound + 1> byMagnitude;

    constexpr explicit SpeedTable(const std::array<SpeedStep, 16> &steps) noexcept : byMagnitude{} {
        for (std::uint32_t m = 0; m <= LastBound; ++m) {
            byMagnitude[m] = searchSpeed(steps, static_cast<std::int32_t>(m));
        }
    }

    // Magnitudes above the last bound take the fallback, as in searchSpeed.
    constexpr std::uint8_t operator()(std::int32_t value) const noexcept {
        const std::uint32_t m = magnitude(value);
        return m <= LastBound ? byMagnitude[m] : fallbackSpeedCode;
    }
};

inline constexpr SpeedTable<panSpeedSteps[15].bound> panSpeedTable{panSpeedSteps};
inline constexpr SpeedTable<tiltSpeedSteps[15].bound> tiltSpeedTable{tiltSpeedSteps};

constexpr std::uint8_t panSpeedCode(std::int32_t pan) noexcept {
    return panSpeedTable(pan);
}

constexpr std::uint8_t tiltSpeedCode(std::int32_t tilt) noexcept {
    return tiltSpeedTable(tilt);
}

// value clamped to [-range, range], scaled to [-steps, steps] and rounded
// half up. 0 when range or steps is not positive.
//
// Exact integer form of floor(steps / range * c + 0.5), c the clamped value:
// floor((2 steps c + range) / (2 range)). Adding steps whole levels makes the
// dividend non-negative, so the division is an unsigned one:
// (2 steps (c + range) + range) / (2 range) - steps. The dividend is at most
// range (4 steps + 1), below 2^64 for any 32-bit arguments. Inline, so that
// for the constant ranges and steps of the callers the division is by a
// constant, and 32 bits wide where the dividend fits.
constexpr std::int32_t quantizeLevel(std::int32_t value, std::int32_t range,
                                     std::int32_t steps) noexcept {
    if (range <= 0 || steps <= 0) {
        return 0;
    }
    const auto r = static_cast<std::uint32_t>(range);
    const auto s = static_cast<std::uint32_t>(steps);
    const std::int32_t clamped = value < -range ? -range : (value > range ? range : value);
    const std::uint32_t offset = static_cast<std::uint32_t>(clamped) + r; // c + range, 0..2 range
    std::uint32_t shifted; // the level plus steps, 0..2 steps
    if (std::uint64_t{r} * (4 * std::uint64_t{s} + 1) <= UINT32_MAX) {
        shifted = (2 * s * offset + r) / (2 * r);
    } else {
        shifted = static_cast<std::uint32_t>((2 * std::uint64_t{s} * offset + r) / (2 * std::uint64_t{r}));
    }
    return static_cast<std::int32_t>(shifted - s);
}

} // namespace kovax

#endif
