// Whether camsim's TCP listener takes one more controller: up to eight at
// once; a ninth takes the place of the one silent longest, when that one has
// sent nothing for over a minute (a controller that went away without
// closing), and is refused otherwise. The clock is the caller's, so the rule
// is the same under a test's clock as under the steady clock.
#ifndef CAMSIM_APP_ADMISSION_H
#define CAMSIM_APP_ADMISSION_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace camsim::app {

inline constexpr std::size_t mostControllers = 8;
inline constexpr std::uint64_t replaceableAfterMs = 60000;

enum class Verdict : std::uint8_t { take, replace, refuse };

struct Admission {
    Verdict verdict = Verdict::take;
    std::size_t replaced = 0;   // with replace: the index of the one replaced
    std::uint64_t silentMs = 0; // with replace and refuse: how long the one silent longest has been
};

// lastHeardMs: for each connected controller, when it last sent a byte (or
// connected); nowMs on the same clock.
Admission admit(std::span<const std::uint64_t> lastHeardMs, std::uint64_t nowMs) noexcept;

} // namespace camsim::app

#endif
