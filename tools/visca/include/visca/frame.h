// The shape of a VISCA message on the line: a header byte (8x from a
// controller, 88 to the whole chain, z0 from a camera), at most 16 bytes,
// and the terminator FF at the end and nowhere else. The splitter cuts a
// byte stream (a serial line, a TCP connection) into such messages.
#ifndef VISCA_FRAME_H
#define VISCA_FRAME_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "visca/message.h"

namespace visca {

inline constexpr std::size_t shortestFrame = 3; // header, one byte, terminator
inline constexpr std::size_t longestFrame = messageLimit;
inline constexpr std::uint8_t terminator = 0xFF;
inline constexpr std::uint8_t broadcastHeader = 0x88;
inline constexpr std::uint8_t highestAddress = 7;
inline constexpr std::uint8_t commandCategory = 0x01;
inline constexpr std::uint8_t inquiryCategory = 0x09;

// Why a message from a controller was refused. A camera answers tooLong
// with a message length error and the others with a syntax error, except
// badHeader and noTerminator: such a message is not addressed to any
// camera, or has not ended, so no camera answers it.
enum class FrameFault : std::uint8_t {
    none,
    tooShort,         // fewer than 3 bytes
    tooLong,          // more than 16 bytes
    noTerminator,     // last byte is not FF
    terminatorInside, // FF before the last byte
    badHeader,        // not 81..88
    notACommand,      // second byte is neither 01 (command), 09 (inquiry) nor 2z (cancel)
    unknownCommand,   // no catalogue row has these leading bytes
    wrongLength,      // a known message with the wrong number of bytes
    badParameter,     // a known message with a byte out of its range
};

// The header's checks, in the order a camera makes them: the address
// first (without one nobody answers), then the length, since a camera's
// buffer holds 16 bytes at most, then the terminators.
FrameFault checkFrame(std::span<const std::uint8_t> frame) noexcept;
std::string describeFault(FrameFault fault);

// The camera address 1..7 in a controller's header 81..87, 8 for the
// broadcast header 88, 0 for anything else.
constexpr std::uint8_t headerAddress(std::uint8_t header) noexcept {
    return header >= 0x81 && header <= broadcastHeader ? static_cast<std::uint8_t>(header & 0x0F) : 0;
}
constexpr std::uint8_t controllerHeader(std::uint8_t address) noexcept {
    return static_cast<std::uint8_t>(0x80 | (address & 0x0F));
}
// The first byte of every reply from camera address 1..7: 0x90..0xF0.
constexpr std::uint8_t replyHeader(std::uint8_t address) noexcept {
    return static_cast<std::uint8_t>((address + 8u) << 4);
}

// Cuts a byte stream into messages, each ending at its terminator FF.
//   keepLong: a message that runs past the 16-byte limit is kept to 17
//             bytes and still ends at its FF, so that a camera sees it was
//             too long (what a camera reading a controller does);
//   cutLong:  a message is cut at 16 bytes even without its FF (what a
//             controller reading a camera does, so that noise cannot hold
//             a reply back).
class FrameSplitter {
public:
    enum class Overlong : std::uint8_t { keepLong, cutLong };
    struct Cut {
        std::array<std::uint8_t, longestFrame + 1> bytes{};
        std::uint8_t length = 0;
        std::size_t total = 0; // bytes the message had on the line: more than length when cut
        std::span<const std::uint8_t> view() const noexcept { return {bytes.data(), length}; }
        bool cut() const noexcept { return total > length; }
    };

    FrameSplitter() noexcept = default;
    explicit FrameSplitter(Overlong overlong) noexcept : overlong_(overlong) {}

    // The message that this byte ends, if it ends one.
    std::optional<Cut> push(std::uint8_t byte) noexcept;
    // Bytes of a message not yet ended.
    std::size_t pending() const noexcept { return partial_.length; }

private:
    Overlong overlong_ = Overlong::keepLong;
    Cut partial_;
};

} // namespace visca

#endif
