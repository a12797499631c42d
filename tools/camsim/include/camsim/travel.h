// Travel jobs: the commands that take the camera somewhere and complete on
// arrival (memory recall, absolute and relative position, home, pan/tilt
// reset, zoom, focus, and zoom and focus direct). A job's targets are fixed
// when it starts, from where the camera then stands, and clamped to the
// limits in force; each axis moves at its own rate, and the job arrives
// when its last axis does.
#ifndef CAMSIM_TRAVEL_H
#define CAMSIM_TRAVEL_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "camsim/motion.h"
#include "visca/catalogue.h"

namespace camsim {

enum AxisIndex : std::size_t { panAxis, tiltAxis, zoomAxis, focusAxis, axisCount };
using Axes = std::array<Axis, axisCount>;

struct Travel {
    std::array<std::int64_t, axisCount> target{};
    std::array<std::int64_t, axisCount> rate{}; // units per ms, never 0
    bool positionJob = false;  // absolute, relative, home, recall
    bool initialising = false; // pan/tilt reset
};

bool isTravel(visca::Op op) noexcept;

// The travel of a job row from the axes as they stand; preset is the
// position a recall goes to.
Travel planTravel(const visca::Row &row, const visca::Fields &fields, const Axes &axes,
                  const Position &preset) noexcept;
// Milliseconds until the last axis arrives.
std::uint64_t travelMs(const Axes &axes, const Travel &travel) noexcept;
// Moves every axis towards its target for elapsedMs.
void travel(Axes &axes, const Travel &travel, std::uint64_t elapsedMs) noexcept;
bool panTiltArrived(const Axes &axes, const Travel &travel) noexcept;

} // namespace camsim

#endif
