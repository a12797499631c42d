// The host's tick clock. Real ticks fall at base + n * interval on a steady
// clock, so a slow tick never shifts the ones after it; after a stall the
// schedule starts again from the tick that ended it. The virtual clock
// jumps straight to each tick.
#ifndef PTZHOST_SESSION_TICK_CLOCK_H
#define PTZHOST_SESSION_TICK_CLOCK_H

#include <chrono>
#include <cstdint>

namespace ptzhost {

class TickClock {
public:
    using Clock = std::chrono::steady_clock;

    TickClock(std::int32_t intervalMs, bool virtualTime) noexcept;

    bool isVirtual() const noexcept { return virtual_; }
    std::int32_t intervalMs() const noexcept { return intervalMs_; }

    // The moment at which tick n is due (tick 0 is the start).
    Clock::time_point deadline(std::uint64_t tick) const noexcept;
    // Counts the schedule from now on: tick n is due now, n + 1 one interval later.
    void restartAt(std::uint64_t tick) noexcept;
    // Milliseconds since the start: real elapsed time, or on the virtual
    // clock the time of the last tick reached with advanceTo().
    std::int64_t nowMs() const noexcept;
    // Real milliseconds since the start, on either clock.
    std::int64_t realMs() const noexcept;
    // Records that tick n has come; moves the virtual clock.
    void advanceTo(std::uint64_t tick) noexcept { reached_ = tick; }
    // Milliseconds left until the deadline, never negative.
    static std::int64_t msUntil(Clock::time_point when) noexcept;

private:
    std::int32_t intervalMs_;
    bool virtual_;
    Clock::time_point start_;
    Clock::time_point base_;        // when baseTick_ was due
    std::uint64_t baseTick_ = 0;
    std::uint64_t reached_ = 0;
};

} // namespace ptzhost

#endif
