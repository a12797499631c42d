/*
 * Answers each frame at once and keeps a plain record of what was commanded; no time passes here
 * and no axis moves. receive() decodes the frame and takes one of three ways: silence, a single
 * error, or apply() followed by ACK and completion together. Only the last way changes the
 * recorded camera state; the other two just raise a counter.
 */
#include "camsim/camera.h"

namespace camsim {
namespace {

// Every command completes at once, so one socket is enough.
constexpr std::uint8_t commandSocket = 1;

} // namespace

Replies Camera::receive(std::span<const std::uint8_t> frame) noexcept {
    Replies replies;
    const DecodedCommand decoded = decodeCommand(frame);
    // A well-formed broadcast or inquiry does not count as known, so it goes on only if
    // faultIsAnswered() lets it.
    const bool known = decoded.fault == SyntaxFault::none && !isBroadcast(decoded.command.kind) &&
                       !isInquiry(decoded.command.kind);
    if (!known && !faultIsAnswered(decoded)) {
        // Without a camera address in the header or a terminator no camera
        // can tell the frame is meant for it, so none answers.
        ++state_.ignored;
        return replies;
    }
    const std::uint8_t address = decoded.address;
    if (decoded.fault != SyntaxFault::none) {
        ++state_.rejected;
        // Socket 0, because a frame that fails to decode never gets a socket.
        replies.messages[0] = errorMessage(
            address, 0, decoded.fault == SyntaxFault::tooLong ? messageLengthError : syntaxError);
        replies.count = 1;
        return replies;
    }
    apply(decoded.command);
    state_.lastAddress = address;
    ++state_.accepted;
    replies.messages[0] = ackMessage(address, commandSocket);
    replies.messages[1] = completionMessage(address, commandSocket);
    replies.count = 2;
    return replies;
}

void Camera::apply(const Command &c) noexcept {
    switch (c.kind) {
    case CommandKind::panTiltDrive:
        state_.pan = c.pan;
        state_.tilt = c.tilt;
        state_.panSpeed = c.panSpeed;
        state_.tiltSpeed = c.tiltSpeed;
        break;
    case CommandKind::zoomDrive: state_.zoom = c.lens; break;
    case CommandKind::focusDrive: state_.focus = c.lens; break;
    case CommandKind::focusMode:
        state_.focusMode = c.focusMode;
        break;
    case CommandKind::iris:
        if (c.iris == IrisStep::reset) {
            state_.irisSteps = 0;
        } else {
            // A net count of steps since the last reset: up, up, down leaves 1.
            state_.irisSteps += c.iris == IrisStep::up ? 1 : -1;
        }
        break;
    case CommandKind::presetStore: state_.stored[c.preset] = true; break;
    case CommandKind::presetRecall:
        // A recall is noted whether or not the preset was stored; stored[] is not consulted.
        state_.lastRecalled = c.preset;
        ++state_.recalls;
        break;
    case CommandKind::presetReset: state_.stored[c.preset] = false; break;
    default: break;
    }
}

} // namespace camsim
