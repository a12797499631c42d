// The recovery exam: how each controller comes back from camsim's events,
// judged from what camsim sees of it. A controller is known by its
// transport and host ("tcp 127.0.0.1"), so that the connection it opens
// again is the same controller.
//
// For each event and controller:
// - noticed: the time from the event to the first sign the controller saw
//   it: a RESET over IP, an IF_Clear, or a new TCP connection (one camsim
//   resets while the camera boots counts);
// - answered: the time from the event to the first reply to a command or
//   inquiry it sent once the camera was back (IF_Clear and Address Set do
//   not count);
// - drives left: the drives (pan-tilt, zoom, focus) it had running as the
//   camera went away and did not stop once the camera was back;
// - errors while waiting: spurious errors that reached it while a reply of
//   its was owed, which it may pin on that command; re-sent: whether its
//   next message was its last one again, a sign that it did. Whether it
//   pinned the error shows only in what it does next: camsim cannot see
//   what a controller believes.
// A reset concerns only TCP controllers, and an event before a
// controller's first message does not concern it.
#ifndef CAMSIM_APP_EXAM_H
#define CAMSIM_APP_EXAM_H

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camsim_app/event_schedule.h"

namespace camsim::app {

// "tcp 127.0.0.1:40312" gives "tcp 127.0.0.1"; other names stay whole.
std::string examKey(const std::string &controller);

struct ExamOutcome {
    bool applies = false;
    std::optional<std::uint64_t> noticedMs;
    std::optional<std::uint64_t> answeredMs;
    std::vector<std::string> drivesLeft;
    std::uint32_t errorsWhileWaiting = 0;
    bool resentAfterError = false;
    bool recovered() const noexcept { return !applies || answeredMs.has_value(); }
};

class Exam {
public:
    explicit Exam(std::vector<ScheduledEvent> events);

    // The event with the index begins (the runner calls it at its moment).
    void began(std::size_t event, std::uint64_t nowMs);
    // Every message a controller sent, answered or not.
    void message(std::uint64_t nowMs, const std::string &controller, std::span<const std::uint8_t> bytes);
    // The controller started afresh: a RESET over IP, a connection tried.
    void reset(std::uint64_t nowMs, const std::string &controller);
    // A reply to one of the controller's messages left.
    void answered(std::uint64_t nowMs, const std::string &controller);
    // A spurious error reached the controller; owed: a reply of its was still due.
    void spurious(std::uint64_t nowMs, const std::string &controller, bool owed);

    const std::vector<ScheduledEvent> &events() const noexcept { return events_; }
    std::vector<std::string> controllers() const;
    std::vector<ExamOutcome> outcomes(const std::string &key) const; // one per event
    bool recovered(const std::string &key) const;
    bool allRecovered() const;

    // A controller's outcome, as text lines and as one JSON object.
    std::string text(const std::string &key) const;
    std::string json(const std::string &key) const;

private:
    struct Drives {
        bool panTilt = false, zoom = false, focus = false;
    };
    struct Seen {
        std::uint64_t firstMs = 0;
        std::vector<std::string> names;     // the connections it came as
        std::optional<std::uint64_t> lastWorkMs; // its last command or inquiry
        std::vector<std::uint8_t> last;     // its last message
        bool errorSinceLast = false;        // a spurious error reached it after it
        Drives drives;
        std::vector<Drives> atEvent;        // its drives as each event began
        std::vector<ExamOutcome> outcomes;  // one per event
    };
    Seen &seen(std::uint64_t nowMs, const std::string &controller);
    // The last event begun by nowMs, if any.
    std::optional<std::size_t> current(std::uint64_t nowMs) const;
    void noticed(std::uint64_t nowMs, Seen &s);

    std::vector<ScheduledEvent> events_;
    std::vector<bool> begun_;
    std::map<std::string, Seen> seen_;
    std::vector<std::string> order_;
};

} // namespace camsim::app

#endif
