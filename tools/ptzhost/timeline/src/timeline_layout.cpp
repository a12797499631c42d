/*
 * Chooses times, values and rows for the labels of the timeline from estimated text widths.
 * timeAxis works on a finished TimeScale: it labels the squeezed stretches first, then offers
 * their end times and the round ticks as candidates and keeps those that fit. valueAxis does the
 * like for a range of values, and LabelRows hands out rows to labels by remembering how far right
 * each row is taken.
 */
#include "timeline_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "timeline/svg.h"

namespace ptzhost::timeline {
namespace {

// Whole-second steps need no decimals; others show tenths, cut and not rounded, so 12345 ms with a
// step of 100 reads "12.3".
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

// The round step for the ticks at the busy scale.
std::int64_t tickStep(const TimeScale &scale, double fontSize, double gap) {
    static constexpr std::array<std::int64_t, 3> mantissas = {1, 2, 5};
    const double pxPerMs = scale.pxPerMs();
    for (std::int64_t decade = 100;; decade *= 10) {
        for (const std::int64_t m : mantissas) {
            const std::int64_t step = m * decade;
            // The widest label is the last one, and a half label of room on
            // each side of every tick.
            const std::int64_t last = scale.endMs() - scale.endMs() % step;
            const double widest = svg::textWidth(secondsLabel(last, step), fontSize);
            // Steps run 100, 200, 500, 1000 ms and so on until one is wide enough. At 0.05 px per
            // ms and 40 px needed, 500 gives 25 and 1000 gives 50, so 1000 is taken. The limit on
            // decade ends the search at any scale.
            if (static_cast<double>(step) * pxPerMs >= widest + gap || decade > 1'000'000'000'000) {
                return step;
            }
        }
    }
}

// A break narrower than this, one of many, goes without its length.
constexpr double labelledBreakWidth = 16;

struct Extent {
    double x0;
    double x1;
};

Extent centred(const Tick &t, double fontSize) {
    const double half = svg::textWidth(t.label, fontSize) / 2;
    return {t.at - half, t.at + half};
}

} // namespace

std::string lengthLabel(std::int64_t ms) {
    // Rounded, never cut, and in one form a unit: tenths of a second under
    // a minute, minutes and seconds under an hour, hours and minutes beyond.
    char buffer[48];
    const long long n = std::max<long long>(ms, 0);
    // The limits lie where rounding would reach the next unit: 59949 ms gives "59.9 s" and 59950
    // gives "1 min 0 s", never "60.0 s".
    if (n < 59'950) {
        const long long tenths = (n + 50) / 100;
        std::snprintf(buffer, sizeof buffer, "%lld.%lld s", tenths / 10, tenths % 10);
    } else if (n < 3'599'500) {
        const long long s = (n + 500) / 1000;
        std::snprintf(buffer, sizeof buffer, "%lld min %lld s", s / 60, s % 60);
    } else {
        const long long m = (n + 30'000) / 60'000;
        std::snprintf(buffer, sizeof buffer, "%lld h %lld min", m / 60, m % 60);
    }
    return buffer;
}

TimeAxis timeAxis(const TimeScale &scale, double fontSize, double gap) {
    TimeAxis axis;
    std::array<double, breakLabelRows> rowEnds;
    // Far left of everything, so the first label fits in the first row.
    rowEnds.fill(-1e300);
    for (const Squeeze &s : scale.squeezed()) {
        Tick t{(s.x0 + s.x1) / 2, lengthLabel(s.toMs - s.fromMs)};
        const Extent e = centred(t, fontSize);
        const auto free = std::find_if(rowEnds.begin(), rowEnds.end(), [&](double end) { return e.x0 >= end + gap; });
        // A break too thin to see as one, among many, goes without.
        if (s.x1 - s.x0 < labelledBreakWidth || free == rowEnds.end()) {
            // The break stays in the list with an empty label, so that callers can count it; it
            // takes no room in a row.
            t.label.clear();
        } else {
            *free = e.x1;
            t.row = static_cast<std::size_t>(free - rowEnds.begin());
            axis.breakRowsUsed = std::max(axis.breakRowsUsed, t.row + 1);
        }
        axis.breaks.push_back(std::move(t));
    }
    // The time where each squeezed stretch ends, so that every busy part
    // says when it is; then the round ticks between them.
    std::vector<Tick> candidates;
    // These come before the round ticks because an earlier candidate wins the room.
    for (const Squeeze &s : scale.squeezed()) {
        if (s.toMs < scale.endMs()) {
            candidates.push_back({s.x1, secondsLabel(s.toMs, 100)});
        }
    }
    const std::int64_t step = tickStep(scale, fontSize, gap);
    for (std::int64_t ms = 0; ms <= scale.endMs(); ms += step) {
        // A round time inside a squeezed stretch gets no tick.
        if (!scale.hidden(ms)) {
            candidates.push_back({scale.x(ms), secondsLabel(ms, step)});
        }
    }
    std::vector<Extent> taken;
    for (const Tick &t : candidates) {
        const Extent e = centred(t, fontSize);
        const bool clear = std::none_of(taken.begin(), taken.end(), [&](const Extent &o) {
            return e.x0 < o.x1 + gap && o.x0 < e.x1 + gap;
        });
        if (clear) {
            taken.push_back(e);
            axis.ticks.push_back(t);
        }
    }
    // Ticks were accepted by priority, not by position.
    std::sort(axis.ticks.begin(), axis.ticks.end(), [](const Tick &x, const Tick &y) { return x.at < y.at; });
    return axis;
}

double ValueAxis::y(double value, double bottom, double top) const noexcept {
    // low maps to bottom and high to top, so the two must differ; valueAxis sees to that. For 0 to
    // 100 between y 200 and 100, the value 25 lies at 175.
    return bottom + (top - bottom) * (value - low) / (high - low);
}

ValueAxis valueAxis(double low, double high, bool hex) {
    if (!(high > low) && hex) {
        high = low + 256; // a zoom that never moved
    } else if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    double step = 1;
    if (hex) {
        // Doubling keeps hexadecimal labels round: a range of 256 gets steps of 64.
        while ((high - low) / step > 4) {
            step *= 2;
        }
    } else {
        // Picks the first round step that makes at most four intervals. For 0 to 90, 20 gives 4.5
        // and 50 gives 1.8, so the marks are 0, 50 and 100.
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
    axis.low = std::floor(low / step) * step;
    axis.high = std::ceil(high / step) * step;
    // Half a step of tolerance keeps summed rounding errors from losing the top value.
    for (double v = axis.low; v <= axis.high + step / 2; v += step) {
        axis.values.push_back(v);
    }
    return axis;
}

std::string valueLabel(double value, bool hex) {
    char buffer[32];
    if (hex) {
        std::snprintf(buffer, sizeof buffer, "0x%04llX", static_cast<unsigned long long>(std::llround(std::max(value, 0.0))));
        return buffer;
    }
    return svg::number(value);
}

// Only each row's right end is kept, so labels should come from left to right.
std::optional<std::size_t> LabelRows::place(double x0, double x1) {
    for (std::size_t r = 0; r < right_.size(); ++r) {
        if (right_[r] + gap_ <= x0) {
            right_[r] = x1;
            used_ = std::max(used_, r + 1);
            return r;
        }
    }
    return std::nullopt;
}

// When no row is free, the label overlaps in the row that ends furthest left. There must be at
// least one row.
std::size_t LabelRows::force(double x0, double x1) {
    if (const std::optional<std::size_t> row = place(x0, x1)) {
        return *row;
    }
    const auto soonest = std::min_element(right_.begin(), right_.end());
    *soonest = std::max(*soonest, x1);
    const auto r = static_cast<std::size_t>(soonest - right_.begin());
    used_ = std::max(used_, r + 1);
    return r;
}

} // namespace ptzhost::timeline
