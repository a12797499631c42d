// The way out: the replies still owed, the stop of every camera after a
// stop request, the release of the instances and the end of the report.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "session/host_session.h"

namespace ptzhost {
namespace {

// On the way out after a stop request, the stop frames get this long to
// leave and be answered.
constexpr std::int64_t stopBudgetMs = 2000;

} // namespace

void HostSession::wrapUp() {
    if (!mustStop()) {
        // Every frame's wait is bounded by its timeouts; this only bounds
        // the sum. A stop request cuts it short.
        awaitOwed(TickClock::Clock::now() +
                      std::chrono::milliseconds(settings_.replyTimeoutMs + settings_.recallTimeoutMs),
                  true);
    }
    // A stop request stops every camera; a run that ends on its own stops
    // those it leaves moving, so that no camera keeps turning after the host
    // is gone.
    const bool stopAll = mustStop();
    const bool leftMoving = std::any_of(cameras_.begin(), cameras_.end(), [](const DrivenCamera &c) {
        return c.moving || c.focusDriving || c.anyRawDriving();
    });
    if (stopAll || (leftMoving && deviceError_.empty())) {
        const auto giveUp = TickClock::Clock::now() + std::chrono::milliseconds(stopBudgetMs);
        // The answers to the stop frames get one tick after the last one
        // left, not the budget: a silent camera must not hold the exit.
        awaitOwed(std::min(giveUp, stopCamera(giveUp, !stopAll)), false);
    }
    release();
}

TickClock::Clock::time_point HostSession::stopCamera(TickClock::Clock::time_point giveUp, bool onlyMoving) {
    // On the virtual clock, the ticks that 2 s hold.
    const std::uint64_t mostTicks = static_cast<std::uint64_t>(
        stopBudgetMs / std::max<std::int32_t>(clock_.intervalMs(), 1));
    // Drives a script's send started: the driver would not stop them, as
    // it does not know them; they get a stop frame each, one a tick.
    std::vector<std::vector<std::uint8_t>> rawStops;
    for (DrivenCamera &camera : cameras_) {
        const auto header = static_cast<std::uint8_t>(0x80u + camera.address());
        if (camera.rawDriving[DrivenCamera::rawPanTilt]) {
            rawStops.push_back({header, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF});
        }
        if (camera.rawDriving[DrivenCamera::rawZoom]) {
            rawStops.push_back({header, 0x01, 0x04, 0x07, 0x00, 0xFF});
        }
        if (camera.rawDriving[DrivenCamera::rawFocus]) {
            rawStops.push_back({header, 0x01, 0x04, 0x08, 0x00, 0xFF});
        }
        if (!onlyMoving || camera.moving) {
            move(camera, 0, 0, 0, -1, "stop");
        }
        if (camera.focusDriving) {
            execute(camera, execFocusDrive, 0, -1, "focus 0");
        }
    }
    const std::uint64_t first = tick_;
    const auto oneTick = std::chrono::milliseconds(clock_.intervalMs());
    TickClock::Clock::time_point answersDue = TickClock::Clock::now() + oneTick;
    while (deviceError_.empty() && tick_ - first < mostTicks + 1 &&
           TickClock::Clock::now() < giveUp) {
        const auto due = std::min(nextTickDue(), giveUp);
        if (!clock_.isVirtual()) {
            do {
                readLink(readWaitMs(due));
            } while (deviceError_.empty() && TickClock::Clock::now() < due);
        } else if (settings_.realTimeReplies) {
            readLink(0);
        }
        if (TickClock::Clock::now() >= giveUp && !clock_.isVirtual()) {
            break;
        }
        runTick();
        bool sent = lastTickSent_;
        if (!rawStops.empty() && deviceError_.empty()) {
            sendRaw(rawStops.front(), -1, "stop what a send started");
            rawStops.erase(rawStops.begin());
            sent = true;
        }
        if (!sent) {
            break; // everything queued has left
        }
        answersDue = TickClock::Clock::now() + oneTick;
    }
    return answersDue;
}

void HostSession::awaitOwed(TickClock::Clock::time_point giveUp, bool untilStop) {
    if (!settings_.realTimeReplies) {
        if (deviceError_.empty()) {
            readLink(0); // the simulated camera has answered all it will
        }
        return;
    }
    while (deviceError_.empty() && owed() && TickClock::Clock::now() < giveUp &&
           !(untilStop && mustStop())) {
        readLink(readWaitMs(giveUp));
    }
}

void HostSession::release() {
    // What is still owed will not be waited for; after a failure of the
    // link it could not come.
    const CutOff cutOff = deviceError_.empty()       ? CutOff::no
                          : link_.closedByCamera() ? CutOff::byClose
                                                   : CutOff::byLineFailure;
    for (DrivenCamera &camera : cameras_) {
        for (const Overdue &o : camera.matcher().abandon()) {
            reportOverdue(camera, o, cutOff);
        }
    }
    flushHeld();
    const ReplyCounts total = counts();
    EndRecord end{clock_.nowMs(), tick_, framesSent_, total.completed, total.errors, total.unanswered,
                  unmatched_, total.cancelled, {}};
    for (DrivenCamera &camera : cameras_) {
        if (camera.instance != nullptr) {
            api_.release(camera.instance);
            camera.instance = nullptr;
        }
        const ReplyCounts &c = camera.matcher().counts();
        if (cameras_.size() > 1) {
            end.cameras.push_back(
                {camera.number(), camera.framesSent, c.completed, c.errors, c.unanswered, c.cancelled});
        }
    }
    output_.end(end);
}

} // namespace ptzhost
