// The way out, stop first: the stop of what the run left moving, the ticks
// that send it and what the driver still queues, the answers owed, the
// release of the instances and the end of the report with its reason.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "session/host_session.h"

namespace ptzhost {
namespace {

// Ticks after the last line before the host gives up waiting for the
// driver to fall quiet: ten times the focus countdown at 200 ms.
constexpr std::uint64_t mostDrainTicks = 500;
// After a stop request, the stop frames get this many ticks to leave.
constexpr std::uint64_t mostStopTicks = 16;

} // namespace

bool HostSession::hurried() const noexcept {
    return settings_.hurryRequested != nullptr && settings_.hurryRequested();
}

void HostSession::stopWhatMoves(bool all) {
    for (DrivenCamera &camera : cameras_) {
        if (camera.stoppedOnWayOut) {
            continue;
        }
        // Drives a script's send started: the driver would not stop them, as
        // it does not know them; they get a stop frame each, one a tick.
        const auto header = static_cast<std::uint8_t>(0x80u + camera.address());
        if (camera.rawDriving[DrivenCamera::rawPanTilt]) {
            rawStops_.push_back({header, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF});
        }
        if (camera.rawDriving[DrivenCamera::rawZoom]) {
            rawStops_.push_back({header, 0x01, 0x04, 0x07, 0x00, 0xFF});
        }
        if (camera.rawDriving[DrivenCamera::rawFocus]) {
            rawStops_.push_back({header, 0x01, 0x04, 0x08, 0x00, 0xFF});
        }
        camera.rawDriving = {};
        const bool moving = camera.moving;
        if (all || moving) {
            move(camera, 0, 0, 0, -1, "stop");
        }
        if (camera.focusDriving) {
            execute(camera, execFocusDrive, 0, -1, "focus 0");
        }
        camera.stoppedOnWayOut = all || moving;
    }
}

void HostSession::awaitNextTick() {
    const auto due = nextTickDue();
    if (clock_.isVirtual()) {
        if (settings_.realTimeReplies) {
            readLink(0);
        }
        return;
    }
    while (deviceError_.empty() && !hurried() && TickClock::Clock::now() < due) {
        readLink(readWaitMs(due));
    }
}

void HostSession::wrapUp(EndReason reason) {
    flushHeld();
    wayOutFrom_ = lastFrameId_ + 1;
    // A closed connection takes nothing more; a line that failed otherwise
    // may still carry the stop, which is then sent without waiting.
    const bool lineGone = !deviceError_.empty() && link_.closedByCamera();
    bool stopped = mustStop() || !deviceError_.empty();
    if (!lineGone) {
        stopWhatMoves(stopped);
        stopped = drain(stopped);
    }
    if (!stopped && deviceError_.empty()) {
        awaitAnswers(true);
        if (mustStop()) { // a stop request while the last answers were awaited
            stopWhatMoves(true);
            stopped = drain(true);
        }
    }
    if (stopped && deviceError_.empty() && !hurried()) {
        awaitAnswers(false);
    }
    release(reason);
}

bool HostSession::drain(bool stopped) {
    // The ticks that send the stop, then, when the run ends on its own,
    // what the driver still queues: its focus countdown and the
    // manual-focus frame. A stop request on the way drops the countdown.
    const bool lineFailed = !deviceError_.empty();
    bool drained = false;
    for (std::uint64_t n = 0; n < (stopped ? mostStopTicks : mostDrainTicks); ++n) {
        if (!stopped && mustStop()) {
            stopped = true;
            stopWhatMoves(true);
            drained = false;
        }
        if (rawStops_.empty() && (stopped ? drained : settled())) {
            break;
        }
        if (!lineFailed) {
            awaitNextTick();
        }
        const std::uint64_t framesBefore = framesSent_;
        runTick();
        bool sent = lastTickSent_;
        if (!rawStops_.empty()) {
            sendRaw(rawStops_.front(), -1, "stop what a send started");
            rawStops_.erase(rawStops_.begin());
            sent = true;
        }
        drained = !sent;
        if (lineFailed && sent && framesSent_ == framesBefore) {
            break; // the line took no more
        }
    }
    return stopped;
}

void HostSession::awaitAnswers(bool all) {
    if (!settings_.realTimeReplies) {
        readLink(0); // the simulated camera has answered all it will
        return;
    }
    // Each frame's wait is bounded by its timeouts; this only bounds the sum.
    const auto giveUp = TickClock::Clock::now() +
                        std::chrono::milliseconds(settings_.replyTimeoutMs + settings_.recallTimeoutMs);
    const auto waitsFor = [this, all] {
        if (all) {
            return !mustStop() && owed(); // a stop request: the caller stops first
        }
        return std::any_of(stopFrames_.begin(), stopFrames_.end(), [](const StopFrame &f) {
            return f.camera->matcher().waiting(f.id, false);
        });
    };
    while (deviceError_.empty() && !hurried() && waitsFor() && TickClock::Clock::now() < giveUp) {
        readLink(readWaitMs(giveUp));
    }
}

void HostSession::release(EndReason reason) {
    const bool stopped = settings_.stopRequested != nullptr && settings_.stopRequested();
    // What is still owed will not be waited for: after a failure of the
    // link it could not come; after a stop request the run did not wait.
    const CutOff cutOff = !deviceError_.empty()      ? (link_.closedByCamera() ? CutOff::byClose : CutOff::byLineFailure)
                          : stopped                  ? CutOff::byStop
                                                     : CutOff::no;
    for (DrivenCamera &camera : cameras_) {
        for (const Overdue &o : camera.matcher().abandon(cutOff == CutOff::byStop)) {
            reportOverdue(camera, o, cutOff);
        }
    }
    flushHeld();
    EndRecord end;
    end.timeMs = clock_.nowMs();
    end.ticks = tick_;
    const auto outcomes = [](std::uint64_t frames, const ReplyCounts &c) {
        return Outcomes{frames, c.completed, c.errors, c.unanswered, c.cancelled, c.cancelledByCamera,
                        c.notWaited, c.ambiguous};
    };
    end.outcomes = outcomes(framesSent_, counts());
    end.unmatched = unmatched_;
    if (stopped) {
        end.reason = EndReason::signal;
        end.signal = settings_.stopSignal != nullptr ? settings_.stopSignal() : 0;
    } else if (!deviceError_.empty()) {
        end.reason = link_.closedByCamera() ? EndReason::connectionClosed : EndReason::lineError;
    } else {
        end.reason = reason;
    }
    for (DrivenCamera &camera : cameras_) {
        if (camera.instance != nullptr) {
            api_.release(camera.instance);
            camera.instance = nullptr;
        }
        if (cameras_.size() > 1) {
            end.cameras.push_back({camera.number(), outcomes(camera.framesSent, camera.matcher().counts())});
        }
    }
    output_.end(end);
}

} // namespace ptzhost
