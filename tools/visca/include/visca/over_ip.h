// VISCA over IP: every UDP datagram is an 8-byte header followed by one
// VISCA message (or a control payload):
//
//   bytes 0-1  payload type, big-endian: 01 00 command, 01 10 inquiry,
//              01 11 reply, 01 20 device setting command (IF_Clear, the
//              version inquiry, ...), 02 00 control command, 02 01 control
//              reply
//   bytes 2-3  payload length, big-endian
//   bytes 4-7  sequence number, big-endian
//
// A controller resets the camera's sequence number with the control command
// 02 00, payload 01, and the camera answers with 02 01, payload 01. Replies
// carry the sequence number of the message they answer. A camera answers
// a sequence number out of order or a payload type it does not know with a
// control reply 02 01 carrying 0F 01 or 0F 02.
//
// Many controllers send the bare VISCA message instead, with no header:
// such a datagram begins with a controller header byte 8x, which no
// payload type does.
#ifndef VISCA_OVER_IP_H
#define VISCA_OVER_IP_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace visca::ip {

inline constexpr std::size_t headerSize = 8;
// The UDP port cameras take VISCA over IP on.
inline constexpr std::uint16_t standardPort = 52381;

enum class PayloadType : std::uint16_t {
    command = 0x0100,
    inquiry = 0x0110,
    reply = 0x0111,
    deviceSetting = 0x0120,
    controlCommand = 0x0200,
    controlReply = 0x0201,
};

// The control payload that resets the sequence number, and its answer.
inline constexpr std::uint8_t resetPayload = 0x01;
// The control reply payloads for an abnormal sequence number and an
// abnormal message (payload) type.
inline constexpr std::uint8_t abnormalSequence[] = {0x0F, 0x01};
inline constexpr std::uint8_t abnormalType[] = {0x0F, 0x02};

struct Header {
    PayloadType type = PayloadType::command;
    std::uint16_t length = 0;
    std::uint32_t sequence = 0;
};

enum class DatagramFault : std::uint8_t {
    none,
    tooShort,        // fewer than 8 header bytes and one payload byte
    unknownType,     // payload type not among the six (header and sequence are read)
    lengthMismatch,  // header length differs from the bytes that follow
};

struct Datagram {
    DatagramFault fault = DatagramFault::none;
    Header header;
    std::span<const std::uint8_t> payload; // valid when fault is none
};

std::array<std::uint8_t, headerSize> encodeHeader(const Header &header) noexcept;
// Header and payload in one datagram; the payload must fit in 16 bits.
std::vector<std::uint8_t> encodeDatagram(PayloadType type, std::uint32_t sequence,
                                         std::span<const std::uint8_t> payload);
Datagram decodeDatagram(std::span<const std::uint8_t> bytes) noexcept;

// True for a bare VISCA message: a datagram that begins with 8x.
constexpr bool isBareMessage(std::span<const std::uint8_t> bytes) noexcept {
    return !bytes.empty() && (bytes[0] & 0xF0) == 0x80;
}

// The payload type a controller sends a VISCA message with: inquiry for
// 8x 09 ..., command for everything else.
PayloadType typeForMessage(std::span<const std::uint8_t> message) noexcept;

// The order a camera that checks sequence numbers wants from one
// controller: the first number (or the first after a reset) sets the
// expectation, then each must be one more than the last accepted, wrapping
// from FFFFFFFF to 0. A number out of order leaves the expectation as it was.
class SequenceCheck {
public:
    // True when the number is the one expected (or the first), which then
    // moves the expectation on.
    bool accept(std::uint32_t sequence) noexcept;
    void reset() noexcept { next_.reset(); }
    std::optional<std::uint32_t> expected() const noexcept { return next_; }

private:
    std::optional<std::uint32_t> next_;
};

std::string describeType(PayloadType type);
std::string describeFault(DatagramFault fault);

} // namespace visca::ip

#endif
