// A picture of one run: the host's calls, the frames that left, one lane per
// frame kind in the order they leave, the links from calls to the frames that
// carried them, the focus countdown and, for the simulated camera, where the
// camera pointed. Written as one self-contained SVG document.
#ifndef PTZHOST_TIMELINE_TIMELINE_H
#define PTZHOST_TIMELINE_TIMELINE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

namespace ptzhost::timeline {

struct RunInfo {
    std::string driver;                     // "libfcbex780s.so (Rvision FCB-EX780S)"
    std::string camera;                     // "simulated camera", "/dev/ttyUSB0"
    std::optional<std::string> parameters;  // text given to kovax_init
    std::int32_t intervalMs = 200;          // timer tick
    std::int64_t endMs = 0;                 // when the run ended; the last event if earlier
    std::uint8_t cameras = 1;               // the cameras the run drove, numbered from 1
    std::string endReason{};                // "script done", "signal 2", ...; empty: not known
    // The end record's counts, which the title gives.
    ptzhost::Outcomes outcomes{};
    std::uint64_t late = 0;
    std::uint64_t unmatched = 0;
};

struct Call {
    std::int64_t timeMs = 0;
    std::string label;                      // script line "7", or the key
    std::string command;                    // "move 3000 0 0"
    std::string function;                   // "kovax_movePtz" or "kovax_execute"
    std::vector<std::int64_t> args;         // pan tilt zoom, or code value
    std::int32_t result = 0;
    // Frames that had left before this call. Without it, a call made at the
    // moment of a frame counts as made after it, as on the virtual clock.
    std::optional<std::size_t> framesBefore;
    std::uint8_t camera = 1;                // the camera whose driver instance took it
};

// A frame's fate as the session decided it, as the picture draws it.
// cutOff, notWaited and ambiguous are drawn as unanswered, noReply (a
// broadcast) as completed.
enum class Outcome : std::uint8_t { completed, error, unanswered, cancelled, noReply, cutOff, notWaited, ambiguous };

struct Frame {
    std::int64_t timeMs = 0;
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    std::string meaning;                    // as the run recorded it: "focus mode: auto"
    Outcome outcome = Outcome::completed;
    std::string errorName;                  // for Outcome::error: "syntax error"
    std::optional<std::int64_t> settledMs;  // its last reply, or when the host gave up on it
    std::uint8_t camera = 1;                // the camera it belongs to
    std::uint64_t id = 0;                   // the frame's id in the records
    bool cancelledByCamera = false;         // for Outcome::cancelled: with no cancel of the run's
};

// Where the simulated camera pointed at one moment.
using MotionSample = PointingRecord;

struct Run {
    RunInfo info;
    std::vector<Call> calls;                // in the order they were made
    std::vector<Frame> frames;              // in the order they left
    std::vector<MotionSample> motion;       // empty: no motion panels
};

// The whole SVG document, deterministic for a given run.
std::string renderSvg(const Run &run);

} // namespace ptzhost::timeline

#endif
