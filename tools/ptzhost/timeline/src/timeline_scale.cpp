#include "timeline_scale.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "timeline/frame_kind.h"

namespace ptzhost::timeline {
namespace {

// The widest a break is drawn, room for its length written at it; all
// breaks together take at most this share of the width.
constexpr double breakWidth = 56;
constexpr double idleShare = 0.25;

// A stretch in which the camera is driven or on its way somewhere.
struct Moving {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// Whether a frame leaves its drive running: a pan/tilt, zoom or focus drive
// that is not a stop. A value that cannot be read may be anything, so it
// counts as running.
std::optional<bool> drives(const FrameReading &r) {
    switch (r.kind) {
    case FrameKind::panTilt: return !r.value || r.value->first != 0 || r.value->second != 0;
    case FrameKind::zoom:
    case FrameKind::focusDrive: return !r.value || r.value->first != 0;
    default: return std::nullopt;
    }
}

// From each camera's drive frame to the frame that stops that drive (or the
// end of the run), and from a preset recall or a frame of no known kind (an
// absolute move, say) to its last reply, when it came: the camera may be
// under way all that time.
std::vector<Moving> movingStretches(const Run &run, const std::vector<FrameReading> &readings, std::int64_t endMs) {
    std::vector<Moving> moving;
    std::map<std::pair<std::uint8_t, FrameKind>, std::int64_t> running; // by header and kind: since when
    for (std::size_t j = 0; j < run.frames.size() && j < readings.size(); ++j) {
        const Frame &f = run.frames[j];
        const FrameReading &r = readings[j];
        const std::uint8_t header = f.bytes.empty() ? 0 : f.bytes.front();
        if (const std::optional<bool> on = drives(r)) {
            const auto key = std::pair{header, r.kind};
            const auto it = running.find(key);
            if (it != running.end() && !*on) {
                moving.push_back({it->second, f.timeMs});
                running.erase(it);
            } else if (it == running.end() && *on) {
                running.emplace(key, f.timeMs);
            }
        } else if ((r.kind == FrameKind::presetRecall || r.kind == FrameKind::other) && f.settledMs) {
            moving.push_back({f.timeMs, *f.settledMs});
        }
    }
    for (const auto &[key, since] : running) {
        moving.push_back({since, endMs});
    }
    return moving;
}

} // namespace

std::vector<Squeeze> idleStretches(const Run &run, const std::vector<FrameReading> &readings, std::int64_t endMs) {
    std::vector<std::int64_t> times = {0, endMs};
    for (const Call &c : run.calls) {
        times.push_back(c.timeMs);
    }
    for (const Frame &f : run.frames) {
        times.push_back(f.timeMs);
        if (f.settledMs) {
            times.push_back(*f.settledMs);
        }
    }
    // Where the camera's position changed from one sample to the next, it
    // moved: both samples count as events, and a camera sampled moving at
    // every tick leaves no stretch long enough to squeeze.
    for (std::size_t i = 1; i < run.motion.size(); ++i) {
        const MotionSample &a = run.motion[i - 1];
        const MotionSample &b = run.motion[i];
        if (a.panDeg != b.panDeg || a.tiltDeg != b.tiltDeg || a.zoom != b.zoom) {
            times.push_back(a.timeMs);
            times.push_back(b.timeMs);
        }
    }
    std::sort(times.begin(), times.end());
    const std::vector<Moving> moving = movingStretches(run, readings, endMs);
    std::vector<Squeeze> idle;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::int64_t from = std::max<std::int64_t>(times[i - 1], 0);
        const std::int64_t to = std::min(times[i], endMs);
        // Every moving stretch starts and ends at an event, so it holds a
        // stretch between two events whole, or none of it.
        const bool still = std::none_of(moving.begin(), moving.end(),
                                        [&](const Moving &m) { return m.fromMs < to && from < m.toMs; });
        if (to - from > idleLongerThanMs && still) {
            idle.push_back({from, to, 0, 0});
        }
    }
    return idle;
}

TimeScale::TimeScale(std::int64_t endMs, double left, double right, const std::vector<Squeeze> &idle)
    : endMs_(std::max<std::int64_t>(endMs, 1)), left_(left), right_(right) {
    const double plot = right - left;
    std::vector<Squeeze> kept = idle;
    const double each = kept.empty() ? 0 : std::min(breakWidth, idleShare * plot / static_cast<double>(kept.size()));
    // A stretch that the busy scale already draws no wider than a break
    // stays unsqueezed; dropping it slows the busy scale, so look again.
    for (bool changed = true; changed;) {
        changed = false;
        std::int64_t idleMs = 0;
        for (const Squeeze &s : kept) {
            idleMs += s.toMs - s.fromMs;
        }
        const std::int64_t busyMs = endMs_ - idleMs;
        if (busyMs <= 0) {
            kept.clear(); // nothing but idle: nothing to make room for
            break;
        }
        pxPerMs_ = (plot - each * static_cast<double>(kept.size())) / static_cast<double>(busyMs);
        const auto narrow = [&](const Squeeze &s) {
            return static_cast<double>(s.toMs - s.fromMs) * pxPerMs_ <= each;
        };
        const auto end = std::remove_if(kept.begin(), kept.end(), narrow);
        changed = end != kept.end();
        kept.erase(end, kept.end());
    }
    if (kept.empty()) {
        pxPerMs_ = plot / static_cast<double>(endMs_);
    }
    knots_.push_back({0, left});
    double x = left;
    std::int64_t at = 0;
    for (Squeeze s : kept) {
        x += static_cast<double>(s.fromMs - at) * pxPerMs_;
        s.x0 = x;
        if (s.fromMs > at) {
            knots_.push_back({s.fromMs, x});
        }
        x += each;
        s.x1 = x;
        knots_.push_back({s.toMs, x});
        at = s.toMs;
        squeezed_.push_back(s);
    }
    if (at < endMs_) {
        knots_.push_back({endMs_, right});
    } else {
        knots_.back().x = right;
    }
}

double TimeScale::x(std::int64_t ms) const noexcept {
    if (ms <= 0 || knots_.size() < 2) {
        return left_ + static_cast<double>(ms) * pxPerMs_;
    }
    if (ms >= endMs_) {
        return right_ + static_cast<double>(ms - endMs_) * pxPerMs_;
    }
    const auto after = std::upper_bound(knots_.begin(), knots_.end(), ms,
                                        [](std::int64_t v, const Knot &k) { return v < k.ms; });
    const Knot &b = *after;
    const Knot &a = *(after - 1);
    return a.x + (b.x - a.x) * static_cast<double>(ms - a.ms) / static_cast<double>(b.ms - a.ms);
}

bool TimeScale::hidden(std::int64_t ms) const noexcept {
    return std::any_of(squeezed_.begin(), squeezed_.end(),
                       [ms](const Squeeze &s) { return ms > s.fromMs && ms < s.toMs; });
}

} // namespace ptzhost::timeline
