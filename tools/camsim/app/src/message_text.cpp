/*
 * Puts a received message into words: the name comes from the record library, the meaning is
 * picked here from three cases.
 */
#include "camsim_app/message_text.h"

#include "camsim_app/report_card.h"
#include "record/message_name.h"

namespace camsim::app {

std::string messageName(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded) {
    return record::messageName(bytes, decoded);
}

std::string messageMeaning(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded) {
    // Tested before decoded is looked at, so a message to every camera gets this wording whatever
    // fault decoded carries.
    if (const auto broadcast = visca::decodeBroadcastCommand(bytes)) {
        return "to every camera: " + visca::describe(*broadcast) +
               " (not carried out: of messages to every camera only Address Set and IF_Clear are)";
    }
    if (decoded.fault == visca::FrameFault::unknownCommand) {
        return "not accepted: " + faultText(bytes, decoded.fault); // an unknown inquiry is named one
    }
    return visca::describe(decoded);
}

} // namespace camsim::app
