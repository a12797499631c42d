/*
 * Publishes the run's records through the web server as JSON and feeds those that change the
 * status to a StatusLine, whose content becomes the server's snapshot. The status line asks for a
 * snapshot through a callback when it draws; start, end and link publish one directly. The
 * callback holds this object's address, so the object must stay in place, and the server must
 * outlive it.
 */
#include "record_stream.h"

#include <chrono>

#include "jsontext/json_writer.h"
#include "position_view.h"
#include "report/output.h"

namespace ptzhost {

using jsontext::JsonObject;

namespace {

// Every record the page gets names its camera.
constexpr bool cameraShown = true;

// A steady clock, so a change of the wall clock cannot upset the status line's drawing interval;
// the value is good only for differences.
std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// The status line's screen is the stream's snapshot: drawn at most
// StatusLine::minIntervalMs apart, as on a terminal.
RecordStream::RecordStream(web::Server &server)
    : server_(server),
      status_({[this](const std::string &) { server_.publishSnapshot(statusJson()); }, [] {}}, &steadyMs) {}

std::string RecordStream::statusJson() const {
    std::string cameras;
    for (const auto &[number, c] : status_.cameras()) {
        std::vector<std::int64_t> waiting;
        for (const std::uint64_t id : c.waiting) {
            waiting.push_back(static_cast<std::int64_t>(id));
        }
        JsonObject o;
        o.add("camera", std::int64_t{number}).add("pan", c.pan).add("tilt", c.tilt).add("zoom", c.zoom);
        o.add("focus", c.focus).addNumbers("waiting", waiting);
        o.add("unanswered", static_cast<std::int64_t>(c.unanswered));
        // The comma goes before every object but the first; with no camera the array is an empty
        // [].
        cameras.append(cameras.empty() ? "" : ",").append(o.text());
    }
    return JsonObject().add("event", "status").addRaw("cameras", "[" + cameras + "]")
        .add("link", status_.away() ? "away" : "up")
        .add("text", status_.text()).text();
}

void RecordStream::start(const StartRecord &r) {
    // Kept as well as published, so that startJson can give it to whoever asks later.
    start_ = jsonFormat.start(r);
    server_.publish(start_);
    server_.publishSnapshot(statusJson());
}

void RecordStream::call(const CallRecord &r) {
    server_.publish(jsonFormat.call(r, cameraShown));
    status_.call(r);
}

void RecordStream::frame(const FrameRecord &r) {
    server_.publish(jsonFormat.frame(r, cameraShown));
    status_.frame(r);
    // Replies carried inside a frame record do not come through reply as well, so their positions
    // have to be published here or the page would miss them.
    for (const ReplyRecord &reply : r.replies) {
        publishPosition(reply);
    }
}

// The status line is not told: a reply decides nothing by itself, and the outcome reaches it
// through frameEnd.
void RecordStream::reply(const ReplyRecord &r) {
    server_.publish(jsonFormat.reply(r, cameraShown));
    publishPosition(r);
}

void RecordStream::publishPosition(const ReplyRecord &r) {
    if (const std::optional<std::string> position = positionJson(r)) {
        server_.publish(*position);
    }
}

void RecordStream::frameEnd(const FrameEndRecord &r) {
    server_.publish(jsonFormat.frameEnd(r, cameraShown));
    status_.frameEnd(r);
}

void RecordStream::skipped(const SkipRecord &r) { server_.publish(jsonFormat.skipped(r)); }

void RecordStream::end(const EndRecord &r) {
    server_.publish(jsonFormat.end(r));
    // Published directly because the status line spaces out its drawings, and the last snapshot
    // could lag behind the final state.
    server_.publishSnapshot(statusJson());
}

void RecordStream::error(const ErrorRecord &r) { server_.publish(jsonFormat.error(r)); }

void RecordStream::warning(const WarningRecord &r) { server_.publish(jsonFormat.warning(r)); }

void RecordStream::link(const LinkRecord &r) {
    server_.publish(jsonFormat.link(r));
    // Must come before the snapshot, as statusJson reads from status_ whether the link is away.
    status_.link(r);
    server_.publishSnapshot(statusJson()); // at once: a page that connects now must know
}

} // namespace ptzhost
