/*
 * Builds the short replies a device sends, reads received replies back into a Reply, and puts them
 * into words. The second byte ties the two directions together: its high nibble is the kind of
 * reply and its low nibble the socket. decodeReply() sorts a message by its first byte, then by
 * that kind, and describeReply() works from the resulting Reply alone. Nothing is kept between
 * calls.
 */
#include "visca/reply.h"

namespace visca {
namespace {

// The mask keeps an oversized socket from spilling into the kind: kind 0x40 with socket 2 gives
// 0x42, and so does socket 0x12.
Message shortReply(std::uint8_t address, std::uint8_t kind, std::uint8_t socket) noexcept {
    return Message::of({replyHeader(address), static_cast<std::uint8_t>(kind | (socket & 0x0F)), terminator});
}

} // namespace

Message ackMessage(std::uint8_t address, std::uint8_t socket) noexcept {
    return shortReply(address, 0x40, socket);
}

Message completionMessage(std::uint8_t address, std::uint8_t socket) noexcept {
    return shortReply(address, 0x50, socket);
}

Message errorMessage(std::uint8_t address, std::uint8_t socket, std::uint8_t code) noexcept {
    return Message::of({replyHeader(address), static_cast<std::uint8_t>(0x60 | (socket & 0x0F)), code,
                        terminator});
}

Reply decodeReply(std::span<const std::uint8_t> m) noexcept {
    Reply reply;
    // Three bytes is the shortest reply, which makes the reads of m[0] and m[1] below valid.
    if (m.size() < 3 || m.size() > longestFrame || m.back() != terminator) {
        return reply;
    }
    // Has to precede the header test, which would reject 0x88 for its low nibble.
    if (m[0] == 0x88) {
        reply.kind = ReplyKind::broadcast;
        // In 88 30 02 plus terminator, nextAddress becomes 2. Other broadcast messages keep the
        // kind but leave nextAddress alone.
        if (m.size() == 4 && m[1] == 0x30) {
            reply.nextAddress = m[2];
        }
        reply.interfaceClear = m.size() == 5 && m[1] == 0x01 && m[2] == 0x00 && m[3] == 0x01;
        return reply;
    }
    const auto high = static_cast<std::uint8_t>(m[0] >> 4);
    if ((m[0] & 0x0F) != 0 || high < 0x9) {
        return reply;
    }
    // A first byte of 0x90 gives address 1 and 0xF0 gives 7. Address and socket are set even if
    // the kind below turns out not to be recognised.
    reply.address = static_cast<std::uint8_t>(high - 8);
    reply.socket = static_cast<std::uint8_t>(m[1] & 0x0F);
    switch (m[1] >> 4) {
    case 0x4:
        if (m.size() == 3) {
            reply.kind = ReplyKind::ack;
        }
        break;
    case 0x5:
        reply.kind = ReplyKind::completion;
        // Header, kind byte and terminator are not data, so a three-byte completion has 0 data
        // bytes and a four-byte one has 1.
        reply.dataBytes = static_cast<std::uint8_t>(m.size() - 3);
        break;
    case 0x6:
        if (m.size() == 4) {
            reply.kind = ReplyKind::error;
            reply.errorCode = m[2];
        }
        break;
    case 0x3:
        if (m[1] == 0x38 && m.size() == 3) {
            reply.kind = ReplyKind::networkChange;
        }
        break;
    default:
        break;
    }
    return reply;
}

std::string describeErrorCode(std::uint8_t code) {
    switch (code) {
    case 0x01: return "message length error";
    case 0x02: return "syntax error";
    case 0x03: return "command buffer full";
    case 0x04: return "command cancelled";
    case 0x05: return "no socket";
    case 0x41: return "command not executable";
    // Unlisted codes are printed in decimal, so 0x42 reads "error code 66".
    default: return "error code " + std::to_string(code);
    }
}

std::string describeReply(const Reply &reply) {
    const std::string socket = "socket " + std::to_string(reply.socket);
    switch (reply.kind) {
    case ReplyKind::ack: return "ACK, " + socket;
    case ReplyKind::completion:
        // A completion that carries data is described by its size, without the socket.
        if (reply.dataBytes > 0) {
            return "completion with " + std::to_string(reply.dataBytes) + " data byte" +
                   (reply.dataBytes == 1 ? "" : "s");
        }
        return "completion, " + socket;
    case ReplyKind::error: return "error, " + socket + ": " + describeErrorCode(reply.errorCode);
    case ReplyKind::networkChange: return "network change";
    case ReplyKind::broadcast:
        if (reply.nextAddress != 0) {
            return "address set answer: next free address " + std::to_string(reply.nextAddress);
        }
        return reply.interfaceClear ? "interface clear answer" : "broadcast message";
    case ReplyKind::malformed: return "malformed reply";
    }
    return "?";
}

} // namespace visca
