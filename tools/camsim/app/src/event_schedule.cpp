/*
 * Reads scheduled camera events from text, writes them back as labels, and makes the exam's own
 * schedule from a seed. parseEvent splits T:NAME[=VALUE], sends the time and the value through
 * parseDuration, and matches the name against eventName, so reading and printing share one
 * spelling. The parsers report bad input as nullopt, and parseEvent adds the reason in why. No
 * state is kept between calls, so one seed gives one schedule.
 */
#include "camsim_app/event_schedule.h"

#include <algorithm>

namespace camsim::app {
namespace {

// Digits only, at most 12 of them.
std::optional<std::uint64_t> wholeNumber(std::string_view text) noexcept {
    // Twelve digits stay below 10^12, so neither the sum here nor the times 1000 in parseDuration
    // can overflow 64 bits.
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// splitmix64: the exam's schedule draws nothing else.
std::uint64_t mix(std::uint64_t &state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

} // namespace

std::optional<std::uint64_t> parseDuration(std::string_view text) noexcept {
    std::optional<std::uint64_t> ms;
    // Tested before the plain s, because 1500ms ends in s too and would be cut to 1500m, which is
    // no number.
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
        ms = wholeNumber(text.substr(0, text.size() - 2));
    } else {
        if (!text.empty() && text.back() == 's') {
            text.remove_suffix(1);
        }
        const std::size_t point = text.find('.');
        // Without a point, find gives npos and substr takes the whole text. With one, digits are
        // needed before it: .5 is refused.
        const std::optional<std::uint64_t> whole = wholeNumber(text.substr(0, point));
        if (!whole) {
            return std::nullopt;
        }
        std::uint64_t fraction = 0;
        if (point != std::string_view::npos) {
            const std::string_view digits = text.substr(point + 1);
            const std::optional<std::uint64_t> f = wholeNumber(digits);
            if (!f || digits.size() > 3) {
                return std::nullopt; // milliseconds at the finest
            }
            fraction = *f;
            // Pads the fraction to three places: 2.5 gives 5, then 500, so 2500 ms in all, while
            // 2.05 gives 2050 ms.
            for (std::size_t i = digits.size(); i < 3; ++i) {
                fraction *= 10;
            }
        }
        ms = *whole * 1000 + fraction;
    }
    if (!ms || *ms > longestEventMs) {
        return std::nullopt;
    }
    return ms;
}

std::optional<ScheduledEvent> parseEvent(std::string_view text, std::string &why) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        why = "expected T:NAME[=VALUE], as 5s:reset or 1500ms:drop=2s";
        return std::nullopt;
    }
    ScheduledEvent e;
    const std::optional<std::uint64_t> at = parseDuration(text.substr(0, colon));
    if (!at) {
        why = "the time before ':' is not a duration (5s, 2.5s, 1500ms; a day at most)";
        return std::nullopt;
    }
    e.atMs = *at;
    const std::string_view rest = text.substr(colon + 1);
    const std::size_t equals = rest.find('=');
    const std::string_view name = rest.substr(0, equals);
    // Kept apart from an empty value, so that reset= is refused although nothing follows the sign.
    const bool valued = equals != std::string_view::npos;
    const std::string_view value = valued ? rest.substr(equals + 1) : std::string_view();
    for (const EventKind kind : {EventKind::reset, EventKind::drop, EventKind::powerCycle, EventKind::spuriousError}) {
        if (name != eventName(kind)) {
            continue;
        }
        e.kind = kind;
        const bool needsValue = kind == EventKind::drop || kind == EventKind::powerCycle;
        if (!needsValue) {
            if (valued) {
                why = std::string(name) + " takes no value";
                return std::nullopt;
            }
            return e;
        }
        const std::optional<std::uint64_t> d = valued ? parseDuration(value) : std::nullopt;
        // A missing, unreadable or zero length all end here.
        if (!d || *d == 0) {
            why = std::string(name) + " needs how long, as " + std::string(name) + "=2s (a day at most)";
            return std::nullopt;
        }
        e.forMs = *d;
        return e;
    }
    why = "unknown event '" + std::string(name) + "': expected reset, drop=D, power-cycle=B or spurious-error";
    return std::nullopt;
}

std::string_view eventName(EventKind kind) noexcept {
    switch (kind) {
    case EventKind::reset: return "reset";
    case EventKind::drop: return "drop";
    case EventKind::powerCycle: return "power-cycle";
    case EventKind::spuriousError: return "spurious-error";
    }
    return "?";
}

// Whole seconds come out as s and the rest as ms, so 2000 is 2s and 2500 is 2500ms. parseDuration
// reads both forms back.
std::string durationText(std::uint64_t ms) {
    if (ms % 1000 != 0) {
        return std::to_string(ms) + "ms";
    }
    return std::to_string(ms / 1000) + "s";
}

std::string eventLabel(const ScheduledEvent &e) {
    std::string label(eventName(e.kind));
    if (e.kind == EventKind::drop || e.kind == EventKind::powerCycle) {
        label.append("=").append(durationText(e.forMs));
    }
    return label;
}

std::vector<ScheduledEvent> examSchedule(std::uint64_t seed) {
    std::uint64_t state = seed;
    std::vector<ScheduledEvent> events = {
        {3000, EventKind::reset, 0},
        {7000, EventKind::drop, 2000},
        {13000, EventKind::spuriousError, 0},
        {16000, EventKind::powerCycle, 3000},
    };
    for (ScheduledEvent &e : events) {
        // Moves each event by 0 to 499 ms, too little to change the order: the drop starts by
        // 7499, lasts 2000 and is over well before 13000.
        e.atMs += mix(state) % 500;
    }
    return events;
}

std::uint64_t examEndMs(const std::vector<ScheduledEvent> &events) noexcept {
    std::uint64_t last = 0;
    // Takes the latest return, not the last entry, as an early long event can outlast a later
    // short one. An empty list leaves just the tail.
    for (const ScheduledEvent &e : events) {
        last = std::max(last, e.backMs());
    }
    return last + examTailMs;
}

} // namespace camsim::app
