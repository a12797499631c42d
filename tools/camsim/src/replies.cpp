/*
 * Builds the reply messages a camera sends: acknowledgement, completion, error and inquiry answer.
 */
#include "camsim/replies.h"

#include "camsim/command_decoder.h"

namespace camsim {
namespace {

Message shortReply(std::uint8_t address, std::uint8_t kind, std::uint8_t socket) noexcept {
    // Kind and socket share one byte: 0x40 with socket 1 gives 0x41.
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

Message inquiryAnswer(std::uint8_t address, std::span<const std::uint8_t> data) noexcept {
    Message m = Message::of({replyHeader(address), 0x50});
    // Keeps the last place in the buffer free, so data that is too long is cut but the terminator
    // pushed below still fits.
    for (std::size_t i = 0; i < data.size() && m.length + 1u < m.bytes.size(); ++i) {
        m.push(data[i]);
    }
    m.push(terminator);
    return m;
}

} // namespace camsim
