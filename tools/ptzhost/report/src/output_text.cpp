// The text format: one line per call and per frame, for people to read.
#include <cstdio>

#include "visca/hex.h"
#include "report/output.h"
#include "report/words.h"

namespace ptzhost {
namespace {

// "[   12.400]": seconds since the start, to the millisecond.
std::string stamp(std::int64_t timeMs) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "[%6lld.%03lld]", static_cast<long long>(timeMs / 1000),
                  static_cast<long long>(timeMs % 1000));
    return buffer;
}

// The stamp, and the camera when several share the line:
// "[   12.400] camera 2".
std::string head(std::int64_t timeMs, std::uint8_t camera, bool cameraShown) {
    std::string text = stamp(timeMs);
    if (cameraShown) {
        text.append(" camera ").append(std::to_string(camera));
    }
    return text;
}

std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) {
        s.append(width - s.size(), ' ');
    }
    return s;
}

std::string start(const StartRecord &r) {
    return "ptzhost " + r.version + ": driver " + r.driverPath + " (" + modelNames(r) + "), " + camerasDriven(r) +
           ", " + (r.virtualClock ? "virtual" : "real") + " clock, tick " + std::to_string(r.intervalMs) +
           " ms, parameters " + parametersGiven(r).value_or("(none)");
}

std::string call(const CallRecord &r, bool cameraShown) {
    const std::string where = r.line > 0 ? "line " + std::to_string(r.line) : std::string(callSource(r.line));
    return head(r.timeMs, r.camera, cameraShown) + " " + padded(where, 10) + padded(r.command, 24) + " => " +
           r.function + "(" + argumentList(r.args) + ") = " + std::to_string(r.result) + " " +
           resultName(r.result);
}

std::string frame(const FrameRecord &r, bool cameraShown) {
    std::string line = head(r.timeMs, r.camera, cameraShown) + " " + padded("tick " + std::to_string(r.tick), 10) +
                       padded(visca::hexBytes(r.bytes), 27) + " " + r.meaning;
    std::string answers;
    for (const ReplyRecord &reply : r.replies) {
        answers += (answers.empty() ? "" : "; ") + visca::hexBytes(reply.bytes) + " " + reply.meaning;
    }
    if (!r.note.empty()) {
        answers += (answers.empty() ? "" : "; ") + r.note;
    }
    return answers.empty() ? line : line + "  <- " + answers;
}

std::string reply(const ReplyRecord &r, bool cameraShown) {
    const std::string answered =
        r.tick ? "for tick " + std::to_string(*r.tick) + " (" + visca::hexBytes(r.frame) + ")"
               : std::string("(no frame waiting for it)");
    return head(r.timeMs, r.camera, cameraShown) + " " + padded("reply", 10) + visca::hexBytes(r.bytes) + " " +
           r.meaning + "  " + answered;
}

std::string unanswered(const UnansweredRecord &r, bool cameraShown) {
    const std::string lead = head(r.timeMs, r.camera, cameraShown) + " " + padded("no answer", 10) + "tick " +
                             std::to_string(r.tick) + " (" + visca::hexBytes(r.frame) + "): ";
    if (r.cutOff == CutOff::byStop) {
        return lead + (r.acknowledged ? "no completion" : "no ACK") + ", not waited for: the run was stopped";
    }
    if (r.cutOff != CutOff::no) {
        return lead + (r.acknowledged ? "no completion, " : "no ACK, ") +
               (r.cutOff == CutOff::byClose ? "cut off by the close of the connection"
                                            : "cut off by the failure of the line");
    }
    return lead + (r.acknowledged ? "no completion within " : "no ACK within ") +
           std::to_string(r.waitedMs) + " ms" + (r.acknowledged ? " of its ACK" : "");
}

std::string skipped(const SkipRecord &r) {
    return stamp(r.timeMs) + " " + counted(r.skipped, "tick") + " skipped";
}

std::string end(const EndRecord &r) {
    std::string line = stamp(r.timeMs);
    line.append(" end: ").append(counted(r.ticks, "tick")).append(", ");
    line.append(outcomeText(r.outcomes));
    if (r.unmatched > 0) {
        line.append(", ").append(counted(r.unmatched, "reply that answered no frame", "replies that answered no frame"));
    }
    line.append(r.cameras.empty() ? std::string("; instance released")
                                  : "; " + std::to_string(r.cameras.size()) + " instances released");
    return line.append("; reason: ").append(endReasonText(r.reason, r.signal));
}

std::string state(const StateRecord &r) {
    std::string out = r.camera == 0 ? std::string("simulated camera, final state:")
                                    : "simulated camera " + std::to_string(r.camera) + ", final state:";
    for (const StateField &f : r.fields) {
        out += "\n  " + padded(f.label, 17) + f.text;
    }
    return out;
}

std::string list(const ListRecord &r) {
    std::string out = "models:";
    for (const std::string &m : r.models) {
        out += "\n  " + m;
    }
    const ListedCapabilities &c = r.capabilities;
    out += "\ncapabilities:\n  " + r.capabilitiesText;
    out += "\n  presets          " + std::to_string(c.presetFirst) + " to " + std::to_string(c.presetLast);
    out += "\n  interface        " + c.interfaceType + ", " + c.settingsText + " (" +
           c.settingsWords + ")";
    out += "\n  timer interval   " + std::to_string(c.timerIntervalMs) + " ms";
    out += "\n  address offered  " + c.addressOffered;
    return out;
}

// Errors go to standard error only.
std::string error(const ErrorRecord &) {
    return {};
}

} // namespace

const Format textFormat = {start, call, frame, reply, unanswered, skipped, end, state, list, error};

} // namespace ptzhost
