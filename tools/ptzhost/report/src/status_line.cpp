#include "report/status_line.h"

#include <algorithm>

#include "report/frame_kind.h"

namespace ptzhost {
void StatusLine::call(const CallRecord &r) {
    Camera &c = camera(r.camera);
    if (r.function == "kovax_movePtz" && r.args.size() == 3 && r.result == 0) {
        c.pan = r.args[0];
        c.tilt = r.args[1];
        c.zoom = r.args[2];
    }
    refresh();
}

void StatusLine::frame(const FrameRecord &r) {
    Camera &c = camera(r.camera);
    const timeline::FrameReading reading = timeline::readFrame(r.bytes);
    if (reading.kind == timeline::FrameKind::focusMode && reading.value) {
        c.focus = reading.value->first == 1 ? "auto" : "manual";
    }
    if (r.fate.fate == Fate::open) {
        c.waiting.push_back(r.id);
    }
    for (const ReplyRecord &reply : r.replies) {
        take(reply);
    }
    refresh();
}

void StatusLine::reply(const ReplyRecord &r) {
    take(r);
    refresh();
}

void StatusLine::take(const ReplyRecord &r) {
    if (r.frameId != 0 && ended(r.ended.fate)) {
        answered(r.camera, r.frameId);
    }
}

void StatusLine::unanswered(const UnansweredRecord &r) {
    answered(r.camera, r.frameId);
    refresh();
}

void StatusLine::answered(std::uint8_t number, std::uint64_t frameId) {
    std::erase(camera(number).waiting, frameId);
}

void StatusLine::tick(const TickRecord &) { refresh(); }

void StatusLine::end(const EndRecord &) { finish(); }

// The message follows on standard error, on the same terminal: the line
// steps aside and comes back with the next record.
void StatusLine::error(const ErrorRecord &) { hide(); }

void StatusLine::beforeLine() { hide(); }

// Not drawn here: the record that wrote the line comes to this sink next
// and draws the line as that record leaves it; after a line of a record
// this sink does not take, the next tick draws.
void StatusLine::afterLine() {}

void StatusLine::finish() {
    hide();
    finished_ = true;
}

void StatusLine::hide() {
    if (shown_) {
        screen_.clear();
        shown_ = false;
    }
}

std::string StatusLine::text() const {
    std::string line;
    for (const auto &[number, c] : cameras_) {
        if (!line.empty()) {
            line += " | ";
        }
        line += "camera " + std::to_string(number) + ": pan " + std::to_string(c.pan) + " tilt " +
                std::to_string(c.tilt) + " zoom " + std::to_string(c.zoom) + ", focus " + c.focus + ", " +
                std::to_string(c.waiting.size()) + " waiting";
    }
    return line;
}

void StatusLine::refresh() {
    if (finished_) {
        return;
    }
    const std::string now = text();
    if (now.empty() || (shown_ && now == drawn_)) {
        return;
    }
    const std::int64_t at = clock_();
    if (drawnOnce_ && at - drawnAtMs_ < minIntervalMs) {
        return; // drawn at a later record, once the clock allows
    }
    screen_.show(now);
    shown_ = true;
    drawn_ = now;
    drawnOnce_ = true;
    drawnAtMs_ = at;
}

} // namespace ptzhost
