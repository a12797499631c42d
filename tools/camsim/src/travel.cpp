/*
 * Turns a motion command into a target and a rate for each axis, then moves the axes towards them
 * as time passes. planTravel reads the current positions once to build a Travel, travelMs tells
 * how long its slowest axis needs, travel advances the positions in place, and panTiltArrived
 * compares them with the targets. A relative target is fixed at planning time, so a command is
 * planned once: planning it again midway would add its offset to the new position.
 */
#include "camsim/travel.h"

#include <algorithm>

namespace camsim {
namespace {

using visca::Op;

std::int64_t within(const Axis &axis, std::int64_t target) noexcept {
    return std::clamp(target, axis.min, axis.max);
}

// A speed byte of an absolute or relative move; 00 is the recall rate.
std::int64_t moveRate(std::uint32_t speedByte) noexcept {
    return speedByte == 0 ? recallPanTiltRate : panTiltRate(static_cast<std::uint8_t>(speedByte));
}

} // namespace

// Lists the same operations that planTravel has a case for; one added here alone would get a plan
// that moves nothing.
bool isTravel(Op op) noexcept {
    switch (op) {
    case Op::memoryRecall:
    case Op::absolutePosition:
    case Op::relativePosition:
    case Op::home:
    case Op::panTiltReset:
    case Op::zoomDirect:
    case Op::focusDirect:
    case Op::zoomFocusDirect: return true;
    default: return false;
    }
}

Travel planTravel(const visca::Row &row, const visca::Fields &f, const Axes &axes,
                  const Position &preset) noexcept {
    Travel t;
    // Each axis starts out aimed at its own position, so an axis the command doesn't name stays
    // put.
    for (std::size_t i = 0; i < axisCount; ++i) {
        t.target[i] = axes[i].position;
        t.rate[i] = i == panAxis || i == tiltAxis ? recallPanTiltRate : recallLensRate;
    }
    // The steps are widened to 64 bits before the multiplication, so the product can't wrap at 32.
    const auto lens = [&](AxisIndex axis, std::uint32_t steps) {
        t.target[axis] = within(axes[axis], std::int64_t{steps} * stepUnits);
    };
    switch (row.op) {
    case Op::memoryRecall:
        t.positionJob = true;
        t.target = {within(axes[panAxis], preset.pan), within(axes[tiltAxis], preset.tilt),
                    within(axes[zoomAxis], preset.zoom), within(axes[focusAxis], preset.focus)};
        break;
    case Op::absolutePosition:
    case Op::relativePosition: {
        const bool relative = row.op == Op::relativePosition;
        t.positionJob = true;
        t.rate[panAxis] = moveRate(f.get('V'));
        t.rate[tiltAxis] = moveRate(f.get('W'));
        // The limit applies to the sum, not to the offset: from 10 with an offset of 5 and a
        // maximum of 12, the target is 12.
        t.target[panAxis] = within(axes[panAxis], (relative ? axes[panAxis].position : 0) +
                                                      microdegreesOfWord(f.get('Y')));
        t.target[tiltAxis] = within(axes[tiltAxis], (relative ? axes[tiltAxis].position : 0) +
                                                        microdegreesOfWord(f.get('Z')));
        break;
    }
    case Op::home:
    case Op::panTiltReset:
        t.positionJob = row.op == Op::home;
        t.initialising = row.op == Op::panTiltReset;
        // Zero is clamped too, since an axis whose range leaves it out must stop at its nearest
        // end.
        t.target[panAxis] = within(axes[panAxis], 0);
        t.target[tiltAxis] = within(axes[tiltAxis], 0);
        break;
    case Op::zoomDirect: lens(zoomAxis, f.get('p')); break;
    case Op::focusDirect: lens(focusAxis, f.get('p')); break;
    case Op::zoomFocusDirect:
        lens(zoomAxis, f.get('p'));
        lens(focusAxis, f.get('q'));
        break;
    default: break;
    }
    return t;
}

std::uint64_t travelMs(const Axes &axes, const Travel &t) noexcept {
    std::uint64_t longest = 0;
    for (std::size_t i = 0; i < axisCount; ++i) {
        // The axes move at the same time, so the longest time counts, not the sum: 300, 1200, 0
        // and 0 ms give 1200.
        longest = std::max(longest, travelMs(axes[i].position, t.target[i], t.rate[i]));
    }
    return longest;
}

void travel(Axes &axes, const Travel &t, std::uint64_t elapsedMs) noexcept {
    for (std::size_t i = 0; i < axisCount; ++i) {
        approach(axes[i].position, t.target[i], t.rate[i], elapsedMs);
    }
}

bool panTiltArrived(const Axes &axes, const Travel &t) noexcept {
    // Zoom and focus are not looked at, so this can be true while the lens still moves.
    return axes[panAxis].position == t.target[panAxis] && axes[tiltAxis].position == t.target[tiltAxis];
}

} // namespace camsim
