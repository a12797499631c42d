// Which call became which frame, worked out from the calls and the frames
// alone. For each kind, the calls since the previous frame of that kind feed
// the next one: the last call whose value the frame carries is its source,
// earlier calls with another value were replaced before they left.
#ifndef PTZHOST_TIMELINE_TIMELINE_MODEL_H
#define PTZHOST_TIMELINE_TIMELINE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "timeline/frame_kind.h"
#include "timeline/timeline.h"

namespace ptzhost::timeline {

struct Link {
    std::size_t call = 0;                   // index into Run::calls
    std::size_t frame = 0;                  // index into Run::frames
    bool replaced = false;                  // the frame carries a later call's value
};

// The focus countdown of one camera: from its last movement, focus drive
// or iris drive call to the manual-focus frame it ended with (none when
// the run ended first).
struct Countdown {
    std::size_t call = 0;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::optional<std::size_t> frame;
    std::uint8_t camera = 1;
};

struct Model {
    std::vector<FrameReading> frames;       // one per Run::frames
    std::vector<Link> links;                // by frame, then by call
    std::vector<Countdown> countdowns;
    std::int64_t endMs = 0;                 // the run's end or its last event
};

// Each camera's calls feed its own frames and arm its own countdown.
Model buildModel(const Run &run);

} // namespace ptzhost::timeline

#endif
