/*
 * Words the link changes, warnings and cancelled frames of a run, as full sentences and as short
 * names. The functions work from their arguments alone and keep no state; the helpers at the top
 * join drive names, print durations and close the warnings about stray replies. timeoutCovering
 * also serves the unanswered hint, so a late reply gets the same suggested --reply-timeout in both
 * places.
 */
#include "report/warnings.h"

#include <algorithm>

#include "report/words.h"

namespace ptzhost {
namespace {

// Shared by the unasked, neverSent and repeated warnings, so that the three state the same limit.
std::string shownInTheEndLine() {
    return "; such replies answer no frame, are counted in the end line, and the first " +
           std::to_string(mostStrayShown) + " are shown";
}

// "pan/tilt", "pan/tilt and zoom", "pan/tilt, zoom and focus".
std::string listed(const std::vector<std::string> &items) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The separator goes before its item. The test for the first item comes first, because a
        // single item is also the last and would otherwise start with " and ".
        text.append(k == 0 ? "" : k + 1 == items.size() ? " and " : ", ").append(items[k]);
    }
    return text;
}

// "0.25 s", "1 s", "1.750 s": a wait as the backoff gives it, an
// absence to the millisecond.
std::string seconds(std::int64_t ms) {
    const std::int64_t whole = ms / 1000;
    const std::int64_t part = ms % 1000;
    std::string text = std::to_string(whole);
    if (part != 0) {
        // Adding 1000 and cutting the leading 1 keeps the zeros in front: 1050 ms has part 50,
        // which becomes "1050", then "050", then "05", and reads "1.05 s".
        std::string digits = std::to_string(part + 1000).substr(1);
        // part is not 0, so a digit other than '0' stops the loop before the string runs empty.
        while (digits.back() == '0') {
            digits.pop_back();
        }
        text.append(".").append(digits);
    }
    return text + " s";
}

} // namespace

const char *linkStateName(LinkRecord::State state) {
    switch (state) {
    case LinkRecord::State::lost: return "lost";
    case LinkRecord::State::retrying: return "retrying";
    case LinkRecord::State::back: return "back";
    }
    // Reached by a value outside the enum. The switch has no default, so a compiler can warn about
    // a state that lacks a case.
    return "lost";
}

std::string linkText(const LinkRecord &r) {
    switch (r.state) {
    case LinkRecord::State::lost:
        return "the camera is away (" + r.reason + "); reconnecting, next try in " + seconds(r.nextInMs);
    case LinkRecord::State::retrying:
        return "the camera is still away (try " + std::to_string(r.attempt) + ": " + r.reason + "); next try in " +
               seconds(r.nextInMs);
    case LinkRecord::State::back: {
        std::string text = "the camera is back after " + seconds(r.awayMs) + " (try " + std::to_string(r.attempt) +
                           "): IF_Clear, then the stop of what was moving, then what is still held";
        // The clause is left out at 0. Both forms are spelled out because the verb changes with
        // the noun: "1 frame written while it was away was dropped unsent".
        if (r.dropped > 0) {
            text.append("; ")
                .append(counted(r.dropped, "frame written while it was away was", "frames written while it was away were"))
                .append(" dropped unsent");
        }
        return text;
    }
    }
    return {};
}

// cleared counts only for a cancelled frame. For socket 2, a frame cancelled by a clear gives
// "cancelled by IF_Clear, socket 2"; without a cancelled frame it is "socket 2 cancelled".
std::string cancelMeaning(bool frameCancelled, bool cleared, std::uint8_t socket) {
    const std::string where = "socket " + std::to_string(socket);
    if (!frameCancelled) {
        return where + " cancelled";
    }
    return cleared ? "cancelled by IF_Clear, " + where : "cancelled, " + where;
}

std::int64_t timeoutCovering(std::int64_t delayMs) {
    constexpr std::int64_t step = 500;
    constexpr std::int64_t most = 600000;
    // Takes the delay and half as much again, cuts it to a multiple of 500 and adds one step: 1300
    // gives 1950, then 1500, then 2000. The added step keeps the result above the delay even at an
    // exact multiple, up to the ceiling of 600000.
    return std::min(most, (delayMs + delayMs / 2) / step * step + step);
}

const char *warningKindName(WarningRecord::Kind kind) {
    switch (kind) {
    case WarningRecord::Kind::unasked: return "unasked";
    case WarningRecord::Kind::neverSent: return "never_sent";
    case WarningRecord::Kind::repeated: return "repeated";
    case WarningRecord::Kind::late: return "late";
    case WarningRecord::Kind::lineLost: return "line_lost";
    case WarningRecord::Kind::params: return "params";
    case WarningRecord::Kind::openPage: return "open_page";
    case WarningRecord::Kind::notSent: return "not_sent";
    }
    return "unasked";
}

// Which fields of the record are read depends on the kind: example for stray replies,
// replyTimeoutMs and delayMs for late ones, camera and left for a lost line. Whoever makes the
// record has to fill those of its kind.
std::string warningText(const WarningRecord &w) {
    switch (w.kind) {
    case WarningRecord::Kind::unasked:
        return "the camera sends more than was asked (" + w.example + " answers no frame)" + shownInTheEndLine();
    case WarningRecord::Kind::neverSent:
        return "replies come with the sequence number of no message sent (" + w.example +
               "): another host may talk to the camera" + shownInTheEndLine();
    case WarningRecord::Kind::repeated:
        return "replies come again for messages already answered (" + w.example +
               "): datagrams are repeated on the way or by the camera" + shownInTheEndLine();
    case WarningRecord::Kind::late:
        return "replies come later than --reply-timeout (" + std::to_string(w.replyTimeoutMs) + " ms): one came " +
               std::to_string(w.delayMs) + " ms after its frame; --reply-timeout " +
               std::to_string(timeoutCovering(w.delayMs)) + " would cover it";
    case WarningRecord::Kind::lineLost:
        return "the line was lost while camera " + std::to_string(w.camera) + "'s " + listed(w.left) +
               (w.left.size() == 1 ? " drive ran" : " drives ran") +
               ": its stop may not have reached it, and the camera may still be moving";
    case WarningRecord::Kind::params:
        return w.text;
    case WarningRecord::Kind::openPage:
        return "the control page on " + w.address +
               " takes no password: anyone who reaches that address can move the cameras";
    case WarningRecord::Kind::notSent:
        // text ends this sentence after "and", while for params it stands alone, so it has to be
        // worded as a clause.
        return w.example + " to camera " + std::to_string(w.camera) + " was not sent: it waited " +
               std::to_string(w.delayMs) + " ms for the answer of the frame before it, and " + w.text;
    }
    return {};
}

} // namespace ptzhost
