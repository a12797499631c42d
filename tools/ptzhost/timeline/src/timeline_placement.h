// Where the timeline's labels go, worked out before anything is drawn, as
// the links need both ends: each call on a row of the calls lane with its
// label beside its mark, and the labels of frames and focus countdowns on
// rows under their lane's marks.
#ifndef PTZHOST_TIMELINE_TIMELINE_PLACEMENT_H
#define PTZHOST_TIMELINE_TIMELINE_PLACEMENT_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "timeline/frame_kind.h"
#include "timeline/timeline.h"
#include "timeline/timeline_model.h"
#include "timeline_layout.h"

namespace ptzhost::timeline {

// Where a label starts and ends.
struct Span {
    double x0 = 0;
    double x1 = 0;
};

struct CallPlace {
    std::size_t row = 0;
    std::string text; // empty: no room for a label
    Span span;
};

struct LaneLabel {
    double x = 0;
    std::size_t row = 0; // under the lane's marks, from 0
    std::string text;
};

struct Placement {
    std::vector<CallPlace> calls; // one per call
    std::size_t callRowsUsed = 1;
    std::vector<std::optional<LaneLabel>> frameLabels; // one per frame; none where no row had room
    std::vector<LaneLabel> countdownLabels;
    std::array<std::size_t, kindCount> laneRowsUsed{};
    bool showOther = false; // a frame of no known kind: the "other" lane is drawn
};

Placement placeLabels(const Run &run, const Model &model, const TimeScale &scale);

} // namespace ptzhost::timeline

#endif
