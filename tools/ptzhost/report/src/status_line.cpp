#include "report/status_line.h"

#include <algorithm>

#include "visca/catalogue.h"

namespace ptzhost {
void StatusLine::start(const StartRecord &r) {
    const std::size_t count = std::max<std::size_t>(r.cameraParameters.size(), 1);
    for (std::size_t n = 1; n <= count; ++n) {
        camera(static_cast<std::uint8_t>(n));
    }
}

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
    const visca::Decoded d = visca::decode(r.bytes);
    if (d.fault == visca::FrameFault::none && d.row->op == visca::Op::set &&
        d.row->reg == visca::Register::focusMode) {
        c.focus = d.row->value == 0x02 ? "auto" : "manual";
    }
    c.waiting.push_back(r.id); // until its end comes
    refresh();
}

void StatusLine::frameEnd(const FrameEndRecord &r) {
    // Counted as the end line counts them: those cut off among the unanswered.
    if (r.fate == Fate::unanswered || r.fate == Fate::cutOff) {
        ++camera(r.camera).unanswered;
    }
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
void StatusLine::warning(const WarningRecord &) { hide(); }

void StatusLine::link(const LinkRecord &r) {
    away_ = r.state != LinkRecord::State::back;
    hide(); // the line goes out on the terminal too
    refresh();
}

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

std::string StatusLine::part(std::uint8_t number, const Camera &c, int level) {
    const std::string n = std::to_string(number);
    const std::string waiting = std::to_string(c.waiting.size());
    const std::string lost = std::to_string(c.unanswered);
    const bool anyLost = c.unanswered > 0;
    std::string text;
    if (level <= 1) {
        text.append(level == 0 ? "camera " : "cam ").append(n).append(": pan ").append(std::to_string(c.pan));
        text.append(" tilt ").append(std::to_string(c.tilt)).append(" zoom ").append(std::to_string(c.zoom));
        text.append(level == 0 ? ", focus " : ", ").append(c.focus).append(", ").append(waiting).append(" waiting");
        return anyLost ? text.append(", ").append(lost).append(" unanswered") : text;
    }
    const std::string speeds =
        std::to_string(c.pan).append("/").append(std::to_string(c.tilt)).append("/").append(std::to_string(c.zoom));
    if (level == 2) {
        text.append("cam ").append(n).append(": ").append(speeds).append(" ").append(c.focus);
    } else {
        text.append(n).append(":").append(speeds).append(" ").append(1, c.focus[0]);
    }
    text.append(" ").append(waiting).append("w");
    return anyLost ? text.append(" ").append(lost).append("u") : text;
}

std::string StatusLine::joined(int level) const {
    std::string line;
    if (away_ && !cameras_.empty()) {
        line = level < 2 ? "camera away, reconnecting | " : "away | ";
    }
    const std::size_t lead = line.size();
    for (const auto &[number, c] : cameras_) {
        if (line.size() > lead) {
            line += level < 3 ? " | " : "|";
        }
        line += part(number, c, level);
    }
    return line;
}

std::string StatusLine::text() const { return joined(0); }

std::string StatusLine::fitted(std::size_t columns) const {
    constexpr int shortest = 3;
    for (int level = 0; level < shortest; ++level) {
        std::string line = joined(level);
        if (line.size() <= columns) {
            return line;
        }
    }
    std::string line = joined(shortest);
    if (line.size() > columns) {
        line.resize(columns);
    }
    return line;
}

void StatusLine::refresh() {
    if (finished_) {
        return;
    }
    const std::string now = screen_.columns ? fitted(screen_.columns()) : text();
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
