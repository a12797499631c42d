#include "camsim/camera_model.h"

#include <algorithm>

#include "camsim/inquiry.h"
#include "visca/reply.h"

namespace camsim {
namespace {

std::int64_t panTiltVelocity(std::uint8_t speed, bool positive, bool stopped) noexcept {
    if (stopped) {
        return 0;
    }
    return positive ? panTiltRate(speed) : -panTiltRate(speed);
}

std::int64_t lensVelocity(const LensDrive &drive) noexcept {
    const std::int64_t rate = lensRate(drive.standardSpeed ? standardLensSpeed : drive.speed);
    switch (drive.direction) {
    case LensDirection::tele:
    case LensDirection::near: return rate;
    case LensDirection::wide:
    case LensDirection::far: return -rate;
    case LensDirection::stop: break;
    }
    return 0;
}

} // namespace

Position CameraModel::position() const noexcept {
    return {pan_.position, tilt_.position, zoom_.position, focus_.position};
}

std::optional<std::uint64_t> CameraModel::nextArrivalMs() const noexcept {
    if (recallCount_ == 0) {
        return std::nullopt;
    }
    return arrivalMs_;
}

void CameraModel::startRecall(std::uint64_t atMs) noexcept {
    const std::uint8_t preset = recalls_[0].preset;
    target_ = status_.presets[preset].value_or(Position{});
    for (Axis *axis : {&pan_, &tilt_, &zoom_, &focus_}) {
        axis->velocity = 0;
    }
    status_.pan = PanDirection::stop;
    status_.tilt = TiltDirection::stop;
    status_.zoom = {};
    status_.focus = {};
    status_.lastRecalled = preset;
    arrivalMs_ = atMs + std::max({travelMs(pan_.position, target_.pan, recallPanTiltRate),
                                  travelMs(tilt_.position, target_.tilt, recallPanTiltRate),
                                  travelMs(zoom_.position, target_.zoom, recallLensRate),
                                  travelMs(focus_.position, target_.focus, recallLensRate)});
}

void CameraModel::finishRecall(std::uint64_t atMs, ReplyQueue &out) {
    out.post(atMs, visca::completionMessage(address_, recalls_[0].socket), recalls_[0].tag, address_);
    recalls_[0] = recalls_[1];
    recalls_[1] = {};
    --recallCount_;
}

void CameraModel::advanceTo(std::uint64_t nowMs, ReplyQueue &out) {
    while (nowMs > nowMs_) {
        if (recallCount_ == 0) {
            for (Axis *axis : {&pan_, &tilt_, &zoom_, &focus_}) {
                drive(*axis, nowMs - nowMs_);
            }
            nowMs_ = nowMs;
            return;
        }
        const std::uint64_t until = std::min(nowMs, arrivalMs_);
        const std::uint64_t elapsed = until - nowMs_;
        approach(pan_.position, target_.pan, recallPanTiltRate, elapsed);
        approach(tilt_.position, target_.tilt, recallPanTiltRate, elapsed);
        approach(zoom_.position, target_.zoom, recallLensRate, elapsed);
        approach(focus_.position, target_.focus, recallLensRate, elapsed);
        nowMs_ = until;
        if (until == arrivalMs_) {
            finishRecall(until, out);
            if (recallCount_ > 0) {
                startRecall(until);
            }
        }
    }
    // A recall of the position the camera is at arrives at once.
    while (recallCount_ > 0 && arrivalMs_ <= nowMs_) {
        finishRecall(nowMs_, out);
        if (recallCount_ > 0) {
            startRecall(nowMs_);
        }
    }
}

std::optional<std::uint8_t> CameraModel::freeSocket() const noexcept {
    for (std::uint8_t socket = 1; socket <= socketCount; ++socket) {
        bool busy = false;
        for (std::uint8_t i = 0; i < recallCount_; ++i) {
            busy = busy || recalls_[i].socket == socket;
        }
        if (!busy) {
            return socket;
        }
    }
    return std::nullopt;
}

void CameraModel::clearSockets() noexcept {
    recalls_ = {};
    recallCount_ = 0;
}

void CameraModel::endRecalls(ReplyQueue &out) {
    while (recallCount_ > 0) {
        finishRecall(nowMs_, out);
    }
}

void CameraModel::receive(std::uint64_t nowMs, const DecodedCommand &decoded, std::uint64_t tag,
                          ReplyQueue &out) {
    advanceTo(nowMs, out);
    if (decoded.fault != SyntaxFault::none) {
        ++status_.rejected;
        const std::uint8_t code =
            decoded.fault == SyntaxFault::tooLong ? visca::messageLengthError : visca::syntaxError;
        reply(visca::errorMessage(address_, 0, code), tag, out);
        return;
    }
    const Command &c = decoded.command;
    if (fault_ == Fault::syntax) {
        ++status_.rejected;
        reply(visca::errorMessage(address_, 0, visca::syntaxError), tag, out);
        return;
    }
    if (isInquiry(c.kind)) {
        answerInquiry(c.kind, tag, out);
        return;
    }
    if (c.kind == CommandKind::interfaceClear) {
        clearSockets();
        ++status_.accepted;
        reply(visca::completionMessage(address_, 0), tag, out);
        return;
    }
    const std::optional<std::uint8_t> socket = freeSocket();
    if (!socket) {
        ++status_.rejected;
        reply(visca::errorMessage(address_, 0, visca::commandBufferFull), tag, out);
        return;
    }
    reply(visca::ackMessage(address_, *socket), tag, out);
    if (fault_ == Fault::busy) {
        ++status_.rejected;
        reply(visca::errorMessage(address_, *socket, visca::commandNotExecutable), tag, out);
        return;
    }
    ++status_.accepted;
    carryOut(c, *socket, tag, out);
}

void CameraModel::carryOut(const Command &c, std::uint8_t socket, std::uint64_t tag,
                           ReplyQueue &out) {
    switch (c.kind) {
    case CommandKind::panTiltDrive:
        endRecalls(out);
        status_.pan = c.pan;
        status_.tilt = c.tilt;
        status_.panSpeed = c.panSpeed;
        status_.tiltSpeed = c.tiltSpeed;
        pan_.velocity = panTiltVelocity(c.panSpeed, c.pan == PanDirection::right,
                                        c.pan == PanDirection::stop);
        tilt_.velocity = panTiltVelocity(c.tiltSpeed, c.tilt == TiltDirection::up,
                                         c.tilt == TiltDirection::stop);
        break;
    case CommandKind::zoomDrive:
        endRecalls(out);
        status_.zoom = c.lens;
        zoom_.velocity = lensVelocity(c.lens);
        break;
    case CommandKind::focusDrive:
        endRecalls(out);
        status_.focus = c.lens;
        focus_.velocity = lensVelocity(c.lens);
        break;
    case CommandKind::focusMode: status_.focusMode = c.focusMode; break;
    case CommandKind::iris:
        if (c.iris == IrisStep::reset) {
            status_.irisSteps = 0;
        } else if (c.iris == IrisStep::up) {
            status_.irisSteps = std::min(status_.irisSteps + 1, INT32_MAX - 1);
        } else {
            status_.irisSteps = std::max(status_.irisSteps - 1, INT32_MIN + 1);
        }
        break;
    case CommandKind::presetStore: status_.presets[c.preset] = position(); break;
    case CommandKind::presetReset: status_.presets[c.preset].reset(); break;
    case CommandKind::presetRecall:
        ++status_.recalls;
        recalls_[recallCount_++] = {socket, c.preset, tag};
        if (recallCount_ == 1) {
            startRecall(nowMs_);
            advanceTo(nowMs_, out); // completes at once when already there
        }
        return;
    default: break;
    }
    reply(visca::completionMessage(address_, socket), tag, out);
}

void CameraModel::answerInquiry(CommandKind kind, std::uint64_t tag, ReplyQueue &out) {
    ++status_.inquiries;
    switch (kind) {
    case CommandKind::versionInquiry: reply(versionAnswer(address_, simulatedVersion), tag, out); break;
    case CommandKind::panTiltPositionInquiry:
        reply(panTiltAnswer(address_, {hundredthsOfDegree(pan_.position),
                                       hundredthsOfDegree(tilt_.position)}),
              tag, out);
        break;
    case CommandKind::zoomPositionInquiry:
        reply(lensPositionAnswer(address_, wholeSteps(zoom_.position)), tag, out);
        break;
    case CommandKind::focusPositionInquiry:
        reply(lensPositionAnswer(address_, wholeSteps(focus_.position)), tag, out);
        break;
    default: reply(focusModeAnswer(address_, status_.focusMode), tag, out); break;
    }
}

} // namespace camsim
