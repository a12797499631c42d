// Time onto x. A long stretch in which nothing happened (no call, frame or
// reply, and nothing moving) is drawn squeezed into a narrow break, so that the busy seconds get
// the width; everything else keeps one scale.
#ifndef PTZHOST_TIMELINE_TIMELINE_SCALE_H
#define PTZHOST_TIMELINE_TIMELINE_SCALE_H

#include <cstdint>
#include <vector>

#include "timeline/frame_kind.h"
#include "timeline/timeline.h"

namespace ptzhost::timeline {

// A stretch of the run with nothing in it, and where it is drawn.
struct Squeeze {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    double x0 = 0;
    double x1 = 0;
};

// Stretches longer than this are squeezed.
inline constexpr std::int64_t idleLongerThanMs = 2000;

// The stretches between 0, the events of the run (calls, frames, replies)
// and endMs that last longer than idleLongerThanMs and in which nothing
// moves, in time order. Nothing moves where no drive of any camera runs (a
// pan/tilt, zoom or focus drive from its frame to its stop frame), no
// preset recall or frame of no known kind waits for its last reply, and
// the motion samples, when there are any, stay the same. readings: the
// model's reading of each of the run's frames.
std::vector<Squeeze> idleStretches(const Run &run, const std::vector<FrameReading> &readings, std::int64_t endMs);

class TimeScale {
public:
    // Milliseconds 0 to endMs onto left to right, each idle stretch drawn
    // squeezed unless that would not make it narrower.
    TimeScale(std::int64_t endMs, double left, double right, const std::vector<Squeeze> &idle = {});

    double x(std::int64_t ms) const noexcept;
    std::int64_t endMs() const noexcept { return endMs_; }
    double left() const noexcept { return left_; }
    double right() const noexcept { return right_; }
    // Pixels per millisecond outside the squeezed stretches.
    double pxPerMs() const noexcept { return pxPerMs_; }
    // The stretches drawn squeezed, with their x.
    const std::vector<Squeeze> &squeezed() const noexcept { return squeezed_; }
    // Whether ms lies inside a squeezed stretch (not at its ends).
    bool hidden(std::int64_t ms) const noexcept;

private:
    struct Knot {
        std::int64_t ms;
        double x;
    };
    std::int64_t endMs_;
    double left_;
    double right_;
    double pxPerMs_ = 0;
    std::vector<Squeeze> squeezed_;
    std::vector<Knot> knots_; // ms strictly increasing, from 0 to endMs
};

} // namespace ptzhost::timeline

#endif
