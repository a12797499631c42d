// Where things go on the timeline: the time scale, the labelled time ticks,
// the ticks of a value scale, and rows that keep labels from touching.
#ifndef PTZHOST_REPORT_TIMELINE_LAYOUT_H
#define PTZHOST_REPORT_TIMELINE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ptzhost::timeline {

// Milliseconds since the start onto x between left and right.
struct TimeScale {
    std::int64_t endMs = 1000;              // the start is 0
    double left = 0;
    double right = 1000;
    double x(std::int64_t ms) const noexcept;
};

struct Tick {
    double at = 0;                          // x or y
    std::string label;
};

// Labelled time ticks at a round step (0.1 s, 0.2 s, 0.5 s, 1 s, 2 s, ...),
// the smallest step whose labels, at this font size, keep at least gap
// between them.
std::vector<Tick> timeTicks(const TimeScale &scale, double fontSize, double gap);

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
