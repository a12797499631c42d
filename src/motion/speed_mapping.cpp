#include "motion/speed_mapping.h"

#include <cstddef>

namespace kovax {
namespace {

// The first step whose bound is not exceeded, found in four halvings of the
// 16 steps once the fallback above the last bound is ruled out.
std::uint8_t lookUpSpeed(const std::array<SpeedStep, 16> &steps, std::int32_t value) noexcept {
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

} // namespace

std::uint8_t directionCode(std::int32_t x) noexcept {
    if (x > 0) {
        return 1;
    }
    return x < 0 ? 2 : 3;
}

std::uint8_t panSpeedCode(std::int32_t pan) noexcept {
    return lookUpSpeed(panSpeedSteps, pan);
}

std::uint8_t tiltSpeedCode(std::int32_t tilt) noexcept {
    return lookUpSpeed(tiltSpeedSteps, tilt);
}

} // namespace kovax
