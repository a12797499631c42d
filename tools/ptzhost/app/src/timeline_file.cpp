/*
 * Records the run as a sink of the output, with positions from the simulated camera if there is
 * one, and writes the recording at the end.
 */
#include "timeline_file.h"

#include <cstdint>
#include <optional>

#include "link/camera_state.h"

namespace ptzhost {

bool TimelineFile::open(const std::string &path, Output &output, SimulatedLink *simulated) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) {
        return false;
    }
    path_ = path;
    output.addSink(recorder_);
    if (simulated != nullptr) {
        recorder_.setMotionSource([simulated](std::int64_t timeMs) {
            return std::optional<timeline::MotionSample>(pointingRecord(timeMs, simulated->camera().position()));
        });
    }
    return true;
}

bool TimelineFile::write(std::string &error) {
    // release() gives up the file, so a second call finds none and returns true.
    return !file_ || writeTimeline(recorder_.run(), file_.release(), path_, error);
}

} // namespace ptzhost
