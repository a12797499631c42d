// Events camsim puts in itself on a schedule (--event T:NAME[=VALUE]), to
// see how a controller comes back: connections reset, a camera silent for
// a while, a camera that reboots, an error nobody asked for.
#ifndef CAMSIM_APP_EVENT_SCHEDULE_H
#define CAMSIM_APP_EVENT_SCHEDULE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camsim::app {

enum class EventKind : std::uint8_t {
    reset,         // every TCP connection reset
    drop,          // nothing answered for forMs
    powerCycle,    // booting for forMs, then Network Change on a line, sequence numbers reset over IP
    spuriousError, // a syntax error z0 60 02 FF sent to every controller
};

struct ScheduledEvent {
    std::uint64_t atMs = 0;
    EventKind kind = EventKind::reset;
    std::uint64_t forMs = 0; // drop, power-cycle: how long the camera is away
    std::uint64_t backMs() const noexcept { return atMs + forMs; } // the camera answers again
    friend bool operator==(const ScheduledEvent &, const ScheduledEvent &) = default;
};

// The longest time or duration an event takes: a day.
inline constexpr std::uint64_t longestEventMs = 86400000;

// A duration: a whole or decimal number of seconds with "s" ("5s",
// "2.5s"), whole milliseconds with "ms" ("1500ms"), or a bare number of
// seconds ("5"). Nothing when it is not one or is over a day.
std::optional<std::uint64_t> parseDuration(std::string_view text) noexcept;
// T:NAME[=VALUE], as --event takes it; nothing, with why, when it is not one.
std::optional<ScheduledEvent> parseEvent(std::string_view text, std::string &why);

std::string_view eventName(EventKind kind) noexcept;
// "drop=1500ms", as an event is named in the report and the record.
std::string eventLabel(const ScheduledEvent &event);
// "1.5s" or "250ms".
std::string durationText(std::uint64_t ms);

// The recovery exam's schedule: a reset, a drop, a spurious error and a
// power cycle, each moved by up to 500 ms that the seed draws; sorted.
std::vector<ScheduledEvent> examSchedule(std::uint64_t seed);
// How long after the last event's return the exam goes on.
inline constexpr std::uint64_t examTailMs = 5000;
// When an exam of these events ends: the latest return, then the tail.
std::uint64_t examEndMs(const std::vector<ScheduledEvent> &events) noexcept;

} // namespace camsim::app

#endif
