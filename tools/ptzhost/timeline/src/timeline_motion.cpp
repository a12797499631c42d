/*
 * Draws pan, tilt and zoom as stacked line charts against one shared time scale. A constant table
 * holds what differs between them, including the function that reads a value from a sample, so one
 * panel routine serves all three. drawMotion walks the table downwards; each panel first scans the
 * samples for its own value range, then appends its scale to one writer and its line to the other.
 */
#include "timeline_motion.h"

#include <algorithm>
#include <array>
#include <string>

#include "timeline/svg.h"
#include "timeline_style.h"

namespace ptzhost::timeline {
namespace {

using namespace style;
using svg::number;

struct Series {
    const char *name;
    const char *unit;
    const char *colour;
    bool hex;
    double (*value)(const MotionSample &);
};

constexpr std::array<Series, 3> series = {{
    {"pan", "degrees", blue, false, [](const MotionSample &m) { return m.panDeg; }},
    {"tilt", "degrees", orange, false, [](const MotionSample &m) { return m.tiltDeg; }},
    {"zoom", "position", purple, true, [](const MotionSample &m) { return static_cast<double>(m.zoom); }},
}};

// From the lowest value to the highest; zoom from wide.
ValueAxis axisFor(const Series &s, const std::vector<MotionSample> &motion) {
    // Starting from the first sample instead of 0 keeps the scale tight: pan between 40 and 60
    // asks for 40 to 60. It needs at least one sample.
    double low = s.value(motion.front());
    double high = low;
    for (const MotionSample &m : motion) {
        low = std::min(low, s.value(m));
        high = std::max(high, s.value(m));
    }
    if (s.hex) {
        low = std::min(low, 0.0);
    }
    return valueAxis(low, high, s.hex);
}

// One series' panel at top: its name and unit, its value scale and its line.
void drawPanel(const Series &s, const std::vector<MotionSample> &motion, const TimeScale &scale, double top,
               Writer &background, Writer &marks) {
    const ValueAxis axis = axisFor(s, motion);
    // SVG y grows downwards, so the low value gets the larger y; 8 units at each end keep the
    // extremes off the panel's edges.
    const double bottom = top + motionHeight - 8;
    const double ceiling = top + 8;
    background.rect(0, top, width, motionHeight, "#FFFFFF");
    background.text(16, top + 20, laneFont, "start", ink, s.name, "class=\"lane-name\" font-weight=\"bold\"");
    background.text(16, top + 36, labelFont, "start", muted, s.unit);
    background.out += "<g class=\"value-axis\">";
    for (const double v : axis.values) {
        const double vy = axis.y(v, bottom, ceiling);
        background.line(plotLeft, vy, plotRight, vy, rule, 1);
        background.text(plotLeft - 8, vy + 4, axisFont, "end", muted, valueLabel(v, s.hex));
    }
    background.out += "</g>\n";
    // Straight segments join the points, so a flat stretch needs only its two ends.
    std::string points;
    for (const MotionSample &m : motion) {
        if (!points.empty()) {
            points += ' ';
        }
        points += number(scale.x(m.timeMs));
        points += ',';
        points += number(axis.y(s.value(m), bottom, ceiling));
    }
    marks.out += std::string("<polyline class=\"motion\" data-series=\"") + s.name + "\" points=\"" + points +
                 "\" fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n";
}

} // namespace

double drawMotion(const std::vector<MotionSample> &motion, const TimeScale &scale, double top, Writer &background,
                  Writer &marks) {
    double y = top;
    for (const Series &s : series) {
        drawPanel(s, motion, scale, y, background, marks);
        // The gap follows the last panel too: the result is top + 3 * (motionHeight + 6).
        y += motionHeight + 6;
    }
    return y;
}

} // namespace ptzhost::timeline
