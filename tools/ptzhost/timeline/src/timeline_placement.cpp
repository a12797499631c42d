#include "timeline_placement.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "timeline/svg.h"
#include "timeline_style.h"

namespace ptzhost::timeline {
namespace {

using namespace style;

// A label beside or under a mark at x, offset from it, kept inside the plot:
// near the right edge it ends there instead.
Span labelSpan(double x, double offset, const std::string &text) {
    const double w = svg::textWidth(text, labelFont);
    Span s{x + offset, x + offset + w};
    if (s.x1 > plotRight + 30) {
        s = {x - offset - w, x - offset};
    }
    return s;
}

// The rows of the calls lane, filled left to right. A mark that finds every
// row taken makes the label of a row's last call give way, so that marks
// only ever cover marks.
class CallRows {
public:
    explicit CallRows(std::vector<CallPlace> &places) : places_(places), rows_(callRows) {}

    // The first row whose last mark or label ends a gap before from.
    std::optional<std::size_t> freeFrom(double from) const {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r].right + labelGap <= from) {
                return r;
            }
        }
        return std::nullopt;
    }

    // Row r for the call: its mark or label ends at right, its mark alone at markRight.
    std::size_t take(std::size_t r, double right, double markRight, std::size_t call) {
        rows_[r] = {right, markRight, call};
        used_ = std::max(used_, r + 1);
        return r;
    }

    // A row for the mark alone at x when none is free: one whose last label
    // can give way, best where its mark leaves room; else the row free soonest.
    std::size_t makeRoom(double x, std::size_t call) {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r].owner && rows_[r].markRight + labelGap <= x - 6) {
                return giveWay(r, x, call);
            }
        }
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            if (rows_[r].owner && !places_[*rows_[r].owner].text.empty()) {
                return giveWay(r, x, call);
            }
        }
        const auto soonest =
            std::min_element(rows_.begin(), rows_.end(), [](const Row &a, const Row &b) { return a.right < b.right; });
        return take(static_cast<std::size_t>(soonest - rows_.begin()), std::max(soonest->right, x + 6), x + 6, call);
    }

    std::size_t used() const noexcept { return std::max<std::size_t>(used_, 1); }

private:
    struct Row {
        double right = -1e300;     // where the last call's mark or label ends
        double markRight = -1e300; // where its mark alone ends
        std::optional<std::size_t> owner;
    };

    std::size_t giveWay(std::size_t r, double x, std::size_t call) {
        places_[*rows_[r].owner].text.clear();
        return take(r, x + 6, x + 6, call);
    }

    std::vector<CallPlace> &places_; // of the calls placed so far
    std::vector<Row> rows_;
    std::size_t used_ = 0;
};

// The call's label beside its mark: the full text, else its line number,
// else the mark alone.
CallPlace placeCall(CallRows &rows, const Call &c, std::size_t index, double x) {
    std::string full = c.label.empty() ? c.command : c.label + " " + c.command;
    if (c.result != 0) {
        full += " = " + std::to_string(c.result);
    }
    for (const std::string &text : {full, c.label}) {
        if (text.empty()) {
            continue;
        }
        const Span s = labelSpan(x, 8, text);
        if (const auto r = rows.freeFrom(std::min(s.x0, x - 6))) {
            return {rows.take(*r, std::max(s.x1, x + 6), x + 6, index), text, s};
        }
    }
    CallPlace place;
    const auto r = rows.freeFrom(x - 6);
    place.row = r ? rows.take(*r, x + 6, x + 6, index) : rows.makeRoom(x, index);
    return place;
}

// "focus countdown 10.0 s"; with several cameras, whose it is.
std::string countdownText(const Countdown &c, bool cameraShown) {
    const std::int64_t ms = c.toMs - c.fromMs;
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%sfocus countdown %lld.%lld s%s",
                  cameraShown ? ("camera " + std::to_string(c.camera) + ": ").c_str() : "",
                  static_cast<long long>(ms / 1000), static_cast<long long>((ms % 1000) / 100),
                  c.frame ? "" : ", cut short by the end");
    return buffer;
}

// A label in a frame lane: a frame's, or a focus countdown's.
struct LaneItem {
    double x;
    std::size_t lane;
    std::string text;
    std::optional<std::size_t> frame; // none: a countdown
};

// Every lane label, left to right.
std::vector<LaneItem> laneItems(const Run &run, const Model &model, const TimeScale &scale) {
    std::vector<LaneItem> items;
    for (std::size_t j = 0; j < run.frames.size(); ++j) {
        const Frame &f = run.frames[j];
        std::string text = model.frames[j].meaning;
        if (f.outcome == Outcome::error) {
            text += ": " + (f.errorName.empty() ? std::string("error") : f.errorName);
        }
        items.push_back({scale.x(f.timeMs), static_cast<std::size_t>(model.frames[j].kind), text, j});
    }
    for (const Countdown &c : model.countdowns) {
        items.push_back(
            {scale.x(c.fromMs), static_cast<std::size_t>(FrameKind::focusMode), countdownText(c, run.info.cameras > 1),
             std::nullopt});
    }
    std::stable_sort(items.begin(), items.end(), [](const LaneItem &a, const LaneItem &b) { return a.x < b.x; });
    return items;
}

void placeLaneLabels(const Run &run, const Model &model, const TimeScale &scale, Placement &p) {
    std::vector<LabelRows> laneRows(kindCount, LabelRows(frameRows, labelGap));
    p.frameLabels.resize(run.frames.size());
    for (const LaneItem &item : laneItems(run, model, scale)) {
        // A frame's label starts under its mark, a countdown's inside its band.
        const Span s = item.frame ? labelSpan(item.x, -4, item.text) : labelSpan(item.x, 4, item.text);
        if (const auto row = laneRows[item.lane].place(s.x0, s.x1)) {
            LaneLabel label{s.x0, *row, item.text};
            if (item.frame) {
                p.frameLabels[*item.frame] = label;
            } else {
                p.countdownLabels.push_back(label);
            }
        }
    }
    for (std::size_t k = 0; k < kindCount; ++k) {
        p.laneRowsUsed[k] = laneRows[k].used();
    }
}

} // namespace

Placement placeLabels(const Run &run, const Model &model, const TimeScale &scale) {
    Placement p;
    CallRows rows(p.calls);
    for (std::size_t i = 0; i < run.calls.size(); ++i) {
        const Call &c = run.calls[i];
        const CallPlace place = placeCall(rows, c, i, scale.x(c.timeMs));
        p.calls.push_back(place);
    }
    p.callRowsUsed = rows.used();
    placeLaneLabels(run, model, scale, p);
    p.showOther = std::any_of(model.frames.begin(), model.frames.end(),
                              [](const FrameReading &r) { return r.kind == FrameKind::other; });
    return p;
}

} // namespace ptzhost::timeline
