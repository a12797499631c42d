/*
 * Turns times and values into positions on a drawing, chooses the labelled ticks for both scales,
 * and packs labels into rows. timeTicks settles on a step first and then places its ticks through
 * TimeScale::x; valueAxis widens its range to whole steps, and ValueAxis::y maps values against
 * that widened range. LabelRows remembers the right edge of each row between calls, so labels have
 * to be offered from left to right.
 */
#include "timeline_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "report/svg.h"

namespace ptzhost::timeline {
namespace {

// One decimal is enough, since the steps below a second are 100, 200 and 500 ms: 1500 at step 500
// gives "1.5", and 2000 at step 1000 gives "2".
std::string secondsLabel(std::int64_t ms, std::int64_t stepMs) {
    char buffer[32];
    if (stepMs % 1000 == 0) {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(ms / 1000));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld.%lld", static_cast<long long>(ms / 1000),
                      static_cast<long long>((ms % 1000) / 100));
    }
    return buffer;
}

} // namespace

double TimeScale::x(std::int64_t ms) const noexcept {
    // At least 1 ms, so that a run of no length does not divide by zero.
    const double span = static_cast<double>(std::max<std::int64_t>(endMs, 1));
    return left + (right - left) * static_cast<double>(ms) / span;
}

std::vector<Tick> timeTicks(const TimeScale &scale, double fontSize, double gap) {
    static constexpr std::array<std::int64_t, 3> mantissas = {1, 2, 5};
    const double pxPerMs = (scale.right - scale.left) / static_cast<double>(std::max<std::int64_t>(scale.endMs, 1));
    std::int64_t step = 100;
    // Candidates rise as 100, 200, 500, 1000 and so on, and the first that fits wins. At 0.1 px
    // per ms, with 40 px needed for label and gap, 200 gives 20 px and fails, 500 gives 50 px and
    // is taken.
    for (std::int64_t decade = 100;; decade *= 10) {
        bool found = false;
        for (const std::int64_t m : mantissas) {
            step = m * decade;
            // The widest label is the last one, and a half label of room on
            // each side of every tick.
            const double widest = svg::textWidth(secondsLabel(scale.endMs - scale.endMs % step, step), fontSize);
            // The bound on decade ends the search when no step can fit, as when left equals right
            // and pxPerMs is 0.
            if (static_cast<double>(step) * pxPerMs >= widest + gap || decade > 1'000'000'000'000) {
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    std::vector<Tick> ticks;
    for (std::int64_t ms = 0; ms <= scale.endMs; ms += step) {
        ticks.push_back({scale.x(ms), secondsLabel(ms, step)});
    }
    return ticks;
}

double ValueAxis::y(double value, double bottom, double top) const noexcept {
    // high must differ from low. A value outside them lands past bottom or top; it is not clamped.
    return bottom + (top - bottom) * (value - low) / (high - low);
}

ValueAxis valueAxis(double low, double high, bool hex) {
    // A flat range is opened first, because the logarithm below needs a difference above 0: a
    // decimal 5 to 5 becomes 4 to 6.
    if (!(high > low) && hex) {
        high = low + 256; // a zoom that never moved
    } else if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    double step = 1;
    if (hex) {
        while ((high - low) / step > 4) {
            step *= 2;
        }
    } else {
        // The step is the first of 1, 2, 5 and 10 times a power of ten that covers the range in at
        // most four steps. For 3 to 70, raw is 16.75 and decade 10; 10 gives 6.7 steps, 20 gives
        // 3.35 and is taken.
        const double raw = (high - low) / 4;
        const double decade = std::pow(10.0, std::floor(std::log10(raw)));
        step = decade;
        for (const double m : {1.0, 2.0, 5.0, 10.0}) {
            step = m * decade;
            if ((high - low) / step <= 4) {
                break;
            }
        }
    }
    ValueAxis axis;
    // Both ends move outward to multiples of the step, so the data stays inside: 3 to 70 at step
    // 20 becomes 0 to 80.
    axis.low = std::floor(low / step) * step;
    axis.high = std::ceil(high / step) * step;
    // Half a step of slack keeps the last tick when repeated adding of a fraction such as 0.1 ends
    // just above axis.high.
    for (double v = axis.low; v <= axis.high + step / 2; v += step) {
        axis.values.push_back(v);
    }
    return axis;
}

std::string valueLabel(double value, bool hex) {
    char buffer[32];
    if (hex) {
        // Negative values become 0 before the cast to an unsigned type.
        std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<unsigned long long>(std::llround(std::max(value, 0.0))));
        return buffer;
    }
    return svg::number(value);
}

std::optional<std::size_t> LabelRows::place(double x0, double x1) {
    for (std::size_t r = 0; r < right_.size(); ++r) {
        // Rows start at -1e300, so the first label fits in row 0.
        if (right_[r] + gap_ <= x0) {
            right_[r] = x1;
            used_ = std::max(used_, r + 1);
            return r;
        }
    }
    return std::nullopt;
}

std::size_t LabelRows::force(double x0, double x1) {
    if (const std::optional<std::size_t> row = place(x0, x1)) {
        return *row;
    }
    // No row is free at x0, so the span shares the row that ends first. The maximum keeps a short
    // span from pulling that row's edge back to the left. There must be at least one row.
    const auto soonest = std::min_element(right_.begin(), right_.end());
    *soonest = std::max(*soonest, x1);
    const auto r = static_cast<std::size_t>(soonest - right_.begin());
    used_ = std::max(used_, r + 1);
    return r;
}

} // namespace ptzhost::timeline
