// The text format: one line per call and per frame, for people to read.
#include <cstdio>

#include "visca/hex.h"
#include "report/output.h"
#include "report/warnings.h"
#include "report/words.h"

namespace ptzhost {
namespace {

// "[   12.400]": seconds since the start, to the millisecond.
std::string stamp(std::int64_t timeMs) {
    // The buffer holds any 64-bit time: the seconds take at most 17 characters with a sign and the
    // milliseconds at most four. 12400 splits into 12, right-aligned in six places, and 400; 12005
    // keeps its zeros as 005.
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

// The width is a minimum. Longer text is never cut; it pushes what follows to the right, so no
// part of a command or a frame's bytes is lost.
std::string padded(std::string s, std::size_t width) {
    if (s.size() < width) {
        s.append(width - s.size(), ' ');
    }
    return s;
}

// The event's field ("tick 62", "reply", "no answer") in its column of 10,
// and at least one space after it however many digits a tick has.
std::string field(std::string s) {
    constexpr std::size_t width = 10;
    return s.size() < width ? padded(std::move(s), width) : s.append(" ");
}

// "tick 4 (81 01 04 3F 01 02 FF)": the frame an event is about.
std::string frameNamed(std::uint64_t tick, const std::vector<std::uint8_t> &frame) {
    return "tick " + std::to_string(tick) + " (" + visca::hexBytes(frame) + ")";
}

// The reply's meaning, with what the session found of it: late after its
// frame was given up, or perhaps a given-up frame's.
std::string replyMeaning(const ReplyRecord &r) {
    std::string text = r.meaning;
    if (r.lateMs > 0 && r.stray == ReplyRecord::Stray::none) {
        text.append(", late: ").append(std::to_string(r.lateMs)).append(" ms, after it was given up");
    }
    if (r.doubtTick) {
        text.append(" (or the late reply for tick ").append(std::to_string(*r.doubtTick)).append(")");
    }
    return text;
}

// What a frame without its answer lacks, and why the wait for it ended.
std::string missingText(const FrameEndRecord &r) {
    const bool ack = r.missing != Missing::completion;
    const std::string lacks = ack ? "no ACK" : "no completion";
    const std::string waited = std::to_string(r.waitedMs) + " ms";
    switch (r.waitEnded) {
    case WaitEnd::stopped: return lacks + ", not waited for: the run was stopped";
    case WaitEnd::closed: return lacks + ", cut off by the close of the connection";
    case WaitEnd::lineFailure: return lacks + ", cut off by the failure of the line";
    case WaitEnd::linkLost: return lacks + ", cut off when the link to the camera was lost";
    case WaitEnd::recallLimit: return lacks + " within " + waited + " of its ACK, a preset recall's own limit";
    case WaitEnd::socketReused:
        return lacks + " " + waited + " after its ACK: the camera gave its socket " + std::to_string(r.socket) +
               " to a later command";
    case WaitEnd::runEnd:
        return lacks + " " + waited + (ack ? " after it left" : " after its ACK") + ", when the run ended";
    case WaitEnd::timeout:
    case WaitEnd::none: break;
    }
    return lacks + " within " + waited + (ack ? "" : " of its ACK");
}

// Missing parameters read "(none)", which parametersGiven leaves to its caller: the JSON format
// writes null in the same case.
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
    // A tick wider than its column takes room from the bytes' padding, so
    // that the meaning keeps its column while the bytes leave room.
    constexpr std::size_t tickWidth = 10;
    constexpr std::size_t bytesWidth = 27;
    const std::string tick = field("tick " + std::to_string(r.tick));
    const std::size_t over = tick.size() - tickWidth;
    std::string line = head(r.timeMs, r.camera, cameraShown) + " " + tick +
                       padded(visca::hexBytes(r.bytes), over < bytesWidth ? bytesWidth - over : 0) + " " + r.meaning;
    std::string answers;
    for (const ReplyRecord &reply : r.replies) {
        answers += (answers.empty() ? "" : "; ") + visca::hexBytes(reply.bytes) + " " + replyMeaning(reply);
    }
    if (!r.note.empty()) {
        answers += (answers.empty() ? "" : "; ") + r.note;
    }
    return answers.empty() ? line : line + "  <- " + answers;
}

std::string reply(const ReplyRecord &r, bool cameraShown) {
    std::string answered;
    switch (r.stray) {
    case ReplyRecord::Stray::none:
        answered = r.tick ? "for " + frameNamed(*r.tick, r.frame) : std::string("(no frame waiting for it)");
        break;
    case ReplyRecord::Stray::noFrame: answered = "(no frame waiting for it)"; break;
    case ReplyRecord::Stray::neverSent:
        answered = "(sequence number " + std::to_string(r.sequence.value_or(0)) + ": no message sent with it)";
        break;
    case ReplyRecord::Stray::alreadyEnded:
        answered = "(sequence number " + std::to_string(r.sequence.value_or(0)) + ": its message was already answered)";
        break;
    case ReplyRecord::Stray::late:
        answered = "(a late reply to one of " + std::to_string(r.lateFrames) + " frames given up, at least " +
                   std::to_string(r.lateMs) + " ms after it left)";
        break;
    }
    return head(r.timeMs, r.camera, cameraShown) + " " + field("reply") + visca::hexBytes(r.bytes) + " " +
           replyMeaning(r) + "  " + answered;
}

std::string frameEnd(const FrameEndRecord &r, bool cameraShown) {
    const std::string at = head(r.timeMs, r.camera, cameraShown) + " ";
    switch (r.fate) {
    case Fate::unawaited:
    case Fate::completed:
    case Fate::error: return {}; // the reply that ended it says so
    case Fate::cancelled:
        return r.cancelledBy != 0 ? std::string()
                                  : at + field("cancelled") + frameNamed(r.tick, r.frame) +
                                        ": by the camera, with no cancel of the run's";
    case Fate::ambiguous:
        return at + field("ambiguous") + frameNamed(r.tick, r.frame) + ": its replies may be those of " +
               (r.doubtTick ? "tick " + std::to_string(*r.doubtTick) : std::string("an earlier frame")) +
               ", given up before; not counted as completed";
    case Fate::unanswered:
    case Fate::cutOff:
    case Fate::notWaited: break;
    }
    return at + field("no answer") + frameNamed(r.tick, r.frame) + ": " + missingText(r);
}
std::string skipped(const SkipRecord &r) {
    return stamp(r.timeMs) + " " + counted(r.skipped, "tick") + " skipped";
}

std::string end(const EndRecord &r) {
    std::string line = stamp(r.timeMs);
    line.append(" end: ").append(counted(r.ticks, "tick")).append(", ");
    line.append(outcomeText(r.outcomes));
    line.append(strayText(r.late, r.unmatched));
    if (r.losses > 0) {
        line.append(", camera away ").append(counted(r.losses, "time"));
    }
    if (r.losses > 0 || r.dropped > 0) {
        line.append(", ").append(counted(r.dropped, "frame")).append(" dropped unsent");
    }
    line.append(r.cameras.empty() ? std::string("; instance released")
                                  : "; " + std::to_string(r.cameras.size()) + " instances released");
    return line.append("; reason: ").append(endReasonText(r.reason, r.signal));
}

// One record becomes several lines in a single string. The last has no newline, since
// LineSink::put adds one.
std::string state(const StateRecord &r) {
    std::string out = r.camera == 0 ? std::string("simulated camera, final state:")
                                    : "simulated camera " + std::to_string(r.camera) + ", final state:";
    for (const StateField &f : r.fields) {
        // The text is printed whatever the field's kind, unlike in the JSON format, which reads
        // number or numbers for some kinds. A field must therefore carry its text even when it
        // holds a number.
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

// Errors and warnings go to standard error only.
std::string error(const ErrorRecord &) {
    // LineSink::put drops an empty line, so this leaves no blank line in the output.
    return {};
}

std::string warning(const WarningRecord &) {
    return {};
}

std::string link(const LinkRecord &r) {
    return stamp(r.timeMs) + " link " + linkStateName(r.state) + ": " + linkText(r);
}

} // namespace

const Format textFormat = {start, call, frame, reply, frameEnd, skipped, end, state, list, error, warning, link};

} // namespace ptzhost
