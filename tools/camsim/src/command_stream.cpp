/*
 * Cuts a byte stream into messages at each terminator, keeping the unfinished one in partial_
 * between calls.
 */
#include "camsim/command_stream.h"

#include "camsim/command_decoder.h"

namespace camsim {

std::optional<CommandStream::Cut> CommandStream::push(std::uint8_t byte) noexcept {
    if (byte == terminator) {
        // A message that fills the buffer loses its excess bytes, terminator included.
        if (partial_.length < partial_.bytes.size()) {
            partial_.bytes[partial_.length++] = byte;
        }
        Cut done = partial_;
        partial_ = {};
        return done;
    }
    if (partial_.length < partial_.bytes.size()) {
        partial_.bytes[partial_.length++] = byte;
    }
    return std::nullopt;
}

} // namespace camsim
