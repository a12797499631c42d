// What is the same on every platform: addresses as text and by name,
// handle ownership, waiting for input alone.
#include "netio/socket.h"

#include <cstring>

#include "sockaddr.h"

namespace netio {

std::string formatAddress(const Address &a) {
    return std::to_string(a.ip >> 24) + "." + std::to_string((a.ip >> 16) & 0xFF) + "." +
           std::to_string((a.ip >> 8) & 0xFF) + "." + std::to_string(a.ip & 0xFF) + ":" +
           std::to_string(a.port);
}

bool resolve(const std::string &host, std::uint16_t port, Address &out, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return false;
    }
    sockaddr_in sa{};
    std::memcpy(&sa, found->ai_addr, sizeof sa);
    ::freeaddrinfo(found);
    out = fromSockaddr(sa);
    out.port = port;
    return true;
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

bool waitReadable(std::span<Socket *const> sockets, int timeoutMs, std::vector<bool> &ready,
                  std::string &error) {
    std::vector<Watch> watches;
    for (Socket *s : sockets) {
        watches.push_back({s, false});
    }
    std::vector<Readiness> readiness;
    const bool ok = waitReady(watches, timeoutMs, readiness, error);
    ready.assign(sockets.size(), false);
    for (std::size_t i = 0; i < readiness.size(); ++i) {
        ready[i] = readiness[i].readable;
    }
    return ok;
}

} // namespace netio
