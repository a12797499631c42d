// Cuts the bytes a controller sends on a serial line or a TCP stream into
// messages, each ending at its terminator FF. A message that runs past the
// 16-byte limit is kept to 17 bytes and still ends at its FF, so that the
// camera sees it was too long and answers with a message length error.
#ifndef CAMSIM_COMMAND_STREAM_H
#define CAMSIM_COMMAND_STREAM_H

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "camsim/message.h"

namespace camsim {

class CommandStream {
public:
    struct Cut {
        std::array<std::uint8_t, messageLimit + 1> bytes{};
        std::uint8_t length = 0;
        std::span<const std::uint8_t> view() const noexcept { return {bytes.data(), length}; }
    };

    // The message that this byte ends, if it is a terminator.
    std::optional<Cut> push(std::uint8_t byte) noexcept;
    // Bytes of a message not yet ended.
    std::size_t pending() const noexcept { return partial_.length; }

private:
    Cut partial_;
};

} // namespace camsim

#endif
