// Losing the link and getting it back: the silence that counts as lost, the
// warning of what was left running, the attempts to reopen, and what is sent
// when the camera is back.
#include "session/host_session.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ptzhost {

bool HostSession::silentTooLong() const noexcept {
    return link_.lostWhenSilent() && unheardSinceMs_ && router_.owed() &&
           replyNowMs() - *unheardSinceMs_ >= settings_.replyTimeoutMs;
}

void HostSession::warnLeftRunning(const std::vector<std::vector<std::string>> &running) {
    for (std::size_t k = 0; k < cameras_.size() && k < running.size(); ++k) {
        if (running[k].empty()) {
            continue;
        }
        WarningRecord w;
        w.kind = WarningRecord::Kind::lineLost;
        w.timeMs = clock_.nowMs();
        w.camera = cameras_[k].number();
        w.left = running[k];
        output_.warning(w);
    }
}

void HostSession::lose(const std::string &reason) {
    flushHeld();
    router_.abandon(Fate::cutOff, WaitEnd::linkLost, clock_.nowMs(), replyNowMs());
    std::vector<std::vector<std::string>> running;
    for (DrivenCamera &camera : cameras_) {
        camera.lastId = 0;
        for (std::size_t k = 0; k < DrivenCamera::rawDriveCount; ++k) {
            if (camera.stopUnconfirmed[k] != 0) {
                camera.sentDriving[k] = true; // its stop was never confirmed
                camera.stopUnconfirmed[k] = 0;
            }
        }
        running.push_back(DrivenCamera::named(camera.sentDriving));
    }
    warnLeftRunning(running);
    unheardSinceMs_.reset();
    LinkRecord r = reconnect_.lost(replyNowMs(), reason, link_.closedByCamera());
    r.timeMs = clock_.nowMs();
    r.link = link_.name();
    output_.link(r);
    // The frames waiting for their turn never leave: nothing is sent late.
    dropWaiting("the camera went away");
}

void HostSession::retry(std::int64_t timeoutMs) {
    if (!reconnect_.due(replyNowMs())) {
        if (!clock_.isVirtual() || settings_.realTimeReplies) {
            // The loops read in short slices; while nothing can come they wait here.
            const std::int64_t wait = std::min(timeoutMs, std::max<std::int64_t>(reconnect_.dueMs() - replyNowMs(), 0));
            if (wait > 0 && !clock_.isVirtual()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            }
        }
        return;
    }
    std::string error;
    attempted_ = true;
    if (!link_.reopen(Reconnect::attemptMs, settings_.stopRequested, error)) {
        LinkRecord r = reconnect_.failed(replyNowMs(), error);
        r.timeMs = clock_.nowMs();
        r.link = link_.name();
        output_.link(r);
        return;
    }
    comeBack();
}

void HostSession::comeBack() {
    LinkRecord r = reconnect_.back(replyNowMs());
    r.timeMs = clock_.nowMs();
    r.link = link_.name();
    output_.link(r);
    unheardSinceMs_.reset();
    for (DrivenCamera &camera : cameras_) {
        camera.matcher().startAfresh(); // nothing sent before is answered on the link opened again
        camera.pacedBy = 0;
    }
    pacer_.startAfresh();
    router_.startAfresh();
    // IF_Clear first: the camera drops what it may still hold of before.
    // The broadcast on a line; over IP, where a camera refuses broadcasts,
    // one to each camera's own address.
    if (link_.takesBroadcasts()) {
        static constexpr std::uint8_t ifClear[] = {0x88, 0x01, 0x00, 0x01, 0xFF};
        sendRaw(ifClear, lineOfHost, "IF_Clear: the camera is back");
    } else {
        for (const DrivenCamera &camera : cameras_) {
            const std::uint8_t ifClear[] = {static_cast<std::uint8_t>(0x80u + camera.address()), 0x01, 0x00, 0x01,
                                            0xFF};
            sendRaw(ifClear, lineOfHost, "IF_Clear: the camera is back");
        }
    }
    // Then the stop of what the last frames that reached it left running,
    // as frames of the host's own: the driver keeps only the newest
    // command of a kind, so its stop would be replaced by what follows.
    for (DrivenCamera &camera : cameras_) {
        for (std::size_t k = 0; k < DrivenCamera::rawDriveCount && !reconnect_.away(); ++k) {
            if (camera.sentDriving[k]) {
                sendRaw(camera.stopFrame(static_cast<DrivenCamera::RawDrive>(k)), lineOfHost,
                        "stop: the camera is back");
            }
        }
    }
    // Then, through the driver, what is still asked for: a movement or a
    // focus drive held all along, as it stands now. Nothing the drivers
    // wrote while the camera was away is sent.
    for (DrivenCamera &camera : cameras_) {
        if (camera.moving) {
            move(camera, camera.lastMove[0], camera.lastMove[1], camera.lastMove[2], lineOfHost,
                 "move again: still held when the camera came back");
        }
        if (camera.focusDriving) {
            execute(camera, execFocusDrive, camera.lastFocus, lineOfHost,
                    "focus again: still held when the camera came back");
        }
    }
}

} // namespace ptzhost
