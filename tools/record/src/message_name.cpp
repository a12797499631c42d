/*
 * Takes the name from the row the message was decoded to, and tries the broadcast decoding only
 * without one.
 */
#include "record/message_name.h"

namespace record {

std::string messageName(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded) {
    if (decoded.row != nullptr) {
        return std::string(decoded.row->name);
    }
    const auto broadcast = visca::decodeBroadcastCommand(bytes);
    return broadcast ? std::string(broadcast->row->name) : std::string();
}

} // namespace record
