#include "report/output.h"

#include <cerrno>

#include "kovax.h"
#include "report/warnings.h"
#include "report/words.h"
#include "syserror/syserror.h"

namespace ptzhost {

std::string resultName(std::int32_t result) {
    switch (result) {
    case resultOk: return "resultOk";
    case resultUnknownCode: return "resultUnknownCode";
    case resultBadPreset: return "resultBadPreset";
    default: return "unknown result";
    }
}

std::string argumentList(const std::vector<std::int64_t> &args) {
    std::string list;
    for (const std::int64_t a : args) {
        list += (list.empty() ? "" : ", ") + std::to_string(a);
    }
    return list;
}

std::string modelNames(const StartRecord &r) {
    std::string models;
    for (const std::string &m : r.models) {
        models.append(models.empty() ? "" : ", ").append(m);
    }
    return models;
}

std::string camerasDriven(const StartRecord &r) {
    const bool simulated = r.camera == "simulated";
    const std::size_t cameras = r.cameraParameters.size();
    if (cameras <= 1) {
        return simulated ? std::string("simulated camera") : "camera on " + r.camera;
    }
    std::string text = std::to_string(cameras);
    return simulated ? text.append(" simulated cameras") : text.append(" cameras on ").append(r.camera);
}

// Two cameras with "a" and "b" read "a (camera 1), b (camera 2)". With one camera or none listed,
// the optional passes through unchanged, so an empty one stays empty for the caller to word.
std::optional<std::string> parametersGiven(const StartRecord &r) {
    if (r.cameraParameters.size() <= 1) {
        return r.parameters;
    }
    std::string texts;
    for (std::size_t k = 0; k < r.cameraParameters.size(); ++k) {
        texts.append(k == 0 ? "" : ", ")
            .append(r.cameraParameters[k])
            .append(" (camera ")
            .append(std::to_string(k + 1))
            .append(")");
    }
    return texts;
}

void LineSink::put(const std::string &line) {
    if (muted_ || failed_ || line.empty()) {
        return;
    }
    if (guard_ != nullptr) {
        guard_->beforeLine();
    }
    // Cleared first, so that a code found after a failure comes from this write and not from an
    // earlier call.
    errno = 0;
    const bool written = std::fputs(line.c_str(), stream_) >= 0 && std::fputc('\n', stream_) != EOF &&
                         std::fflush(stream_) == 0;
    // beforeLine has run even when the write fails; afterLine runs only for a line that went out
    // whole.
    if (guard_ != nullptr && written) {
        guard_->afterLine();
    }
    if (!written) {
        const int code = errno;
        failed_ = true;
        failure_ = std::string("cannot write to ") +
                   (stream_ == stdout ? "standard output" : "the output") +
                   (code != 0 ? ": " + syserror::errnoText(code) : std::string());
    }
}

std::string endReasonText(EndReason reason, int signal) {
    switch (reason) {
    case EndReason::scriptDone: return "script done";
    case EndReason::quit: return "quit";
    case EndReason::signal: return "signal " + std::to_string(signal);
    case EndReason::connectionClosed: return "connection closed";
    case EndReason::lineError: return "line error";
    case EndReason::usage: return "usage";
    }
    return "script done";
}

std::string outcomeText(const Outcomes &o) {
    std::string text = counted(o.frames, "frame") + " sent, " + std::to_string(o.completed) + " completed, " +
                       counted(o.errors, "error") + ", " + std::to_string(o.unanswered) + " unanswered";
    if (o.cancelled > 0) {
        text.append(", ").append(std::to_string(o.cancelled)).append(" cancelled");
        if (o.cancelledByCamera > 0) {
            text.append(" (").append(std::to_string(o.cancelledByCamera)).append(" by the camera)");
        }
    }
    if (o.notWaited > 0) {
        text.append(", ").append(std::to_string(o.notWaited)).append(" not waited for");
    }
    if (o.ambiguous > 0) {
        text.append(", ").append(std::to_string(o.ambiguous)).append(" ambiguous");
    }
    return text;
}

} // namespace ptzhost

namespace ptzhost {

std::string strayText(std::uint64_t late, std::uint64_t unmatched) {
    std::string text;
    if (late > 0) {
        text.append(", ").append(counted(late, "late reply", "late replies"));
    }
    if (unmatched > 0) {
        text.append(", ").append(counted(unmatched, "reply that answered no frame", "replies that answered no frame"));
    }
    return text;
}

void Output::warning(const WarningRecord &r) {
    each([&](Sink &s) { s.warning(r); });
    if (warnings_ != nullptr) {
        std::fprintf(warnings_, "ptzhost: warning: %s\n", warningText(r).c_str());
        std::fflush(warnings_);
    }
}

} // namespace ptzhost
