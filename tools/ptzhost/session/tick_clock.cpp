/*
 * Paces ticks against a fixed start, or, in virtual time, counts them without sleeping.
 */
#include "session/tick_clock.h"

#include <thread>

namespace ptzhost {

TickClock::TickClock(std::int32_t intervalMs, bool virtualTime) noexcept
    : intervalMs_(intervalMs), virtual_(virtualTime), start_(Clock::now()) {}

TickClock::Clock::time_point TickClock::deadline(std::uint64_t tick) const noexcept {
    // Counted from the start, not from the tick before, so lateness does not add up: with 20 ms
    // ticks, tick 5 is due at 100 ms.
    return start_ + std::chrono::milliseconds(static_cast<std::int64_t>(tick) * intervalMs_);
}

void TickClock::sleepUntilTick(std::uint64_t tick) const {
    if (!virtual_) {
        std::this_thread::sleep_until(deadline(tick));
    }
}

std::int64_t TickClock::nowMs() const noexcept {
    if (virtual_) {
        return static_cast<std::int64_t>(reached_) * intervalMs_;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
}

std::int64_t TickClock::msUntil(Clock::time_point when) noexcept {
    // Rounded up: 0.2 ms left gives 1, not a zero wait; a time already past gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return left.count() > 0 ? left.count() : 0;
}

} // namespace ptzhost
