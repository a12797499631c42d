#include "timeline/timeline_model.h"

#include <algorithm>
#include <array>

#include "kovax.h"

namespace ptzhost::timeline {
namespace {

enum class FocusKnown : std::uint8_t { unknown, automatic, manual };

// A call's value for one kind, as it reached the driver.
struct Feed {
    std::size_t call = 0;
    std::int64_t first = 0;                 // pan, zoom, focus, iris sign, mode, preset
    std::int64_t second = 0;                // tilt
};

std::int64_t sign(std::int64_t v) noexcept { return (v > 0) - (v < 0); }

// Whether a frame can carry a call's value. Small zoom and focus values
// drive at level 0, which is the stop frame.
bool carries(FrameKind kind, const FrameValue &frame, const Feed &feed) {
    switch (kind) {
    case FrameKind::panTilt: return frame.first == sign(feed.first) && frame.second == sign(feed.second);
    case FrameKind::zoom:
    case FrameKind::focusDrive: return frame.first == 0 || frame.first == sign(feed.first);
    case FrameKind::iris:
    case FrameKind::focusMode:
    case FrameKind::presetStore:
    case FrameKind::presetRecall: return frame.first == feed.first;
    case FrameKind::other: return false;
    }
    return false;
}

class Linker {
public:
    Linker(const Run &run, Model &model) : run_(run), model_(model) {}

    void call(std::size_t i) {
        const Call &c = run_.calls[i];
        if (c.result != resultOk) {
            return; // refused: nothing queued
        }
        if (c.function == "kovax_movePtz" && c.args.size() == 3) {
            move(i, c.args[0], c.args[1], c.args[2]);
        } else if (c.function == "kovax_execute" && c.args.size() == 2) {
            execute(i, c.args[0], c.args[1]);
        }
    }

    void frame(std::size_t j) {
        const FrameReading &reading = model_.frames[j];
        if (reading.kind == FrameKind::other) {
            return;
        }
        // Kinds that leave first had nothing waiting, or this frame would
        // not have left now: what they were fed queued no frame.
        for (std::size_t k = 0; k < static_cast<std::size_t>(reading.kind); ++k) {
            pending_[k].clear();
        }
        std::vector<Feed> &group = pending_[static_cast<std::size_t>(reading.kind)];
        const std::optional<std::size_t> source = sourceOf(reading, group);
        if (source) {
            const Feed &carried = group[*source];
            for (std::size_t q = 0; q <= *source; ++q) {
                const bool same = group[q].first == carried.first && group[q].second == carried.second;
                model_.links.push_back({group[q].call, j, !same});
            }
        }
        group.clear();
        if (reading.kind == FrameKind::focusMode && reading.value) {
            const bool automatic = reading.value->first == 1;
            focus_ = automatic ? FocusKnown::automatic : FocusKnown::manual;
            if (!automatic && !source && armedBy_) {
                // A manual frame no call asked for ends a countdown.
                model_.countdowns.push_back(
                    {*armedBy_, run_.calls[*armedBy_].timeMs, run_.frames[j].timeMs, j, run_.frames[j].camera});
                armedBy_.reset();
            }
        }
    }

    void finish(std::int64_t endMs) {
        if (armedBy_) {
            model_.countdowns.push_back(
                {*armedBy_, run_.calls[*armedBy_].timeMs, endMs, std::nullopt, run_.calls[*armedBy_].camera});
        }
    }

private:
    static std::optional<std::size_t> sourceOf(const FrameReading &reading, const std::vector<Feed> &group) {
        if (!reading.value) {
            return std::nullopt;
        }
        for (std::size_t q = group.size(); q-- > 0;) {
            if (carries(reading.kind, *reading.value, group[q])) {
                return q;
            }
        }
        return std::nullopt;
    }

    void feed(FrameKind kind, std::size_t call, std::int64_t first, std::int64_t second = 0) {
        pending_[static_cast<std::size_t>(kind)].push_back({call, first, second});
    }

    void setFocus(std::size_t call, bool automatic) {
        feed(FrameKind::focusMode, call, automatic ? 1 : 0);
        focus_ = automatic ? FocusKnown::automatic : FocusKnown::manual;
    }

    // Movement asks for auto focus unless it is on, and sends pan/tilt and
    // zoom only while they move or when they come back to zero.
    void move(std::size_t i, std::int64_t pan, std::int64_t tilt, std::int64_t zoom) {
        if (focus_ != FocusKnown::automatic) {
            setFocus(i, true);
        }
        if (pan != 0 || tilt != 0 || lastPan_ != 0 || lastTilt_ != 0) {
            feed(FrameKind::panTilt, i, pan, tilt);
        }
        if (zoom != 0 || lastZoom_ != 0) {
            feed(FrameKind::zoom, i, zoom);
        }
        lastPan_ = pan;
        lastTilt_ = tilt;
        lastZoom_ = zoom;
        armedBy_ = i;
    }

    void execute(std::size_t i, std::int64_t code, std::int64_t value) {
        switch (code) {
        case execFocusDrive: feed(FrameKind::focusDrive, i, value); armedBy_ = i; break;
        case execIrisDrive: feed(FrameKind::iris, i, sign(value)); armedBy_ = i; break;
        case execFocusManual: setFocus(i, false); break;
        case execFocusAuto: setFocus(i, true); break;
        case execPresetRecall: feed(FrameKind::presetRecall, i, value); break;
        case execPresetStore: feed(FrameKind::presetStore, i, value); break;
        default: break;
        }
    }

    const Run &run_;
    Model &model_;
    std::array<std::vector<Feed>, kindCount> pending_;
    FocusKnown focus_ = FocusKnown::unknown;
    std::int64_t lastPan_ = 0;
    std::int64_t lastTilt_ = 0;
    std::int64_t lastZoom_ = 0;
    std::optional<std::size_t> armedBy_;    // the call that started the countdown
};

// The number of frames that had left before each call.
std::vector<std::size_t> framesBeforeCalls(const Run &run) {
    std::vector<std::size_t> before;
    std::size_t j = 0;
    for (const Call &c : run.calls) {
        while (j < run.frames.size() && run.frames[j].timeMs <= c.timeMs) {
            ++j;
        }
        std::size_t n = c.framesBefore.value_or(j);
        n = std::min(n, run.frames.size());
        before.push_back(before.empty() ? n : std::max(n, before.back()));
    }
    return before;
}

} // namespace

Model buildModel(const Run &run) {
    Model model;
    for (const Frame &f : run.frames) {
        model.frames.push_back(readFrame(f.bytes, f.meaning));
    }
    model.endMs = run.info.endMs;
    for (const Call &c : run.calls) {
        model.endMs = std::max(model.endMs, c.timeMs);
    }
    for (const Frame &f : run.frames) {
        model.endMs = std::max(model.endMs, f.timeMs);
    }
    for (const MotionSample &m : run.motion) {
        model.endMs = std::max(model.endMs, m.timeMs);
    }

    // Each camera on its own: its calls, in order, between its frames, a
    // call coming before the first of its frames that had not left yet.
    const std::vector<std::size_t> before = framesBeforeCalls(run);
    std::uint8_t lastCamera = 1;
    for (const Call &c : run.calls) {
        lastCamera = std::max(lastCamera, c.camera);
    }
    for (const Frame &f : run.frames) {
        lastCamera = std::max(lastCamera, f.camera);
    }
    for (unsigned camera = 1; camera <= lastCamera; ++camera) {
        Linker linker(run, model);
        std::size_t i = 0;
        const auto callsBefore = [&](std::size_t j) {
            for (; i < run.calls.size() && before[i] <= j; ++i) {
                if (run.calls[i].camera == camera) {
                    linker.call(i);
                }
            }
        };
        for (std::size_t j = 0; j < run.frames.size(); ++j) {
            if (run.frames[j].camera == camera) {
                callsBefore(j);
                linker.frame(j);
            }
        }
        callsBefore(run.frames.size());
        linker.finish(model.endMs);
    }
    // By frame, then by call, whichever camera.
    std::stable_sort(model.links.begin(), model.links.end(),
                     [](const Link &a, const Link &b) { return a.frame < b.frame; });
    std::stable_sort(model.countdowns.begin(), model.countdowns.end(),
                     [](const Countdown &a, const Countdown &b) { return a.fromMs < b.fromMs; });
    return model;
}

} // namespace ptzhost::timeline
