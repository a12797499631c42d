/*
 * Wraps messages in the header used over IP and takes them apart again. encodeDatagram puts the
 * header from encodeHeader in front of a payload; decodeDatagram reverses this and reports the
 * first fault it meets. typeForMessage picks the payload type from the message itself, and
 * SequenceCheck follows the numbers of incoming datagrams, its expected number being the only
 * state kept here.
 */
#include "visca/over_ip.h"

namespace visca::ip {
namespace {

bool knownType(std::uint16_t value) noexcept {
    // A new PayloadType must be listed here as well, or decodeDatagram refuses it as unknown.
    switch (static_cast<PayloadType>(value)) {
    case PayloadType::command:
    case PayloadType::inquiry:
    case PayloadType::reply:
    case PayloadType::deviceSetting:
    case PayloadType::controlCommand:
    case PayloadType::controlReply: return true;
    }
    return false;
}

} // namespace

std::array<std::uint8_t, headerSize> encodeHeader(const Header &h) noexcept {
    const auto type = static_cast<std::uint16_t>(h.type);
    // All three numbers go out with the highest byte first: type, length, then sequence. Sequence
    // 0x00000102 ends the header with 00 00 01 02.
    return {static_cast<std::uint8_t>(type >> 8),        static_cast<std::uint8_t>(type & 0xFF),
            static_cast<std::uint8_t>(h.length >> 8),    static_cast<std::uint8_t>(h.length & 0xFF),
            static_cast<std::uint8_t>(h.sequence >> 24), static_cast<std::uint8_t>((h.sequence >> 16) & 0xFF),
            static_cast<std::uint8_t>((h.sequence >> 8) & 0xFF), static_cast<std::uint8_t>(h.sequence & 0xFF)};
}

std::vector<std::uint8_t> encodeDatagram(PayloadType type, std::uint32_t sequence,
                                         std::span<const std::uint8_t> payload) {
    // The length field has 16 bits, so a payload may hold at most 65535 bytes.
    const auto header = encodeHeader({type, static_cast<std::uint16_t>(payload.size()), sequence});
    std::vector<std::uint8_t> datagram(headerSize + payload.size());
    for (std::size_t i = 0; i < headerSize; ++i) {
        datagram[i] = header[i];
    }
    for (std::size_t i = 0; i < payload.size(); ++i) {
        datagram[headerSize + i] = payload[i];
    }
    return datagram;
}

Datagram decodeDatagram(std::span<const std::uint8_t> b) noexcept {
    Datagram d;
    // A bare header without payload is refused too. Passing this test is what makes the header
    // reads below valid.
    if (b.size() <= headerSize) {
        d.fault = DatagramFault::tooShort;
        return d;
    }
    const auto type = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    // Length and sequence are filled in before the type is judged, so a caller can still read them
    // from a datagram with an unknown type or a wrong length.
    d.header.length = static_cast<std::uint16_t>((b[2] << 8) | b[3]);
    d.header.sequence = (std::uint32_t{b[4]} << 24) | (std::uint32_t{b[5]} << 16) |
                        (std::uint32_t{b[6]} << 8) | std::uint32_t{b[7]};
    if (!knownType(type)) {
        d.fault = DatagramFault::unknownType;
        return d;
    }
    d.header.type = static_cast<PayloadType>(type);
    if (d.header.length != b.size() - headerSize) {
        d.fault = DatagramFault::lengthMismatch;
        return d;
    }
    // The payload is a view into the caller's buffer, which must outlive the result.
    d.payload = b.subspan(headerSize);
    return d;
}

PayloadType typeForMessage(std::span<const std::uint8_t> message) noexcept {
    // Messages of fewer than two bytes count as commands.
    return message.size() >= 2 && message[1] == 0x09 ? PayloadType::inquiry : PayloadType::command;
}

bool SequenceCheck::accept(std::uint32_t sequence) noexcept {
    // The first number is accepted whatever it is. A refused number leaves the expectation alone:
    // after 7, a 9 is refused and 8 is still awaited.
    if (next_ && *next_ != sequence) {
        return false;
    }
    next_ = sequence + 1u; // unsigned: FFFFFFFF wraps to 0
    return true;
}

std::string describeType(PayloadType type) {
    switch (type) {
    case PayloadType::command: return "command";
    case PayloadType::inquiry: return "inquiry";
    case PayloadType::reply: return "reply";
    case PayloadType::deviceSetting: return "device setting command";
    case PayloadType::controlCommand: return "control command";
    case PayloadType::controlReply: return "control reply";
    }
    return "?";
}

std::string describeFault(DatagramFault fault) {
    switch (fault) {
    case DatagramFault::none: return "well formed";
    case DatagramFault::tooShort: return "shorter than a header and one byte";
    case DatagramFault::unknownType: return "unknown payload type";
    case DatagramFault::lengthMismatch: return "payload length differs from the datagram";
    }
    return "?";
}

} // namespace visca::ip
