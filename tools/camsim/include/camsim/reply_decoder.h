// Decodes what a camera sends back: ACK, completion, error replies with
// their socket numbers, and cuts a byte stream into messages.
#ifndef CAMSIM_REPLY_DECODER_H
#define CAMSIM_REPLY_DECODER_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "camsim/command_decoder.h"
#include "camsim/message.h"

namespace camsim {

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
    std::uint8_t address = 0;    // sender 1..7
    std::uint8_t socket = 0;     // y
    std::uint8_t errorCode = 0;  // EE for errors
    std::uint8_t dataBytes = 0;  // inquiry data bytes in a completion
    std::uint8_t nextAddress = 0; // broadcast 88 30 0w FF: the next free address w
    bool interfaceClear = false; // broadcast 88 01 00 01 FF
};

Reply decodeReply(std::span<const std::uint8_t> message) noexcept;

// "ACK, socket 1", "completion, socket 1", "error, socket 0: syntax error".
std::string describeReply(const Reply &reply);
std::string describeErrorCode(std::uint8_t code);

// True for the reply that ends a command's exchange: a completion or an error.
constexpr bool endsExchange(const Reply &reply) noexcept {
    return reply.kind == ReplyKind::completion || reply.kind == ReplyKind::error;
}

// Reassembles messages from bytes as they arrive. A message ends at FF; one
// that grows past the packet limit is cut there and reported as malformed.
class ReplyStream {
public:
    using Message = camsim::Message;

    std::optional<Message> push(std::uint8_t byte) noexcept;

private:
    Message partial_;
};

} // namespace camsim

#endif
