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
}

bool FrameReport::attach(const ReplyRecord &reply) {
    if (!held_ || reply.frameId == 0 || held_->id != reply.frameId) {
        return false;
    }
    if (ended(reply.ended.fate)) {
        held_->fate = reply.ended;
    }
    held_->replies.push_back(reply);
    return true;
}

void FrameReport::reply(const ReplyRecord &reply) {
    flush();
    output_.reply(reply);
}

} // namespace ptzhost
