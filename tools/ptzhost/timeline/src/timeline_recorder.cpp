/*
 * Turns a session's events, as they arrive, into one timeline::Run, which writeTimeline later
 * renders as SVG. Calls and frames are appended in order of arrival; replies and frame ends then
 * find their frame by id and update it in place, so a frame must be recorded before them. Ticks
 * and the end also sample the camera's position, thinned out before it is stored.
 */
#include "timeline/timeline_recorder.h"

#include <algorithm>
#include <cerrno>

#include "visca/reply.h"
#include "timeline/frame_kind.h"
#include "report/output.h"
#include "syserror/syserror.h"

namespace ptzhost {
namespace {

// The file name alone: the picture does not depend on where the build is.
std::string fileName(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The picture's outcome for a fate the session decided.
timeline::Outcome outcomeOf(Fate fate) {
    switch (fate) {
    case Fate::completed: return timeline::Outcome::completed;
    case Fate::error: return timeline::Outcome::error;
    case Fate::cancelled: return timeline::Outcome::cancelled;
    case Fate::unawaited: return timeline::Outcome::noReply;
    case Fate::cutOff: return timeline::Outcome::cutOff;
    case Fate::notWaited: return timeline::Outcome::notWaited;
    case Fate::ambiguous: return timeline::Outcome::ambiguous;
    // Leaves for the return below, which also covers a value outside the enum.
    case Fate::unanswered: break;
    }
    return timeline::Outcome::unanswered;
}

} // namespace

void TimelineRecorder::start(const StartRecord &r) {
    run_.info.driver = modelNames(r) + " driver (" + fileName(r.driverPath) + ")";
    run_.info.camera = camerasDriven(r);
    run_.info.parameters = parametersGiven(r);
    run_.info.intervalMs = r.intervalMs;
    run_.info.cameras = static_cast<std::uint8_t>(std::max<std::size_t>(r.cameraParameters.size(), 1));
    sample(0);
}

void TimelineRecorder::call(const CallRecord &r) {
    const bool scripted = r.line > 0;
    const std::string who = callSource(r.line);
    // The number of frames recorded so far goes in with the call, so a call and a frame in the
    // same millisecond keep their order when the model links them.
    run_.calls.push_back({r.timeMs, scripted ? std::to_string(r.line) : who, r.command, r.function, r.args, r.result,
                          run_.frames.size(), r.camera});
}

void TimelineRecorder::frame(const FrameRecord &r) {
    timeline::Frame f;
    f.id = r.id;
    f.timeMs = r.timeMs;
    f.tick = r.tick;
    f.bytes = r.bytes;
    f.meaning = r.meaning;
    f.outcome = timeline::Outcome::unanswered; // until its end says otherwise
    f.camera = r.camera;
    for (const ReplyRecord &reply : r.replies) {
        settle(f, reply.timeMs);
    }
    run_.frames.push_back(std::move(f));
}

// Searches from the newest frame, so a repeated id finds the latest. The pointer goes into
// run_.frames and is good only until the next frame is added.
timeline::Frame *TimelineRecorder::frameOf(std::uint64_t id) {
    for (auto it = run_.frames.rbegin(); it != run_.frames.rend(); ++it) {
        if (it->id == id) {
            return &*it;
        }
    }
    return nullptr;
}

void TimelineRecorder::reply(const ReplyRecord &r) {
    // Id 0 marks a reply that belongs to no frame; it leaves the run unchanged.
    if (timeline::Frame *f = r.frameId != 0 ? frameOf(r.frameId) : nullptr) {
        settle(*f, r.timeMs);
    }
}

void TimelineRecorder::frameEnd(const FrameEndRecord &r) {
    timeline::Frame *f = frameOf(r.frameId);
    if (f == nullptr) {
        return;
    }
    f->outcome = outcomeOf(r.fate);
    f->errorName = r.fate == Fate::error ? visca::describeErrorCode(r.errorCode) : std::string();
    f->cancelledByCamera = r.fate == Fate::cancelled && r.cancelledBy == 0;
    // An unawaited frame's end is no answer, so settledMs stays empty unless a reply came.
    if (r.fate != Fate::unawaited) {
        settle(*f, r.timeMs);
    }
}

void TimelineRecorder::settle(timeline::Frame &frame, std::int64_t timeMs) {
    // The time only moves forward: 120, then 180, then 150 leaves 180.
    frame.settledMs = std::max(frame.settledMs.value_or(timeMs), timeMs);
}

void TimelineRecorder::end(const EndRecord &r) {
    run_.info.endMs = r.timeMs;
    run_.info.endReason = endReasonText(r.reason, r.signal);
    run_.info.outcomes = r.outcomes;
    run_.info.late = r.late;
    run_.info.unmatched = r.unmatched;
    sample(r.timeMs);
}

void TimelineRecorder::tick(const TickRecord &r) { sample(r.timeMs); }

void TimelineRecorder::sample(std::int64_t timeMs) {
    if (!motionSource_ || run_.frames.empty()) {
        return;
    }
    if (const std::optional<timeline::MotionSample> s = motionSource_(timeMs)) {
        // A first sample at 300 ms is stored twice, at 0 and at 300, so the line starts at the
        // left edge.
        if (run_.motion.empty() && s->timeMs > 0) {
            motion({0, s->panDeg, s->tiltDeg, s->zoom}); // where it stood before the first frame
        }
        motion(*s);
    }
}

// A camera at rest gives the same sample tick after tick: a flat stretch
// keeps only its first and last sample.
void TimelineRecorder::motion(const timeline::MotionSample &sample) {
    std::vector<timeline::MotionSample> &m = run_.motion;
    const auto same = [](const timeline::MotionSample &a, const timeline::MotionSample &b) {
        return a.panDeg == b.panDeg && a.tiltDeg == b.tiltDeg && a.zoom == b.zoom;
    };
    // The end may fall on the last tick's time; the identical sample is dropped, but a changed
    // position at that time is kept.
    if (!m.empty() && m.back().timeMs == sample.timeMs && same(m.back(), sample)) {
        return;
    }
    // Two equal samples must be there already, or moving the last would lose the start of the flat
    // stretch: pan 10 at 0, 100, 200 and 300 ms is kept as 0 and 300.
    if (m.size() >= 2 && same(m[m.size() - 1], sample) && same(m[m.size() - 2], sample)) {
        m.back().timeMs = sample.timeMs;
        return;
    }
    m.push_back(sample);
}

// Closes file whether or not the write succeeds, so the caller must not use it afterwards.
bool writeTimeline(const timeline::Run &run, std::FILE *file, const std::string &path, std::string &error) {
    const std::string svg = timeline::renderSvg(run);
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    // Saved before fclose, which may overwrite errno. Buffered bytes can still fail to reach the
    // disk at the close, so its result counts as well.
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write timeline '" + path + "': " + syserror::errnoText(written ? errno : writeErrno);
        return false;
    }
    return true;
}

} // namespace ptzhost
