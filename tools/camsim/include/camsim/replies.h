// The messages a camera sends back: ACK, completion, errors and inquiry
// answers, from camera address 1..7 (header 0x90..0xF0).
#ifndef CAMSIM_REPLIES_H
#define CAMSIM_REPLIES_H

#include <cstdint>
#include <span>

#include "camsim/message.h"

namespace camsim {

// Error codes of z0 6y EE FF.
inline constexpr std::uint8_t messageLengthError = 0x01;
inline constexpr std::uint8_t syntaxError = 0x02;
inline constexpr std::uint8_t commandBufferFull = 0x03;
inline constexpr std::uint8_t commandCancelled = 0x04;
inline constexpr std::uint8_t noSocket = 0x05;
inline constexpr std::uint8_t commandNotExecutable = 0x41;

// The first byte of every reply from camera address 1..7: 0x90..0xF0.
constexpr std::uint8_t replyHeader(std::uint8_t address) noexcept {
    return static_cast<std::uint8_t>((address + 8u) << 4);
}

Message ackMessage(std::uint8_t address, std::uint8_t socket) noexcept;
Message completionMessage(std::uint8_t address, std::uint8_t socket) noexcept;
Message errorMessage(std::uint8_t address, std::uint8_t socket, std::uint8_t code) noexcept;
// y0 50 data... FF; data is cut to what fits.
Message inquiryAnswer(std::uint8_t address, std::span<const std::uint8_t> data) noexcept;

} // namespace camsim

#endif
