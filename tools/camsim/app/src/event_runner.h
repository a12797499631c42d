// The --event schedule at work in the loop: each event begins and ends at
// its moment, with its effect on the endpoints and the chain, and is
// reported and recorded; with --exam, what each controller did is given
// to the exam, whose outcome ends the run.
#ifndef CAMSIM_APP_EVENT_RUNNER_H
#define CAMSIM_APP_EVENT_RUNNER_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim_app/exam.h"
#include "camsim_app/options.h"
#include "camsim_app/endpoint.h"
#include "camsim_app/message_record.h"
#include "output.h"

namespace camsim::app {

class EventRunner {
public:
    struct Parts {
        std::vector<std::unique_ptr<Endpoint>> &endpoints;
        std::vector<Notes> &notes; // each endpoint's
        Chain &chain;
        ChainOptions chainOptions; // a chain powered on afresh
        Report &report;
        Record &record;
    };
    EventRunner(const Options &options, std::uint64_t seed, Parts parts);

    // Begins and ends the events due by nowMs.
    void step(std::uint64_t nowMs);
    // The next moment an event begins or ends, if any is left.
    std::optional<std::uint64_t> nextMs() const noexcept;
    // With --exam: the schedule has run its course.
    bool over(std::uint64_t nowMs) const noexcept { return exam_ && nowMs >= endMs_; }
    // A message as it arrived: true when the camera is away, and it was
    // reported and recorded as dropped by the event that keeps it away.
    bool swallows(std::uint64_t nowMs, std::size_t endpoint, const Incoming &m, const Controller &from);
    // Replies due while the camera is away are taken out of due and
    // returned: they never leave.
    std::vector<TimedReply> withhold(std::vector<TimedReply> &due);
    // A reply left for the controller.
    void replied(std::uint64_t nowMs, const Controller &to, const TimedReply &reply);
    // The controller tried to start afresh (Notes::restarts).
    void reset(std::uint64_t nowMs, const std::string &controller);
    // With --exam: its outcome reported; false when a controller never recovered.
    bool finish();

private:
    struct Route {
        std::size_t endpoint = 0;
        std::uint64_t tag = 0; // the endpoint's own
    };
    // The event that keeps the camera away now, if any.
    const ScheduledEvent *awayBy(std::uint64_t nowMs) const noexcept;
    void begin(std::size_t index, std::uint64_t nowMs);
    void end(std::size_t index, std::uint64_t nowMs);
    void announce(std::uint64_t nowMs, const ScheduledEvent &e, const char *phase, const std::string &what);
    void spuriousError(std::uint64_t nowMs, const ScheduledEvent &e);
    void networkChange(std::uint64_t nowMs, const ScheduledEvent &e);
    void setAway(bool away, bool booting);

    std::vector<ScheduledEvent> events_;
    Parts parts_;
    std::optional<Exam> exam_;
    std::uint64_t endMs_ = 0;
    std::vector<bool> begun_, ended_;
    std::map<std::string, Route> routes_; // the last message of each controller
};

} // namespace camsim::app

#endif
