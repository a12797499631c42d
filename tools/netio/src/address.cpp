/*
 * Writes an address as four decimal numbers, highest byte first, then a colon and the port.
 */
#include "netio/socket.h"

namespace netio {

std::string formatAddress(const Address &a) {
    return std::to_string(a.ip >> 24) + "." + std::to_string((a.ip >> 16) & 0xFF) + "." +
           std::to_string((a.ip >> 8) & 0xFF) + "." + std::to_string(a.ip & 0xFF) + ":" +
           std::to_string(a.port);
}

} // namespace netio
