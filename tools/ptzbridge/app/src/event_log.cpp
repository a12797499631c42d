/*
 * Writes the bridge's events, notices and totals to standard output, as JSON objects or as plain
 * sentences; json_ is fixed at construction and selects the form. events and ownTraffic lead to
 * one, which builds a single line from whatever fields an event has. notice and stopped also use
 * counts for a controller's totals. Output passes through write, so a line is finished and flushed
 * before the next begins.
 */
#include "event_log.h"

#include <cstdio>

#include "jsontext/json_writer.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace ptzbridge::app {
namespace {

using route::EventKind;

std::int64_t asNumber(std::uint64_t n) { return static_cast<std::int64_t>(n); }

} // namespace

void EventLog::write(const std::string &text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe or file is normally buffered in blocks; without the flush a program reading
    // it would see events late.
    std::fflush(stdout);
}

void EventLog::started(const std::string &camera, const std::vector<std::string> &listening,
                       const std::vector<std::uint16_t> &ports) {
    if (json_) {
        write(jsontext::JsonObject().add("event", "camera").add("camera", camera).text());
        for (std::size_t i = 0; i < listening.size(); ++i) {
            jsontext::JsonObject o;
            o.add("event", "listening").add("endpoint", listening[i]).add("port", std::int64_t{ports[i]});
            // paths_ is empty unless paths was called before started, and has an empty entry for a
            // listener without a path, so both are checked.
            if (i < paths_.size() && !paths_[i].empty()) {
                o.add("path", paths_[i]);
            }
            write(o.text());
        }
        return;
    }
    write("ptzbridge: camera " + camera);
    for (const std::string &l : listening) {
        write("ptzbridge: listening on " + l);
    }
}

void EventLog::events(const route::Router & /*router*/, const std::vector<route::Event> &events) {
    for (const route::Event &e : events) {
        if (e.kind != EventKind::received) { // told once forwarded, refused or dropped
            one(e);
        }
    }
}

void EventLog::ownTraffic(const route::Event &e) { one(e); }

void EventLog::one(const route::Event &e) {
    // An event may have a controller number and no name; the number then stands in, as in
    // "controller 3".
    const std::string who = e.name.empty() && e.controller ? "controller " + std::to_string(*e.controller) : e.name;
    const std::string kind = route::describeEvent(e.kind);
    if (json_) {
        jsontext::JsonObject o;
        o.add("event", kind).add("t_ms", asNumber(e.atMs));
        if (e.controller) {
            o.add("controller", who);
        }
        o.add("bytes", visca::hexBytes(e.bytes)).add("meaning", route::describeBytes(e));
        if (e.sequence) {
            o.add("sequence", std::int64_t{*e.sequence});
        }
        if (!e.detail.empty()) {
            o.add("detail", e.detail);
        }
        if (e.bridgeMs) {
            o.add("bridge_ms", asNumber(*e.bridgeMs));
        }
        if (e.cameraMs) {
            o.add("camera_ms", asNumber(*e.cameraMs));
        }
        write(o.text());
        return;
    }
    std::string text = "ptzbridge: " + std::to_string(e.atMs) + " ms " + kind;
    text += e.kind == EventKind::forwarded ? " from " : " to ";
    text += e.controller ? who : e.kind == EventKind::forwarded ? "the bridge" : "nobody";
    if (!e.bytes.empty()) {
        text += ": " + visca::hexBytes(e.bytes);
    }
    // An empty meaning leaves out the brackets here, while the JSON form writes bytes and meaning
    // even when empty.
    if (const std::string m = route::describeBytes(e); !m.empty()) {
        text += " (" + m + ")";
    }
    if (e.sequence) {
        text += ", sequence " + std::to_string(*e.sequence);
    }
    if (e.bridgeMs) {
        text += ", waited " + std::to_string(*e.bridgeMs) + " ms";
    }
    if (e.cameraMs) {
        text += ", camera " + std::to_string(*e.cameraMs) + " ms";
    }
    if (!e.detail.empty()) {
        text += ": " + e.detail;
    }
    write(text);
}

void EventLog::notice(const Notice &n, std::uint64_t nowMs) {
    if (json_) {
        write(jsontext::JsonObject()
                  .add("event", n.event)
                  .add("t_ms", asNumber(nowMs))
                  .add("controller", n.controller)
                  .add("detail", n.detail)
                  .text());
    } else {
        write("ptzbridge: " + n.controller + " " + n.event + (n.detail.empty() ? "" : ": " + n.detail));
    }
    // The listeners copy the counts into the notice before they remove the controller from the
    // router, so they can still be told here.
    if (n.counts) {
        counts(n.controller, *n.counts, nowMs);
    }
}

void EventLog::counts(const std::string &controller, const route::Counts &c, std::uint64_t nowMs) {
    if (json_) {
        jsontext::JsonObject o;
        o.add("event", "counts").add("t_ms", asNumber(nowMs)).add("controller", controller);
        // The JSON names come from route::namedCounts, so a counter added there appears by itself;
        // the sentence below lists its counters one by one and has to be extended by hand.
        for (const auto &[name, n] : route::namedCounts(c)) {
            o.add(name, asNumber(n));
        }
        write(o.text());
        return;
    }
    write("ptzbridge: " + controller + ": " + std::to_string(c.messages) + " messages, " +
          std::to_string(c.forwarded) + " forwarded, " + std::to_string(c.replies) + " replies (" +
          std::to_string(c.unowned) + " unowned), " + std::to_string(c.garbage) + " garbage, " +
          std::to_string(c.refused) + " refused, " + std::to_string(c.overflow) + " dropped from a full queue, " +
          std::to_string(c.repliesDropped) + " replies not taken, " + std::to_string(c.timeouts) +
          " unanswered, " + std::to_string(c.resets) + " sequence resets, " + std::to_string(c.unavailable) +
          " answered while the camera was away, " + std::to_string(c.abandoned) + " abandoned by the camera");
}

void EventLog::line(const std::string &event, const std::string &text, std::uint64_t nowMs) {
    if (json_) {
        write(jsontext::JsonObject().add("event", event).add("t_ms", asNumber(nowMs)).add("detail", text).text());
        return;
    }
    // The plain form leaves out event and time, so text has to make sense alone.
    write("ptzbridge: " + text);
}

void EventLog::stopped(const route::Router &router, std::uint64_t nowMs) {
    // Controllers still in the router get their counts here; those that left had theirs with their
    // notice. name and counts are dereferenced unchecked, which relies on the ids coming from the
    // same router's controllers().
    for (const route::ControllerId id : router.controllers()) {
        counts(*router.name(id), *router.counts(id), nowMs);
    }
    if (json_) {
        write(jsontext::JsonObject()
                  .add("event", "stopped")
                  .add("t_ms", asNumber(nowMs))
                  .add("unowned", asNumber(router.unownedReplies()))
                  .add("camera_garbage", asNumber(router.cameraGarbage()))
                  .text());
        return;
    }
    write("ptzbridge: stopped; " + std::to_string(router.unownedReplies()) + " replies nobody owned, " +
          std::to_string(router.cameraGarbage()) + " from the camera that were no reply");
}

} // namespace ptzbridge::app
