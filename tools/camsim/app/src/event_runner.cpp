/*
 * Plays a schedule of disturbances against the simulated camera, driven by the caller's clock.
 * step moves each event from waiting to begun to ended, and awayBy and nextMs read the flags
 * begun_ and ended_ that it leaves. While an event keeps the camera away, swallows drops arriving
 * messages and withhold takes out the replies due. swallows also keeps the route of each
 * controller's last message, which spuriousError needs to reach it. With an exam, arrivals,
 * answers and resets are passed on to it, and finish reports its outcome.
 */
#include "event_runner.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "json_text.h"
#include "visca/catalogue.h"

namespace camsim::app {
namespace {

// Right-aligned in 12 columns with three decimals: 12345 ms gives 12.345 after six spaces.
std::string secondsField(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%12.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

bool isPty(const Endpoint &e) { return e.where().rfind("pty", 0) == 0; }

} // namespace

// Events given in the options win over the exam's own schedule, which is made from the seed.
// events_ is declared before begun_ and ended_, so it is filled when their sizes are read.
EventRunner::EventRunner(const Options &o, std::uint64_t seed, Parts parts)
    : events_(o.exam && o.events.empty() ? examSchedule(seed) : o.events), parts_(parts),
      begun_(events_.size(), false), ended_(events_.size(), false) {
    if (o.exam) {
        exam_.emplace(events_);
        endMs_ = examEndMs(events_);
    }
}

const ScheduledEvent *EventRunner::awayBy(std::uint64_t nowMs) const noexcept {
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const ScheduledEvent &e = events_[i];
        // An event without a duration never keeps the camera away. Of several that overlap, the
        // first in the schedule is named.
        if (e.forMs != 0 && begun_[i] && !ended_[i] && nowMs >= e.atMs) {
            return &e;
        }
    }
    return nullptr;
}

std::optional<std::uint64_t> EventRunner::nextMs() const noexcept {
    std::optional<std::uint64_t> next;
    const auto consider = [&](std::uint64_t ms) { next = next ? std::min(*next, ms) : ms; };
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (!begun_[i]) {
            consider(events_[i].atMs);
        } else if (!ended_[i]) {
            consider(events_[i].backMs());
        }
    }
    // The end of the exam counts as a moment too, so one is returned even when no event is left.
    if (exam_) {
        consider(endMs_);
    }
    return next;
}

void EventRunner::step(std::uint64_t nowMs) {
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (!begun_[i] && nowMs >= events_[i].atMs) {
            begin(i, nowMs);
        }
        // Tested after begin in the same pass, so an event whose whole span lies before nowMs
        // still begins and then ends, instead of being skipped.
        if (begun_[i] && !ended_[i] && nowMs >= events_[i].backMs()) {
            end(i, nowMs);
        }
    }
}

void EventRunner::announce(std::uint64_t nowMs, const ScheduledEvent &e, const char *phase, const std::string &what) {
    const std::string label = eventLabel(e);
    const std::string members = field("time_ms", nowMs) + field("name", std::string(eventName(e.kind))) +
                                field("label", label) + field("phase", std::string(phase)) +
                                field("scheduled_ms", e.atMs) + field("for_ms", e.forMs);
    parts_.report.raw("{\"event\":\"camsim_event\"" + members + "}",
                      secondsField(nowMs) + "  event    " + label + " " + phase + ": " + what);
    parts_.record.line("{\"time_ms\":" + std::to_string(nowMs) + field("direction", std::string("event")) +
                       field("name", std::string(eventName(e.kind))) + field("label", label) +
                       field("phase", std::string(phase)) + field("for_ms", e.forMs) + "}");
}

void EventRunner::setAway(bool away, bool booting) {
    for (std::size_t i = 0; i < parts_.endpoints.size(); ++i) {
        parts_.endpoints[i]->away(away, booting, parts_.notes[i]);
    }
}

void EventRunner::begin(std::size_t index, std::uint64_t nowMs) {
    begun_[index] = true;
    const ScheduledEvent &e = events_[index];
    if (exam_) {
        exam_->began(index, nowMs);
    }
    switch (e.kind) {
    case EventKind::reset:
        announce(nowMs, e, "begins", "every TCP connection reset");
        for (std::size_t i = 0; i < parts_.endpoints.size(); ++i) {
            parts_.endpoints[i]->resetConnections(parts_.notes[i]);
        }
        // Over at once: marked ended here, so step never calls end for it and awayBy does not see
        // it.
        ended_[index] = true;
        break;
    case EventKind::drop:
        announce(nowMs, e, "begins", "nothing is answered for " + durationText(e.forMs));
        setAway(true, false);
        break;
    case EventKind::powerCycle:
        announce(nowMs, e, "begins", "the camera is off, then boots for " + durationText(e.forMs) +
                                         ", answering nothing and taking no connection");
        // The camera that comes up knows nothing of before: no address,
        // no socket busy, no drive running.
        parts_.chain = Chain(parts_.chainOptions);
        setAway(true, true);
        break;
    case EventKind::spuriousError:
        announce(nowMs, e, "begins", "a syntax error to every controller, no message answered by it");
        spuriousError(nowMs, e);
        ended_[index] = true;
        break;
    }
}

void EventRunner::end(std::size_t index, std::uint64_t nowMs) {
    ended_[index] = true;
    const ScheduledEvent &e = events_[index];
    // Its own flag is already set, so this finds only another event that overlaps; the endpoints
    // come back when the last one ends.
    const bool stillAway = awayBy(nowMs) != nullptr;
    if (!stillAway) {
        setAway(false, false);
    }
    if (e.kind == EventKind::powerCycle) {
        for (const auto &endpoint : parts_.endpoints) {
            endpoint->restarted();
        }
        announce(nowMs, e, "ends", "the camera is up: network change on a line, sequence numbers expected afresh");
        networkChange(nowMs, e);
    } else {
        announce(nowMs, e, "ends", "the camera answers again");
    }
}

void EventRunner::spuriousError(std::uint64_t nowMs, const ScheduledEvent &e) {
    for (const auto &[name, route] : routes_) {
        Endpoint &endpoint = *parts_.endpoints[route.endpoint];
        // The route comes from an earlier message; a controller that can no longer be reached is
        // passed over.
        if (!endpoint.reaches(route.tag)) {
            continue;
        }
        // Taken before the error goes out, so the exam learns whether an answer was due at that
        // moment.
        const bool owed = endpoint.owes && endpoint.owes(route.tag);
        TimedReply error{nowMs, visca::Message::of({0x90, 0x60, 0x02, 0xFF}), route.tag, 1, false, 0};
        const Controller to = endpoint.controller(route.tag);
        endpoint.send(std::span<TimedReply>(&error, 1), parts_.notes[route.endpoint]);
        parts_.report.reply(nowMs, error, to);
        parts_.record.reply(nowMs, endpoint.where(), to, error, "event " + eventLabel(e));
        if (exam_) {
            exam_->spurious(nowMs, to.name, owed);
        }
    }
}

void EventRunner::networkChange(std::uint64_t nowMs, const ScheduledEvent &e) {
    for (std::size_t i = 0; i < parts_.endpoints.size(); ++i) {
        Endpoint &endpoint = *parts_.endpoints[i];
        if (!isPty(endpoint)) {
            continue; // over IP a camera sends none
        }
        // One notice per camera, each from its own address: camera 1 sends 90 38 FF, camera 2 A0
        // 38 FF. The high half of the first byte is the camera number plus 8.
        for (std::uint8_t camera = 1; camera <= parts_.chainOptions.cameras; ++camera) {
            TimedReply change{nowMs, visca::Message::of({static_cast<std::uint8_t>((camera + 8u) << 4), 0x38, 0xFF}),
                              0, camera, true, 0};
            const Controller to = endpoint.controller(0);
            endpoint.send(std::span<TimedReply>(&change, 1), parts_.notes[i]);
            parts_.report.reply(nowMs, change, to);
            parts_.record.reply(nowMs, endpoint.where(), to, change, "event " + eventLabel(e));
        }
    }
}

bool EventRunner::swallows(std::uint64_t nowMs, std::size_t endpoint, const Incoming &m, const Controller &from) {
    // Kept for dropped messages too, so the route is that of the latest message whatever becomes
    // of it. The exam likewise hears of messages sent while the camera is away.
    routes_[from.name] = {endpoint, m.tag};
    if (exam_) {
        exam_->message(nowMs, from.name, m.message);
    }
    const ScheduledEvent *e = awayBy(nowMs);
    if (e == nullptr) {
        return false;
    }
    const visca::Decoded decoded = visca::decode(m.message);
    parts_.report.message(nowMs, m, decoded, false, from);
    parts_.report.note(nowMs, "message dropped: the camera is away (event " + eventLabel(*e) + ")");
    parts_.record.message(nowMs, parts_.endpoints[endpoint]->where(), from, m, decoded, "event " + eventLabel(*e));
    return true;
}

std::vector<TimedReply> EventRunner::withhold(std::vector<TimedReply> &due) {
    std::vector<TimedReply> held;
    // Judged by the moment each reply was due, not by now: with the camera away from 5000 ms, one
    // due at 4990 still leaves.
    const auto away = [this](const TimedReply &r) { return awayBy(r.atMs) != nullptr; };
    // Copied out first, since remove_if leaves unspecified values behind the ones it keeps.
    std::copy_if(due.begin(), due.end(), std::back_inserter(held), away);
    due.erase(std::remove_if(due.begin(), due.end(), away), due.end());
    return held;
}

void EventRunner::replied(std::uint64_t nowMs, const Controller &to, const TimedReply &reply) {
    // An unasked reply answers nothing, so it does not count for the exam.
    if (exam_ && !reply.unasked) {
        exam_->answered(nowMs, to.name);
    }
}

void EventRunner::reset(std::uint64_t nowMs, const std::string &controller) {
    if (exam_) {
        exam_->reset(nowMs, controller);
    }
}

bool EventRunner::finish() {
    if (!exam_) {
        return true;
    }
    for (const std::string &key : exam_->controllers()) {
        parts_.report.raw(exam_->json(key), exam_->text(key));
    }
    // A run in which nobody sent anything fails, rather than passing for want of a controller that
    // did not recover.
    if (exam_->controllers().empty()) {
        parts_.report.raw("{\"event\":\"exam\",\"controller\":null,\"recovered\":false,\"events\":[]}",
                          "exam: no controller sent anything");
        return false;
    }
    return exam_->allRecovered();
}

} // namespace camsim::app
