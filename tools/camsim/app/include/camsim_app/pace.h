// How soon a camera answers under a profile (--profile): at once, or at
// the pace measured on a real camera over TCP, each message's first
// answer drawn within its measured spread from a seeded source of chance
// of its own, so that the same seed and the same messages give the same
// moments whatever else draws.
//
// Measured (a public hardware bench's transcript of one camera over TCP):
//   ACK of a pan/tilt drive      48-56 ms, completion 0.8 ms after it
//   ACK of a stop                34 ms (a zoom stop 51 ms)
//   zoom position inquiry        37 ms
//   pan/tilt position inquiry    88-123 ms
//   preset recall                ACK 77 ms, completion when it arrives
// Messages the bench did not measure take camsim's own values: other
// commands 34-56 ms (between a stop and a drive), other lens and camera
// inquiries as the zoom position's, other pan/tilt inquiries as the
// position's.
#ifndef CAMSIM_APP_PACE_H
#define CAMSIM_APP_PACE_H

#include <cstdint>

#include "camsim_app/faults.h"
#include "visca/catalogue.h"

namespace camsim::app {

class Pace {
public:
    Pace(bool measured, std::uint64_t seed) noexcept : measured_(measured), chance_(seed ^ seedMix) {}

    bool measured() const noexcept { return measured_; }
    // The delay of the first answer to the message, in ms (0 when instant).
    std::uint32_t firstAnswerMs(const visca::Decoded &decoded) noexcept;
    // The longest delay it gives.
    std::uint32_t mostMs() const noexcept { return measured_ ? slowestMs : 0; }

    // The pan/tilt position inquiry's spread, the slowest of all.
    static constexpr std::uint32_t slowestMs = 123;

private:
    static constexpr std::uint64_t seedMix = 0x7061636550414345u;
    bool measured_;
    Chance chance_;
};

} // namespace camsim::app

#endif
