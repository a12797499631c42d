// What a camera sends back: ACK, completion, errors and inquiry answers,
// from camera address 1..7 (header 0x90..0xF0), and the chain's broadcast
// answers. Builders for a camera, a decoder for a controller.
#ifndef VISCA_REPLY_H
#define VISCA_REPLY_H

#include <cstdint>
#include <span>
#include <string>

#include "visca/frame.h"
#include "visca/message.h"

namespace visca {

// Error codes of z0 6y EE FF.
inline constexpr std::uint8_t messageLengthError = 0x01;
inline constexpr std::uint8_t syntaxError = 0x02;
inline constexpr std::uint8_t commandBufferFull = 0x03;
inline constexpr std::uint8_t commandCancelled = 0x04;
inline constexpr std::uint8_t noSocket = 0x05;
inline constexpr std::uint8_t commandNotExecutable = 0x41;

Message ackMessage(std::uint8_t address, std::uint8_t socket) noexcept;
Message completionMessage(std::uint8_t address, std::uint8_t socket) noexcept;
Message errorMessage(std::uint8_t address, std::uint8_t socket, std::uint8_t code) noexcept;

enum class ReplyKind : std::uint8_t {
    ack,            // z0 4y FF
    completion,     // z0 5y FF, or z0 50 ... FF with inquiry data
    error,          // z0 6y EE FF
    networkChange,  // z0 38 FF
    broadcast,      // 88 ...: address set, interface clear
    malformed,      // anything else
};

struct Reply {
    ReplyKind kind = ReplyKind::malformed;
    std::uint8_t address = 0;     // sender 1..7
    std::uint8_t socket = 0;      // y
    std::uint8_t errorCode = 0;   // EE for errors
    std::uint8_t dataBytes = 0;   // inquiry data bytes in a completion
    std::uint8_t nextAddress = 0; // broadcast 88 30 0w FF: the next free address w
    bool interfaceClear = false;  // broadcast 88 01 00 01 FF
};

Reply decodeReply(std::span<const std::uint8_t> message) noexcept;

// "ACK, socket 1", "completion, socket 1", "error, socket 0: syntax error".
std::string describeReply(const Reply &reply);
std::string describeErrorCode(std::uint8_t code);

// True for the reply that ends a command's exchange: a completion or an error.
constexpr bool endsExchange(const Reply &reply) noexcept {
    return reply.kind == ReplyKind::completion || reply.kind == ReplyKind::error;
}

} // namespace visca

#endif
