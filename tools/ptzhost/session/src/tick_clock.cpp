/*
 * Turns ticks into points of real time and gives the time of the run in milliseconds, real or
 * counted in ticks. restartAt() moves only the base of the deadlines; nowMs() and realMs() go on
 * from the start.
 */
#include "session/tick_clock.h"

namespace ptzhost {

TickClock::TickClock(std::int32_t intervalMs, bool virtualTime) noexcept
    : intervalMs_(intervalMs), virtual_(virtualTime), start_(Clock::now()), base_(start_) {}

TickClock::Clock::time_point TickClock::deadline(std::uint64_t tick) const noexcept {
    // After restartAt(100) with 20 ms ticks, tick 103 is due 60 ms after the restart; ticks up to
    // 100 are due at the base itself.
    const std::uint64_t after = tick > baseTick_ ? tick - baseTick_ : 0;
    return base_ + std::chrono::milliseconds(static_cast<std::int64_t>(after) * intervalMs_);
}

void TickClock::restartAt(std::uint64_t tick) noexcept {
    base_ = Clock::now();
    baseTick_ = tick;
}

std::int64_t TickClock::nowMs() const noexcept {
    if (virtual_) {
        return static_cast<std::int64_t>(reached_) * intervalMs_;
    }
    return realMs();
}

std::int64_t TickClock::realMs() const noexcept {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

std::int64_t TickClock::msUntil(Clock::time_point when) noexcept {
    // Rounded up, so that a wait of this length does not end before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return left.count() > 0 ? left.count() : 0;
}

} // namespace ptzhost
