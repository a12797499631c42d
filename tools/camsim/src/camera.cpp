#include "camsim/camera.h"

namespace camsim {
namespace {

// Every command completes at once, so one socket is enough.
constexpr std::uint8_t commandSocket = 1;
constexpr std::uint8_t syntaxErrorCode = 0x02;

ReplyMessage message(std::uint8_t address, std::uint8_t kind, std::uint8_t socket) noexcept {
    ReplyMessage m;
    m.bytes = {replyHeader(address), static_cast<std::uint8_t>(kind | socket), terminator, 0};
    m.length = 3;
    return m;
}

} // namespace

ReplyMessage ackMessage(std::uint8_t address, std::uint8_t socket) noexcept {
    return message(address, 0x40, socket);
}

ReplyMessage completionMessage(std::uint8_t address, std::uint8_t socket) noexcept {
    return message(address, 0x50, socket);
}

ReplyMessage errorMessage(std::uint8_t address, std::uint8_t socket, std::uint8_t code) noexcept {
    ReplyMessage m = message(address, 0x60, socket);
    m.bytes[2] = code;
    m.bytes[3] = terminator;
    m.length = 4;
    return m;
}

Replies Camera::receive(std::span<const std::uint8_t> frame) noexcept {
    Replies replies;
    const DecodedCommand decoded = decodeCommand(frame);
    if (decoded.fault == SyntaxFault::badHeader || decoded.fault == SyntaxFault::tooShort ||
        decoded.fault == SyntaxFault::noTerminator) {
        // Without a readable header or terminator no camera can tell the
        // frame is meant for it, so none answers.
        ++state_.ignored;
        return replies;
    }
    const auto address = static_cast<std::uint8_t>(frame[0] & 0x07);
    if (decoded.fault != SyntaxFault::none) {
        ++state_.rejected;
        replies.messages[0] = errorMessage(address, 0, syntaxErrorCode);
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
            state_.irisSteps += c.iris == IrisStep::up ? 1 : -1;
        }
        break;
    case CommandKind::presetStore: state_.stored[c.preset] = true; break;
    case CommandKind::presetRecall:
        state_.lastRecalled = c.preset;
        ++state_.recalls;
        break;
    case CommandKind::presetReset: state_.stored[c.preset] = false; break;
    }
}

} // namespace camsim
