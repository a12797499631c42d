#include "motion/speed_mapping.h"

#include <algorithm>
#include <cmath>

namespace kovax {
namespace {

std::uint8_t lookUpSpeed(const std::array<SpeedStep, 16> &steps, std::int32_t value) noexcept {
    const std::uint32_t m = magnitude(value);
    const auto *step = std::find_if(steps.begin(), steps.end(),
                                    [m](const SpeedStep &s) { return m <= s.bound; });
    return step == steps.end() ? fallbackSpeedCode : step->code;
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

std::int32_t quantizeLevel(std::int32_t value, std::int32_t range, std::int32_t steps) noexcept {
    if (range <= 0 || steps <= 0) {
        return 0;
    }
    const std::int32_t clamped = std::clamp(value, -range, range);
    const double scaled = static_cast<double>(steps) / static_cast<double>(range) *
                              static_cast<double>(clamped) +
                          0.5;
    return static_cast<std::int32_t>(std::floor(scaled));
}

} // namespace kovax
