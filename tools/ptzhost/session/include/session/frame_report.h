// The report of the frames as they leave: one frame at a time is held back
// so that the replies that come before anything else is reported are shown
// on its line, and its end after it; whatever is reported next puts it out
// first.
#ifndef PTZHOST_SESSION_FRAME_REPORT_H
#define PTZHOST_SESSION_FRAME_REPORT_H

#include <cstdint>
#include <optional>
#include <vector>

#include "report/output.h"
#include "records/records.h"

namespace ptzhost {

class FrameReport {
public:
    explicit FrameReport(Output &output) noexcept : output_(output) {}

    // Holds a frame that left; the one held before is reported first.
    void hold(FrameRecord record);
    // Reports the frame held, if any, then its end if that came.
    void flush();
    // Puts the reply on the held frame's line when it answers that frame;
    // false when it answers another.
    bool attach(const ReplyRecord &reply);
    // Reports a reply on a line of its own, after the held frame.
    void reply(const ReplyRecord &reply);
    // Reports a frame's end: after the frame, when that is held back.
    void end(const FrameEndRecord &record);
    std::optional<std::uint64_t> heldId() const noexcept {
        return held_ ? std::optional<std::uint64_t>(held_->id) : std::nullopt;
    }
    Output &output() noexcept { return output_; }

private:
    Output &output_;
    std::optional<FrameRecord> held_;
    std::vector<FrameEndRecord> heldEnds_; // of the held frame, and those that ended with it
};

} // namespace ptzhost

#endif
