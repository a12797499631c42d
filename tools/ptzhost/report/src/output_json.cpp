// The JSON Lines format: the same records as the text format, one object
// per line, for programs to read.
#include "visca/hex.h"
#include "jsontext/json_writer.h"
#include "report/output.h"
#include "report/warnings.h"

namespace ptzhost {

using jsontext::JsonObject;

namespace {

// "zoom position" as the key "zoom_position".
std::string fieldKey(const std::string &name) {
    std::string key;
    for (const char c : name) {
        // Only the ASCII letters A to Z are lowered, whatever the locale. A space and a slash both
        // become an underscore, so "Pan/Tilt speed" gives "pan_tilt_speed"; names that differ only
        // there would share a key.
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : (c == ' ' || c == '/') ? '_' : c;
    }
    return key;
}

// The reply's bytes and meaning, and an answer's fields when it has them.
JsonObject &addReply(JsonObject &o, const ReplyRecord &r) {
    o.add("bytes", visca::hexBytes(r.bytes)).add("meaning", r.meaning);
    // The "fields" key is left out when there are none, rather than written as an empty object.
    // The nested object is already JSON, hence addRaw: add would write it as a quoted string.
    if (!r.fields.empty()) {
        JsonObject fields;
        for (const AnswerField &f : r.fields) {
            fields.add(fieldKey(f.name), f.value);
        }
        o.addRaw("fields", fields.text());
    }
    return o;
}

// The event's name, then its camera when several share the line.
JsonObject event(const char *name, std::uint8_t camera, bool cameraShown) {
    JsonObject o;
    o.add("event", name);
    if (cameraShown) {
        // std::uint8_t is a character type; widening it makes plain that a number is meant.
        o.add("camera", std::int64_t{camera});
    }
    return o;
}

// The name of a frame's fate, as JSON writes it.
const char *fateName(Fate f) {
    switch (f) {
    case Fate::completed: return "completed";
    case Fate::error: return "error";
    case Fate::cancelled: return "cancelled";
    case Fate::unanswered: return "unanswered";
    case Fate::cutOff: return "cut off";
    case Fate::notWaited: return "not waited for";
    case Fate::ambiguous: return "ambiguous";
    case Fate::unawaited: break;
    }
    return "no reply expected";
}

const char *waitEndName(WaitEnd w) {
    switch (w) {
    case WaitEnd::timeout: return "timeout";
    case WaitEnd::recallLimit: return "recall limit";
    case WaitEnd::socketReused: return "socket reused";
    case WaitEnd::runEnd: return "run end";
    case WaitEnd::closed: return "close";
    case WaitEnd::lineFailure: return "line failure";
    case WaitEnd::linkLost: return "link lost";
    case WaitEnd::stopped: return "stop";
    case WaitEnd::none: break;
    }
    return "none";
}

const char *strayName(ReplyRecord::Stray s) {
    switch (s) {
    case ReplyRecord::Stray::noFrame: return "no frame";
    case ReplyRecord::Stray::neverSent: return "never sent";
    case ReplyRecord::Stray::alreadyEnded: return "already ended";
    case ReplyRecord::Stray::late: return "late";
    case ReplyRecord::Stray::none: break;
    }
    return "none";
}

// What the session found of a reply: late after its frame was given up
// ("late_ms", certain, at least), perhaps a given-up frame's ("doubt_tick").
JsonObject &addFindings(JsonObject &o, const ReplyRecord &r) {
    if (r.lateMs > 0) {
        o.add("late_ms", r.lateMs);
    }
    if (r.doubtTick) {
        o.add("doubt_tick", static_cast<std::int64_t>(*r.doubtTick));
    }
    return o;
}

std::string replyObject(const ReplyRecord &r) {
    JsonObject o;
    addReply(o, r);
    return addFindings(o, r).text();
}

// The type of "parameters" depends on the run: an array of strings for two or more cameras, a
// string for one camera with parameters, null without. "cameras" appears only beside the array, so
// a reader can test for that key first.
std::string start(const StartRecord &r) {
    JsonObject o;
    o.add("event", "start").add("version", r.version).add("driver", r.driverPath);
    o.addStrings("models", r.models).add("camera", r.camera);
    o.add("clock", r.virtualClock ? "virtual" : "real").add("interval_ms", std::int64_t{r.intervalMs});
    if (r.cameraParameters.size() > 1) {
        o.add("cameras", static_cast<std::int64_t>(r.cameraParameters.size()));
        o.addStrings("parameters", r.cameraParameters);
    } else if (r.parameters) {
        o.add("parameters", *r.parameters);
    } else {
        o.addNull("parameters");
    }
    return o.text();
}

std::string call(const CallRecord &r, bool cameraShown) {
    JsonObject o = event("call", r.camera, cameraShown);
    o.add("time_ms", r.timeMs);
    if (r.line > 0) {
        o.add("line", std::int64_t{r.line});
    } else {
        o.add("source", callSource(r.line));
    }
    o.add("command", r.command).add("function", r.function).addNumbers("args", r.args);
    return o.add("result", std::int64_t{r.result}).add("result_name", resultName(r.result)).text();
}

std::string frame(const FrameRecord &r, bool cameraShown) {
    std::string replies;
    for (const ReplyRecord &reply : r.replies) {
        if (!replies.empty()) {
            replies += ',';
        }
        replies += replyObject(reply);
    }
    JsonObject o = event("frame", r.camera, cameraShown);
    o.add("time_ms", r.timeMs).add("tick", static_cast<std::int64_t>(r.tick));
    o.add("bytes", visca::hexBytes(r.bytes)).add("meaning", r.meaning);
    o.addRaw("replies", "[" + replies + "]");
    if (!r.note.empty()) {
        o.add("note", r.note);
    }
    return o.add("id", static_cast<std::int64_t>(r.id)).text();
}

// Counters are unsigned but JsonObject takes signed 64-bit numbers. A count above 2^63 - 1 would
// not survive the conversion.
std::int64_t count(std::uint64_t n) {
    return static_cast<std::int64_t>(n);
}

std::string reply(const ReplyRecord &r, bool cameraShown) {
    JsonObject o = event("reply", r.camera, cameraShown);
    o.add("time_ms", r.timeMs);
    if (r.tick) {
        o.add("tick", count(*r.tick)).add("frame", visca::hexBytes(r.frame));
    } else {
        o.addNull("tick").addNull("frame");
    }
    addReply(o, r);
    if (r.frameId != 0) {
        o.add("frame_id", static_cast<std::int64_t>(r.frameId));
    } else {
        o.addNull("frame_id").add("stray", strayName(r.stray == ReplyRecord::Stray::none ? ReplyRecord::Stray::noFrame
                                                                                          : r.stray));
    }
    if (r.sequence) {
        o.add("sequence", std::int64_t{*r.sequence});
    }
    if (r.stray == ReplyRecord::Stray::late) {
        o.add("late_frames", count(r.lateFrames));
    }
    return addFindings(o, r).text();
}

std::string frameEnd(const FrameEndRecord &r, bool cameraShown) {
    JsonObject o = event("frame_end", r.camera, cameraShown);
    o.add("time_ms", r.timeMs).add("tick", count(r.tick)).add("frame", visca::hexBytes(r.frame));
    o.add("frame_id", static_cast<std::int64_t>(r.frameId)).add("fate", fateName(r.fate));
    if (r.fate == Fate::error) {
        o.add("error_code", std::int64_t{r.errorCode});
    }
    if (r.fate == Fate::cancelled) {
        if (r.cancelledBy != 0) {
            o.add("cancelled_by", static_cast<std::int64_t>(r.cancelledBy));
        } else {
            o.add("cancelled_by", "camera");
        }
    }
    if (!r.matchedBy.empty()) {
        o.add("matched_by", visca::hexBytes(r.matchedBy));
    }
    if (r.missing != Missing::none) {
        o.add("missing", r.missing == Missing::completion ? "completion" : "ack");
        o.add("waited_ms", r.waitedMs).add("wait_ended", waitEndName(r.waitEnded));
        if (r.waitEnded == WaitEnd::socketReused) {
            o.add("socket", std::int64_t{r.socket});
        }
    }
    if (r.doubtTick) {
        o.add("doubt_tick", count(*r.doubtTick));
    }
    return o.text();
}

std::string skipped(const SkipRecord &r) {
    return JsonObject()
        .add("event", "ticks_skipped")
        .add("time_ms", r.timeMs)
        .add("ticks", count(r.skipped))
        .text();
}

// The frames' outcomes, as the end event and each camera's share give them;
// the rarer ones only when some were.
void addOutcomes(JsonObject &o, const Outcomes &c) {
    o.add("frames", count(c.frames))
        .add("completed", count(c.completed))
        .add("errors", count(c.errors))
        .add("unanswered", count(c.unanswered));
    if (c.cancelled > 0) {
        o.add("cancelled", count(c.cancelled));
    }
    if (c.cancelledByCamera > 0) {
        o.add("cancelled_by_camera", count(c.cancelledByCamera));
    }
    if (c.notWaited > 0) {
        o.add("not_waited_for", count(c.notWaited));
    }
    if (c.ambiguous > 0) {
        o.add("ambiguous", count(c.ambiguous));
    }
}

std::string end(const EndRecord &r) {
    JsonObject o;
    o.add("event", "end").add("time_ms", r.timeMs).add("ticks", count(r.ticks));
    addOutcomes(o, r.outcomes);
    if (r.unmatched > 0) {
        o.add("unmatched", count(r.unmatched));
    }
    if (r.late > 0) {
        o.add("late", count(r.late));
    }
    if (r.losses > 0) {
        o.add("link_losses", count(r.losses));
    }
    if (r.losses > 0 || r.dropped > 0) {
        o.add("dropped", count(r.dropped));
    }
    if (!r.cameras.empty()) {
        std::string cameras;
        for (const CameraCounts &c : r.cameras) {
            JsonObject one;
            one.add("camera", std::int64_t{c.camera});
            addOutcomes(one, c.outcomes);
            cameras.append(cameras.empty() ? "" : ",").append(one.text());
        }
        o.addRaw("cameras", "[" + cameras + "]");
    }
    if (r.reason == EndReason::signal) {
        o.add("reason", "signal").add("signal", std::int64_t{r.signal});
    } else {
        o.add("reason", endReasonText(r.reason, 0));
    }
    return o.text();
}

std::string state(const StateRecord &r) {
    JsonObject o = event("camera_state", r.camera, r.camera != 0);
    for (const StateField &f : r.fields) {
        o.addRaw(f.key, f.json);
    }
    return o.text();
}

std::string list(const ListRecord &r) {
    const ListedCapabilities &c = r.capabilities;
    JsonObject o;
    o.add("event", "list").addStrings("models", r.models).add("capabilities", r.capabilitiesText);
    o.addNumbers("preset_range", {c.presetFirst, c.presetLast});
    o.add("interface", c.interfaceType).add("settings", c.settingsText);
    o.add("timer_interval_ms", std::int64_t{c.timerIntervalMs}).add("address", c.addressOffered);
    return o.text();
}

std::string error(const ErrorRecord &r) {
    return JsonObject().add("event", "error").add("message", r.message).text();
}

std::string warning(const WarningRecord &r) {
    JsonObject o;
    o.add("event", "warning").add("time_ms", r.timeMs).add("kind", warningKindName(r.kind));
    o.add("camera", std::int64_t{r.camera}).add("message", warningText(r));
    if (r.kind == WarningRecord::Kind::late) {
        o.add("delay_ms", r.delayMs).add("suggested_timeout_ms", timeoutCovering(r.delayMs));
    }
    if (r.kind == WarningRecord::Kind::lineLost) {
        o.addStrings("left_running", r.left);
    }
    if (r.kind == WarningRecord::Kind::notSent) {
        o.add("frame", r.example).add("waited_ms", r.delayMs);
    }
    return o.text();
}

std::string link(const LinkRecord &r) {
    JsonObject o;
    o.add("event", "link").add("time_ms", r.timeMs).add("state", linkStateName(r.state)).add("link", r.link);
    if (r.state != LinkRecord::State::back) {
        o.add("reason", r.reason).add("next_in_ms", r.nextInMs);
    }
    if (r.state != LinkRecord::State::lost) {
        o.add("attempt", count(r.attempt));
    }
    if (r.state == LinkRecord::State::back) {
        o.add("away_ms", r.awayMs).add("dropped", count(r.dropped));
    }
    return o.add("message", linkText(r)).text();
}

} // namespace

const Format jsonFormat = {start, call, frame, reply, frameEnd, skipped, end, state, list, error, warning, link};

} // namespace ptzhost
