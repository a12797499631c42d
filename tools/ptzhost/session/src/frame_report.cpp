/*
 * Keeps the latest frame's record back so that replies to it can be written with it; whatever else
 * is reported flushes it first, which keeps the report in order.
 */
#include "session/frame_report.h"

#include <utility>

namespace ptzhost {

void FrameReport::hold(FrameRecord record) {
    flush();
    held_ = std::move(record);
}

void FrameReport::flush() {
    if (held_) {
        FrameRecord record = std::move(*held_);
        held_.reset();
        output_.frame(record);
    }
    std::vector<FrameEndRecord> ends = std::move(heldEnds_);
    heldEnds_.clear();
    for (const FrameEndRecord &e : ends) {
        output_.frameEnd(e);
    }
}

bool FrameReport::attach(const ReplyRecord &reply) {
    if (!held_ || reply.frameId == 0 || held_->id != reply.frameId) {
        return false;
    }
    held_->replies.push_back(reply);
    return true;
}

void FrameReport::reply(const ReplyRecord &reply) {
    flush();
    output_.reply(reply);
}

// An end that comes while a frame is held waits for flush(), whichever frame it belongs to, so it
// is not written ahead of the held one.
void FrameReport::end(const FrameEndRecord &record) {
    if (held_) {
        heldEnds_.push_back(record);
        return;
    }
    output_.frameEnd(record);
}

} // namespace ptzhost
