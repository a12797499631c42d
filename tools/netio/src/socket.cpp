// What is the same on every platform: addresses as text, handle ownership.
#include "netio/socket.h"

namespace netio {

std::string formatAddress(const Address &a) {
    return std::to_string(a.ip >> 24) + "." + std::to_string((a.ip >> 16) & 0xFF) + "." +
           std::to_string((a.ip >> 8) & 0xFF) + "." + std::to_string(a.ip & 0xFF) + ":" +
           std::to_string(a.port);
}

Socket &Socket::operator=(Socket &&other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

std::intptr_t Socket::release() noexcept {
    const std::intptr_t h = handle_;
    handle_ = invalidHandle;
    return h;
}

} // namespace netio
