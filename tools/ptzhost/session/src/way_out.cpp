// The way out, stop first: the stop of what the run left moving, the ticks
// that send it and what the driver still queues, the answers owed, the
// release of the instances and the end of the report with its reason.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "way_out.h"

namespace ptzhost {
namespace {

// Ticks after the last line before the host gives up waiting for the
// driver to fall quiet: ten times the focus countdown at 200 ms.
constexpr std::uint64_t mostDrainTicks = 500;
// After a stop request, the stop frames get this many ticks to leave.
constexpr std::uint64_t mostStopTicks = 16;

} // namespace

bool WayOut::hurried() const noexcept {
    return s_.settings_.hurryRequested != nullptr && s_.settings_.hurryRequested();
}

void WayOut::stopWhatMoves(bool all) {
    for (DrivenCamera &camera : s_.cameras_) {
        if (camera.stoppedOnWayOut) {
            continue;
        }
        // Drives a script's send started: the driver would not stop them, as
        // it does not know them; they get a stop frame each, one a tick.
        for (std::size_t k = 0; k < DrivenCamera::rawDriveCount; ++k) {
            if (camera.rawDriving[k]) {
                rawStops_.push_back(camera.stopFrame(static_cast<DrivenCamera::RawDrive>(k)));
            }
        }
        camera.rawDriving = {};
        const bool moving = camera.moving;
        if (all || moving) {
            s_.move(camera, 0, 0, 0, -1, "stop");
        }
        if (camera.focusDriving) {
            s_.execute(camera, execFocusDrive, 0, -1, "focus 0");
        }
        camera.stoppedOnWayOut = all || moving;
    }
}

void WayOut::awaitNextTick() {
    const auto due = s_.nextTickDue();
    if (s_.clock_.isVirtual()) {
        if (s_.settings_.realTimeReplies || !s_.pacer_.empty()) {
            s_.readLink(0); // and the frames waiting for their turn go when it came
        }
        return;
    }
    while (s_.deviceError_.empty() && !hurried() && TickClock::Clock::now() < due) {
        s_.readLink(s_.readWaitMs(due));
    }
}

void WayOut::run(EndReason reason) {
    s_.flushHeld();
    for (const DrivenCamera &camera : s_.cameras_) {
        std::array<bool, DrivenCamera::rawDriveCount> drives = camera.rawDriving;
        drives[DrivenCamera::rawPanTilt] = drives[DrivenCamera::rawPanTilt] || camera.moving;
        drives[DrivenCamera::rawFocus] = drives[DrivenCamera::rawFocus] || camera.focusDriving;
        running_.push_back(DrivenCamera::named(drives));
    }
    // The camera went away and did not come back before the end: the line
    // is gone, as if it had failed now.
    if (s_.reconnect_.away() && s_.deviceError_.empty()) {
        s_.deviceError_ = s_.reconnect_.reason();
    }
    // A closed connection takes nothing more; a line that failed otherwise
    // may still carry the stop, which is then sent without waiting.
    const bool lineGone = s_.reconnect_.away() || (!s_.deviceError_.empty() && s_.link_.closedByCamera());
    bool stopped = s_.mustStop() || !s_.deviceError_.empty();
    if (!lineGone) {
        stopWhatMoves(stopped);
        // The keyboard's quit has ticked on as long as it meant to: through
        // the countdown after one q, until the queue was empty after a
        // second q or Ctrl-C. Only the stop frames are left to send.
        stopped = drain(stopped, reason != EndReason::quit);
    }
    if (!stopped && s_.deviceError_.empty()) {
        awaitAnswers(true);
        if (s_.mustStop()) { // a stop request while the last answers were awaited
            stopWhatMoves(true);
            stopped = drain(true, false);
        }
    }
    if (stopped && s_.deviceError_.empty() && !hurried()) {
        awaitAnswers(false);
    }
    release(reason);
}

bool WayOut::drain(bool stopped, bool countdown) {
    // The ticks that send the stop, then, when the run ends on its own and
    // with countdown, what the driver still queues: its focus countdown
    // and the manual-focus frame. A stop request on the way drops the
    // countdown.
    const bool lineFailed = !s_.deviceError_.empty();
    bool drained = false;
    for (std::uint64_t n = 0; n < (stopped ? mostStopTicks : mostDrainTicks); ++n) {
        if (!stopped && s_.mustStop()) {
            stopped = true;
            stopWhatMoves(true);
            drained = false;
        }
        if (rawStops_.empty() && (stopped || !countdown ? drained : s_.settled())) {
            break;
        }
        if (!lineFailed) {
            awaitNextTick();
        }
        s_.pump(); // after a second stop request, what waits goes at once
        const std::uint64_t framesBefore = s_.framesSent_;
        s_.runTick();
        bool sent = s_.lastTickSent_;
        if (!rawStops_.empty()) {
            s_.sendRaw(rawStops_.front(), -1, "stop what a send started");
            rawStops_.erase(rawStops_.begin());
            sent = true;
        }
        drained = !sent && s_.pacer_.empty();
        if (lineFailed && sent && s_.framesSent_ == framesBefore) {
            break; // the line took no more
        }
    }
    if (!s_.pacer_.empty()) {
        // The way out's ticks are over and a silent camera's answer has not
        // let what waits go: it goes now, so that the stop reaches it.
        rushed_ = true;
        s_.pump();
    }
    return stopped;
}

void WayOut::awaitAnswers(bool all) {
    if (!s_.settings_.realTimeReplies) {
        s_.readLink(0); // the simulated camera has answered all it will
        return;
    }
    // Each frame's wait is bounded by its timeouts; this only bounds the sum.
    const auto giveUp = TickClock::Clock::now() +
                        std::chrono::milliseconds(s_.settings_.replyTimeoutMs + s_.settings_.recallTimeoutMs);
    const auto waitsFor = [this, all] {
        if (all) {
            return !s_.mustStop() && s_.router_.owed(); // a stop request: the caller stops first
        }
        return std::any_of(stopFrames_.begin(), stopFrames_.end(), [](const StopFrame &f) {
            return f.camera->matcher().waiting(f.id, false);
        });
    };
    while (s_.deviceError_.empty() && !hurried() && waitsFor() && TickClock::Clock::now() < giveUp) {
        s_.readLink(s_.readWaitMs(giveUp));
    }
}

void WayOut::warnLeftRunning() {
    // Only a lost line leaves a camera as it was: its stop may not have reached it.
    if (s_.deviceError_.empty()) {
        return;
    }
    s_.warnLeftRunning(running_);
}

void WayOut::release(EndReason reason) {
    const bool stopped = s_.settings_.stopRequested != nullptr && s_.settings_.stopRequested();
    // What is still owed will not be waited for: after a failure of the
    // link it could not come; after a stop request the run did not wait.
    const bool lineLost = !s_.deviceError_.empty();
    const bool closed = s_.reconnect_.away() ? s_.reconnect_.closed() : s_.link_.closedByCamera();
    const WaitEnd why = lineLost ? (closed ? WaitEnd::closed : WaitEnd::lineFailure)
                        : stopped ? WaitEnd::stopped
                                  : WaitEnd::runEnd;
    const Fate fate = lineLost ? Fate::cutOff : stopped ? Fate::notWaited : Fate::unanswered;
    // A frame still waiting for its turn never left: it is dropped unsent.
    s_.dropWaiting("the run ended first");
    s_.router_.abandon(fate, why, s_.clock_.nowMs(), s_.replyNowMs());
    warnLeftRunning();
    EndRecord end;
    end.timeMs = s_.clock_.nowMs();
    end.ticks = s_.tick_;
    end.outcomes = s_.counts();
    end.unmatched = s_.router_.unmatched();
    end.late = s_.router_.late();
    end.losses = s_.reconnect_.losses();
    end.dropped = s_.reconnect_.droppedInAll();
    if (stopped) {
        end.reason = EndReason::signal;
        end.signal = s_.settings_.stopSignal != nullptr ? s_.settings_.stopSignal() : 0;
    } else if (lineLost) {
        end.reason = closed ? EndReason::connectionClosed : EndReason::lineError;
    } else {
        end.reason = reason;
    }
    for (DrivenCamera &camera : s_.cameras_) {
        if (camera.instance != nullptr) {
            s_.api_.release(camera.instance);
            camera.instance = nullptr;
        }
        if (s_.cameras_.size() > 1) {
            end.cameras.push_back({camera.number(), camera.outcomes});
        }
    }
    s_.output_.end(end);
}


void HostSession::wrapUp(EndReason reason) {
    WayOut(*this).run(reason);
}

} // namespace ptzhost
