// Where things go on the timeline: the time scale, the labelled time ticks,
// the ticks of a value scale, and rows that keep labels from touching.
#ifndef PTZHOST_TIMELINE_TIMELINE_LAYOUT_H
#define PTZHOST_TIMELINE_TIMELINE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeline_scale.h"

namespace ptzhost::timeline {

struct Tick {
    double at = 0;                          // x or y
    std::string label;
    std::size_t row = 0;                    // a break's length: its row under the axis, from 0
};

// The rows a break's length may take under the time axis: a length that
// would touch the one before it goes a row down.
inline constexpr std::size_t breakLabelRows = 3;

// The time axis: the time where each squeezed stretch ends, so that every
// busy part says when it is, then labelled ticks at a round step (0.1 s,
// 0.2 s, 0.5 s, 1 s, 2 s, ...), the smallest step whose labels, at this font
// size, keep at least gap between them, none inside a squeezed stretch; a
// tick that would touch a label already placed goes without. And each
// squeezed stretch's real length ("9.4 s"), on the first of the rows
// under the axis where it touches no other; a break too thin to show one,
// or crowded out of every row, goes without (its tooltip keeps it, and the
// title counts it).
struct TimeAxis {
    std::vector<Tick> ticks;                // left to right
    std::vector<Tick> breaks;               // one per squeezed stretch; empty label: no room
    std::size_t breakRowsUsed = 0;
};
TimeAxis timeAxis(const TimeScale &scale, double fontSize, double gap);

// "9.4 s", "1 min 15 s", "2 h 5 min": a stretch's length, short, rounded.
std::string lengthLabel(std::int64_t ms);

// Two to five ticks at a round step for values from low to high, placed
// between y bottom (low) and top (high). hex writes "0x2000" and steps by
// powers of two.
struct ValueAxis {
    double low = 0;
    double high = 1;
    std::vector<double> values;
    double y(double value, double bottom, double top) const noexcept;
};
ValueAxis valueAxis(double low, double high, bool hex);
std::string valueLabel(double value, bool hex);

// Rows of labels, left to right: each label takes the first row where it
// keeps gap from the one before it.
class LabelRows {
public:
    LabelRows(std::size_t rows, double gap) : right_(rows, -1e300), gap_(gap) {}
    // The row for a label from x0 to x1, or none when every row is taken.
    std::optional<std::size_t> place(double x0, double x1);
    // The row that is free soonest, taken by a span from x0 to x1.
    std::size_t force(double x0, double x1);
    std::size_t used() const noexcept { return used_; }

private:
    std::vector<double> right_;
    double gap_;
    std::size_t used_ = 0;
};

} // namespace ptzhost::timeline

#endif
