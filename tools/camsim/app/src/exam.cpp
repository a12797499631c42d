/*
 * Grades how each controller copes with the scheduled events: whether it noticed, whether its work
 * was answered again, and which drives it left running. The reports (began, message, reset,
 * answered, spurious) update a record kept for each controller under its examKey, and what a
 * controller does is credited to the event that current picks. began copies the drives running at
 * that moment, and stops sent later clear them from the copy. outcomes joins the two into results,
 * which recovered, text and json read.
 */
#include "camsim_app/exam.h"

#include <algorithm>

#include "jsontext/json_writer.h"

namespace camsim::app {
namespace {

enum class DriveKind : std::uint8_t { none, panTilt, zoom, focus };

// What one message asks of a drive. With kind none the message is no drive command and stop has no
// meaning.
struct Drive {
    DriveKind kind = DriveKind::none;
    bool stop = false;
};

// 8x 01 06 01 VV WW 0p 0q FF (stop: 03 03), 8x 01 04 07 0p FF (zoom) and
// 8x 01 04 08 0p FF (focus), stop: 00.
Drive driveOf(std::span<const std::uint8_t> b) noexcept {
    // The address byte is not looked at. It is a stop only when both direction bytes are 03: with
    // one axis at 03 and the other moving, the drive counts as running.
    if (b.size() == 9 && b[1] == 0x01 && b[2] == 0x06 && b[3] == 0x01) {
        return {DriveKind::panTilt, b[6] == 0x03 && b[7] == 0x03};
    }
    if (b.size() == 5 && b[1] == 0x01 && b[2] == 0x04 && (b[3] == 0x07 || b[3] == 0x08)) {
        return {b[3] == 0x07 ? DriveKind::zoom : DriveKind::focus, b[4] == 0x00};
    }
    return {};
}

bool isIfClear(std::span<const std::uint8_t> b) noexcept {
    return b.size() == 5 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x01 && b[4] == 0xFF;
}

// IF_Clear and Address Set put a line in order; they are not work.
bool isHousekeeping(std::span<const std::uint8_t> b) noexcept {
    return isIfClear(b) || (b.size() == 4 && b[0] == 0x88 && b[1] == 0x30);
}

std::string seconds(std::uint64_t ms) {
    // Pads the milliseconds to three digits, so 3005 gives 3.005 s and not 3.5 s.
    std::string frac = std::to_string(ms % 1000);
    frac.insert(0, 3 - frac.size(), '0');
    return std::to_string(ms / 1000) + "." + frac + " s";
}

// A missing time is written as null, so that it differs from a delay of 0.
std::string optionalMs(const char *key, const std::optional<std::uint64_t> &ms) {
    return std::string(",\"").append(key).append("\":").append(ms ? std::to_string(*ms) : "null");
}

} // namespace

// Drops the port from a tcp or udp name, so that a controller coming back from another port keeps
// its record: tcp HOST:5000 becomes tcp HOST. Other names are used as they are.
std::string examKey(const std::string &controller) {
    if (controller.rfind("tcp ", 0) != 0 && controller.rfind("udp ", 0) != 0) {
        return controller;
    }
    const std::size_t colon = controller.rfind(':');
    const std::size_t bracket = controller.rfind(']');
    // A last colon before the closing bracket belongs to a bracketed IPv6 address, not to a port,
    // so the name stays whole.
    if (colon == std::string::npos || colon < 4 || (bracket != std::string::npos && colon < bracket)) {
        return controller;
    }
    return controller.substr(0, colon);
}

Exam::Exam(std::vector<ScheduledEvent> events) : events_(std::move(events)), begun_(events_.size(), false) {}

// Picks the begun event with the latest start at or before nowMs; on equal starts the later entry
// wins. An event stays current after it is over, until the next one begins, so late reactions
// still count for it.
std::optional<std::size_t> Exam::current(std::uint64_t nowMs) const {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (begun_[i] && events_[i].atMs <= nowMs && (!found || events_[i].atMs >= events_[*found].atMs)) {
            found = i;
        }
    }
    return found;
}

// Finds or makes the record of a controller. Both lists get one entry for each event at once, so
// the other methods can index them by event number.
Exam::Seen &Exam::seen(std::uint64_t nowMs, const std::string &controller) {
    const std::string key = examKey(controller);
    auto it = seen_.find(key);
    if (it == seen_.end()) {
        it = seen_.emplace(key, Seen{}).first;
        it->second.firstMs = nowMs;
        it->second.atEvent.assign(events_.size(), Drives{});
        it->second.outcomes.assign(events_.size(), ExamOutcome{});
        order_.push_back(key);
    }
    Seen &s = it->second;
    if (std::find(s.names.begin(), s.names.end(), controller) == s.names.end()) {
        const bool again = !s.names.empty();
        s.names.push_back(controller);
        // A further tcp name under the same key means another port and so a new connection, which
        // shows that the controller noticed. The first name is no sign of that.
        if (again && controller.rfind("tcp ", 0) == 0) {
            noticed(nowMs, s); // a new connection
        }
    }
    return s;
}

void Exam::began(std::size_t event, std::uint64_t) {
    if (event >= events_.size()) {
        return;
    }
    begun_[event] = true;
    const ScheduledEvent &e = events_[event];
    // Reaches only the controllers seen so far; one that first speaks later keeps the default
    // outcome for this event.
    for (auto &[key, s] : seen_) {
        ExamOutcome &o = s.outcomes[event];
        // A reset concerns tcp controllers alone; the other kinds concern every controller.
        o.applies = e.kind != EventKind::reset || key.rfind("tcp ", 0) == 0;
        // A drive counts only where the camera went away.
        if (e.kind != EventKind::spuriousError) {
            // A copy, as s.drives goes on changing with later messages while this must keep what
            // ran when the event began.
            s.atEvent[event] = s.drives;
        }
    }
}

// Keeps the first sign only, as a delay from the event's start: an event at 3120 and a new
// connection at 3620 give 500.
void Exam::noticed(std::uint64_t nowMs, Seen &s) {
    if (const auto i = current(nowMs); i && s.outcomes[*i].applies && !s.outcomes[*i].noticedMs) {
        s.outcomes[*i].noticedMs = nowMs - events_[*i].atMs;
    }
}

void Exam::message(std::uint64_t nowMs, const std::string &controller, std::span<const std::uint8_t> bytes) {
    Seen &s = seen(nowMs, controller);
    if (isIfClear(bytes)) {
        noticed(nowMs, s);
    }
    // Has to come before s.last is overwritten below. Only the first message after the error is
    // judged, and it must match byte for byte.
    if (s.errorSinceLast) {
        if (const auto i = current(nowMs);
            i && std::equal(bytes.begin(), bytes.end(), s.last.begin(), s.last.end())) {
            s.outcomes[*i].resentAfterError = true;
        }
        s.errorSinceLast = false;
    }
    s.last.assign(bytes.begin(), bytes.end());
    // Clearing the line does not move lastWorkMs, so it cannot by itself let answered report a
    // recovery.
    if (!isHousekeeping(bytes)) {
        s.lastWorkMs = nowMs;
    }
    const Drive d = driveOf(bytes);
    if (d.kind == DriveKind::none) {
        return;
    }
    bool &moving = d.kind == DriveKind::panTilt ? s.drives.panTilt
                   : d.kind == DriveKind::zoom  ? s.drives.zoom
                                                : s.drives.focus;
    moving = !d.stop;
    if (!d.stop) {
        return;
    }
    // A stop sent once the camera was back ends the drive left from the outage.
    for (std::size_t i = 0; i < events_.size(); ++i) {
        // Looks at every event that is over, not just the current one, so one late stop can settle
        // several outages. A stop sent during the outage clears nothing here, as nowMs is then
        // below backMs.
        if (begun_[i] && nowMs >= events_[i].backMs()) {
            Drives &left = s.atEvent[i];
            (d.kind == DriveKind::panTilt ? left.panTilt : d.kind == DriveKind::zoom ? left.zoom : left.focus) = false;
        }
    }
}

void Exam::reset(std::uint64_t nowMs, const std::string &controller) { noticed(nowMs, seen(nowMs, controller)); }

void Exam::answered(std::uint64_t nowMs, const std::string &controller) {
    Seen &s = seen(nowMs, controller);
    const auto i = current(nowMs);
    if (!i || !s.outcomes[*i].applies || s.outcomes[*i].answeredMs) {
        return;
    }
    const ScheduledEvent &e = events_[*i];
    // The work must have been sent once the camera was back. For a drop from 7000 to 9000, a
    // message at 8500 does not count even if an answer comes at 9100; one sent at 9050 does, and
    // gives 9100 - 7000 = 2100.
    if (nowMs >= e.backMs() && s.lastWorkMs && *s.lastWorkMs >= e.atMs && *s.lastWorkMs >= e.backMs()) {
        s.outcomes[*i].answeredMs = nowMs - e.atMs;
    }
}

void Exam::spurious(std::uint64_t nowMs, const std::string &controller, bool owed) {
    Seen &s = seen(nowMs, controller);
    // Set to false as well, so an error that was not owed also clears an earlier mark.
    s.errorSinceLast = owed; // only then may a re-send be the error taken for its own
    if (const auto i = current(nowMs); i && owed) {
        ++s.outcomes[*i].errorsWhileWaiting;
    }
}

std::vector<std::string> Exam::controllers() const { return order_; }

std::vector<ExamOutcome> Exam::outcomes(const std::string &key) const {
    const auto it = seen_.find(key);
    // An unknown key gives an empty list.
    if (it == seen_.end()) {
        return {};
    }
    // The drives left are read from the state kept as each event began.
    std::vector<ExamOutcome> o = it->second.outcomes;
    for (std::size_t i = 0; i < o.size(); ++i) {
        const Drives &left = it->second.atEvent[i];
        o[i].drivesLeft.clear();
        if (!o[i].applies) {
            continue;
        }
        if (left.panTilt) {
            o[i].drivesLeft.push_back("pan-tilt");
        }
        if (left.zoom) {
            o[i].drivesLeft.push_back("zoom");
        }
        if (left.focus) {
            o[i].drivesLeft.push_back("focus");
        }
    }
    return o;
}

bool Exam::recovered(const std::string &key) const {
    const std::vector<ExamOutcome> o = outcomes(key);
    return std::all_of(o.begin(), o.end(), [](const ExamOutcome &x) { return x.recovered(); });
}

bool Exam::allRecovered() const {
    return std::all_of(order_.begin(), order_.end(), [this](const std::string &k) { return recovered(k); });
}

// Needs a key from controllers(): its outcomes then hold one entry for each event, which the loop
// indexes by event number.
std::string Exam::text(const std::string &key) const {
    std::string out;
    out += "exam " + key + ": " + (recovered(key) ? "recovered from every event" : "NEVER RECOVERED") + "\n";
    const std::vector<ExamOutcome> o = outcomes(key);
    for (std::size_t i = 0; i < events_.size(); ++i) {
        out += "  " + eventLabel(events_[i]) + " at " + seconds(events_[i].atMs) + ": ";
        if (!o[i].applies) {
            out += "does not concern it\n";
            continue;
        }
        out += "noticed " + (o[i].noticedMs ? "after " + seconds(*o[i].noticedMs) : std::string("never"));
        out += ", answered " +
               (o[i].answeredMs ? "after " + seconds(*o[i].answeredMs) : std::string("never (not recovered)"));
        std::string drives;
        for (const std::string &d : o[i].drivesLeft) {
            drives += (drives.empty() ? "" : ", ") + d;
        }
        out += ", drives left running: " + (drives.empty() ? std::string("none") : drives);
        if (events_[i].kind == EventKind::spuriousError) {
            out += ", errors while waiting: " + std::to_string(o[i].errorsWhileWaiting) +
                   (o[i].resentAfterError ? " (it sent its last message again)" : "");
        }
        out += "\n";
    }
    // Takes off the last newline; the heading ends in one, so there is something to remove even
    // without events.
    out.pop_back();
    return out;
}

// Needs a key from controllers(), as text does. Unlike text, it writes all the fields for events
// that do not apply too, and leaves it to the reader to look at applies.
std::string Exam::json(const std::string &key) const {
    std::string j = "{\"event\":\"exam\",\"controller\":" + jsontext::jsonString(key) +
                    ",\"recovered\":" + (recovered(key) ? "true" : "false") + ",\"events\":[";
    const std::vector<ExamOutcome> o = outcomes(key);
    for (std::size_t i = 0; i < events_.size(); ++i) {
        j += (i ? "," : "");
        j += "{\"name\":" + jsontext::jsonString(std::string(eventName(events_[i].kind))) +
             ",\"label\":" + jsontext::jsonString(eventLabel(events_[i])) +
             ",\"at_ms\":" + std::to_string(events_[i].atMs) + ",\"for_ms\":" + std::to_string(events_[i].forMs) +
             ",\"applies\":" + (o[i].applies ? "true" : "false") + optionalMs("noticed_ms", o[i].noticedMs) +
             optionalMs("answered_ms", o[i].answeredMs) + ",\"drives_left\":[";
        for (std::size_t d = 0; d < o[i].drivesLeft.size(); ++d) {
            j.append(d ? "," : "").append(jsontext::jsonString(o[i].drivesLeft[d]));
        }
        j += "],\"errors_while_waiting\":" + std::to_string(o[i].errorsWhileWaiting) +
             ",\"resent_after_error\":" + (o[i].resentAfterError ? "true" : "false") + "}";
    }
    return j + "]}";
}

} // namespace camsim::app
