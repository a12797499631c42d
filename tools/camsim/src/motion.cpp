/*
 * Integer arithmetic for moving axes over elapsed milliseconds, and for turning positions into the
 * units that are reported.
 */
#include "camsim/motion.h"

#include <algorithm>

namespace camsim {

void drive(Axis &axis, std::uint64_t elapsedMs) noexcept {
    // A longer gap counts as longestStepMs only, which also bounds the product below.
    const auto t = static_cast<std::int64_t>(std::min(elapsedMs, longestStepMs));
    const std::int64_t moved = axis.position + axis.velocity * t;
    // Each limit is tested only in the direction of travel, so an axis standing at max can still
    // move back.
    if (axis.velocity > 0 && axis.position < axis.max) {
        axis.position = std::min(moved, axis.max);
    } else if (axis.velocity < 0 && axis.position > axis.min) {
        axis.position = std::max(moved, axis.min);
    }
}

bool approach(std::int64_t &position, std::int64_t target, std::int64_t rate,
              std::uint64_t elapsedMs) noexcept {
    const auto t = static_cast<std::int64_t>(std::min(elapsedMs, longestStepMs));
    const std::int64_t step = rate * t;
    if (position < target) {
        // Lands exactly on the target: from 95 toward 100 with a step of 10 the result is 100, not
        // 105.
        position = target - position <= step ? target : position + step;
    } else if (position > target) {
        position = position - target <= step ? target : position - step;
    }
    return position == target;
}

std::uint64_t travelMs(std::int64_t from, std::int64_t to, std::int64_t rate) noexcept {
    const std::int64_t distance = from < to ? to - from : from - to;
    // Rounds up, so distance 10 at rate 4 takes 3 ms. The rate must be positive.
    return static_cast<std::uint64_t>((distance + rate - 1) / rate);
}

std::int16_t hundredthsOfDegree(std::int64_t value) noexcept {
    // Positions stay within +-170 degrees, so the result fits in 16 bits.
    return static_cast<std::int16_t>(value / (microdegrees / 100));
}

std::uint16_t wholeSteps(std::int64_t units) noexcept {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(units / stepUnits, 0, 0xFFFF));
}

} // namespace camsim
