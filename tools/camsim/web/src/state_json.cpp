/*
 * Writes the state of the chain as JSON by appending text piece by piece. stateMembers joins the
 * line, the cameras and the logged messages, using cameraJson and messageJson for the single
 * objects, and stateRecord wraps the result with the time. The members hold no current time, so a
 * caller can compare two of them as plain text to see whether something changed. Values handed to
 * the small helpers must already be JSON.
 */
#include "camsim_web/state_json.h"


#include "camsim/motion.h"
#include "camsim/optics.h"
#include "camsim/state_text.h"
#include "jsontext/json_writer.h"

namespace camsim::webpage {
namespace {

std::string pair(const std::string &a, const std::string &b) {
    std::string out = "[";
    out.append(a).append(",").append(b).append("]");
    return out;
}

// degreesText writes two decimals, so bounds of -170 and 170 degrees come out as [-170.00,170.00].
std::string degreesPair(std::int64_t min, std::int64_t max) { return pair(degreesText(min), degreesText(max)); }

// Starts with a comma, so it can only follow a member already written: "camera" and "1" give
// ,"camera":1. The key is not escaped.
std::string member(const char *key, const std::string &json) {
    std::string out = ",\"";
    out.append(key).append("\":").append(json);
    return out;
}

// The quotes are part of the text, because member() puts it in unchanged and null must stay
// unquoted.
const char *waitingText(LoggedMessage::Waiting w) {
    switch (w) {
    case LoggedMessage::Waiting::firstReply: return "\"reply\"";
    case LoggedMessage::Waiting::end: return "\"completion\"";
    case LoggedMessage::Waiting::nothing: return "null";
    }
    return "null";
}

// The time is written by hand as the first member, since member() would put a comma after the
// opening brace.
std::string messageJson(const LoggedMessage &m) {
    std::string out = "{\"time_ms\":" + std::to_string(m.timeMs);
    out.append(member("controller", jsontext::jsonString(m.controller)));
    out.append(member("camera", std::to_string(m.camera)));
    out.append(member("bytes", jsontext::jsonString(m.bytes)));
    out.append(member("meaning", jsontext::jsonString(m.meaning)));
    out.append(member("answered", m.answered ? "true" : "false"));
    out.append(member("waiting", waitingText(m.waiting)));
    out.append(",\"replies\":[");
    for (std::size_t i = 0; i < m.replies.size(); ++i) {
        const LoggedReply &r = m.replies[i];
        out.append(i == 0 ? "" : ",").append("{\"time_ms\":").append(std::to_string(r.timeMs));
        out.append(member("bytes", jsontext::jsonString(r.bytes)))
            .append(member("meaning", jsontext::jsonString(r.meaning)))
            .append("}");
    }
    return out + "]}";
}

} // namespace

// number is the place in the chain, counted from 1; the address the camera holds is a separate
// member from stateFields. The comma after it relies on that list not being empty.
std::string cameraJson(std::size_t number, const CameraModel &camera) {
    const Axes &axes = camera.axes();
    const CameraState state = cameraState(camera);
    // Taken from the same state as the zoom_position member, so the two agree within one record.
    const FieldOfView view = fieldOfView(state.zoomPosition);
    std::string out = "{\"camera\":" + std::to_string(number) + ",";
    out.append(jsonMembers(stateFields(state)));
    out.append(member("pan_range", degreesPair(panMin, panMax)));
    out.append(member("tilt_range", degreesPair(tiltMin, tiltMax)));
    // The ranges above are the same constants for every camera; the limits are read from this
    // camera's own axes.
    out.append(member("pan_limits", degreesPair(axes[panAxis].min, axes[panAxis].max)));
    out.append(member("tilt_limits", degreesPair(axes[tiltAxis].min, axes[tiltAxis].max)));
    // Lens bounds are divided by stepUnits so that they are given in steps.
    out.append(member("zoom_range", pair(std::to_string(zoomMin / stepUnits), std::to_string(zoomMax / stepUnits))));
    out.append(member("focus_range", pair(std::to_string(focusMin / stepUnits), std::to_string(focusMax / stepUnits))));
    out.append(member("field_of_view", fieldOfViewJson(view)));
    return out + "}";
}

std::string stateMembers(const Chain &chain, const MessageLog &log, const LineInfo &line,
                         std::optional<std::size_t> only, const std::optional<std::string> &controllers) {
    // Without an endpoint, transport and address are both empty strings. "pty /dev/pts/4" splits
    // at its first space into "pty" and "/dev/pts/4"; a text without a space becomes the transport
    // whole, with an empty address.
    const std::string shown = line.endpoints.empty() ? std::string() : line.endpoints.front();
    const std::size_t space = shown.find(' ');
    std::string out = "\"line\":{\"transport\":" + jsontext::jsonString(shown.substr(0, space));
    out.append(member("address", jsontext::jsonString(space == std::string::npos ? "" : shown.substr(space + 1))));
    std::string listening = "[";
    for (const std::string &e : line.endpoints) {
        // The opening bracket is already there, so a size above 1 means an entry came before.
        listening.append(listening.size() > 1 ? "," : "").append(jsontext::jsonString(e));
    }
    out.append(member("listening", listening + "]"));
    out.append(member("fault", jsontext::jsonString(line.fault)));
    out.append(member("reply_delay_ms", std::to_string(line.replyDelayMs)));
    // The size of the whole chain, even when only one camera is asked for.
    out.append(member("cameras", std::to_string(chain.cameras().size()))).append("}");
    out.append(",\"cameras\":[");
    bool first = true;
    for (std::size_t i = 0; i < chain.cameras().size(); ++i) {
        // only counts from 1 and i from 0: camera 2 is the entry at i = 1.
        if (only && *only != i + 1) {
            continue;
        }
        out.append(first ? "" : ",").append(cameraJson(i + 1, chain.cameras()[i]));
        first = false;
    }
    out.append("],\"messages\":[");
    first = true;
    for (const LoggedMessage &m : log.messages()) {
        // Broadcasts (8) concern the chosen camera too and stay in. A message with an unreadable
        // address (0) appears only when no camera is chosen.
        if (only && m.camera != *only && m.camera != 8) {
            continue;
        }
        out.append(first ? "" : ",").append(messageJson(m));
        first = false;
    }
    out.append("]");
    out.append(member("unmatched_replies", std::to_string(log.unmatched())));
    // Left out altogether when not given, rather than written as null.
    if (controllers) {
        out.append(member("controllers", *controllers));
    }
    return out;
}

std::string stateRecord(std::uint64_t nowMs, const std::string &members) {
    std::string out = "{\"event\":\"state\",\"time_ms\":" + std::to_string(nowMs) + ",";
    return out.append(members).append("}");
}

} // namespace camsim::webpage
