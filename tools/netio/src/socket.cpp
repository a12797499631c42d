// What is the same on every platform: addresses as text and by name,
// handle ownership, opening, binding, listening, accepting and the course of
// a connect, waiting for input alone.
#include "netio/socket.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "deadline.h"
#include "platform.h"
#include "sockaddr.h"

namespace netio {

namespace {

constexpr std::array<std::uint8_t, 16> ipv6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The value goes as a const char pointer because Winsock declares it so; POSIX takes any pointer.
bool setOption(Socket &s, int level, int name, int value) noexcept {
    return ::setsockopt(platform::native(s), level, name, reinterpret_cast<const char *>(&value), sizeof value) == 0;
}

// The result is ignored: without the option the socket still works, only with delays.
void sendAtOnce(Socket &s) noexcept { setOption(s, IPPROTO_TCP, TCP_NODELAY, 1); }

Socket openSocket(const Address &a, int type, std::string &error) {
    const std::intptr_t handle = platform::openSocket(a, type);
    if (!platform::isSocket(handle)) {
        // Read before the message is built, as later calls may change the system's last error.
        const int code = platform::lastError();
        error = systemError("cannot create a socket", code);
        return {};
    }
    Socket s = Socket::adopt(handle);
    if (a.family == Family::ipv6) {
        // The default on Windows; said, so that no setting changes it.
        setOption(s, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    }
    return s;
}

// On failure the socket is closed here, so listenTcp and bindUdp can return it as their invalid
// result.
bool bindTo(Socket &s, const Address &a, int type, std::string &error) {
    platform::beforeBind(s, type);
    const SocketAddress sa = toSockaddr(a);
    if (::bind(platform::native(s), sa.get(), sa.length) != 0) {
        const int code = platform::lastError();
        error = systemError(std::string("cannot bind ") + (type == SOCK_STREAM ? "TCP " : "UDP ") + formatAddress(a),
                            code);
        s.close();
        return false;
    }
    return true;
}

// Starts a connect on a non-blocking socket: 1 connected at once, 0 under
// way, -1 failed with code set.
int startConnect(Socket &socket, const Address &address, int &code) {
    const SocketAddress sa = toSockaddr(address);
    if (::connect(platform::native(socket), sa.get(), sa.length) == 0) {
        return 1;
    }
    // Set for a connect under way too, so code means a failure only when the result is -1.
    code = platform::lastError();
    return platform::connectStarted(code) ? 0 : -1;
}

} // namespace

// Each cast keeps the low eight bits of its shift: 0x7F000001 gives 127, 0, 0, 1, which is network
// order whatever the machine's own.
Address Address::ipv4(std::uint32_t ip, std::uint16_t port) noexcept {
    Address a;
    a.bytes = {static_cast<std::uint8_t>(ip >> 24), static_cast<std::uint8_t>(ip >> 16),
               static_cast<std::uint8_t>(ip >> 8), static_cast<std::uint8_t>(ip)};
    a.port = port;
    return a;
}

Address Address::loopback(Family family, std::uint16_t port) noexcept {
    if (family == Family::ipv4) {
        return ipv4(0x7F000001u, port);
    }
    Address a;
    a.family = Family::ipv6;
    a.bytes = ipv6Loopback;
    a.port = port;
    return a;
}

// The bytes stay zero, which is the wildcard address in both families.
Address Address::any(Family family, std::uint16_t port) noexcept {
    Address a;
    a.family = family;
    a.port = port;
    return a;
}

bool Address::isLoopback() const noexcept {
    return family == Family::ipv4 ? bytes[0] == 127 : bytes == ipv6Loopback;
}

// The scope counts because the same link-local address, such as fe80::1, may belong to different
// machines on two interfaces.
bool Address::sameHost(const Address &other) const noexcept {
    return family == other.family && bytes == other.bytes && scope == other.scope;
}

std::string formatHost(const Address &a) {
    // INET6_ADDRSTRLEN is enough for the longest text of either family, with its terminator.
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(familyOf(a), a.bytes.data(), text, sizeof text);
    std::string host = text;
    if (a.family == Family::ipv6 && a.scope != 0) {
        host += '%';
        host += std::to_string(a.scope);
    }
    return host;
}

std::string joinHostPort(const std::string &host, std::uint16_t port) {
    // A colon in the host can only mean IPv6, since names and IPv4 addresses have none. Thus "::1"
    // and 5678 give "[::1]:5678".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string formatAddress(const Address &a) { return joinHostPort(formatHost(a), a.port); }

// Asks getaddrinfo for both families, keeps each address once and moves the IPv4 ones to the
// front. When the lookup itself fails out is left as it was; when it yields nothing usable out is
// empty.
bool resolveAll(const std::string &host, std::uint16_t port, std::vector<Address> &out, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM; // one answer per address, not one per socket type
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot resolve " + host + ": " + (rc != 0 ? ::gai_strerror(rc) : "no address");
        return false;
    }
    out.clear();
    for (const addrinfo *i = found; i != nullptr; i = i->ai_next) {
        // Skips other families, and the size check keeps the copy below within the storage.
        if ((i->ai_family != AF_INET && i->ai_family != AF_INET6) ||
            static_cast<std::size_t>(i->ai_addrlen) > sizeof(sockaddr_storage)) {
            continue;
        }
        SocketAddress s;
        std::memcpy(&s.storage, i->ai_addr, static_cast<std::size_t>(i->ai_addrlen));
        Address a = fromSockaddr(s);
        // The lookup was given no service, so its answers carry no port of their own.
        a.port = port;
        // Whole addresses are compared, scope included, so one link-local address on two
        // interfaces stays as two entries.
        if (std::find(out.begin(), out.end(), a) == out.end()) {
            out.push_back(a);
        }
    }
    ::freeaddrinfo(found);
    // Stable, so that within each family the order of preference from getaddrinfo is kept.
    std::stable_partition(out.begin(), out.end(), [](const Address &a) { return a.family == Family::ipv4; });
    if (out.empty()) {
        error = "cannot resolve " + host + ": no IPv4 or IPv6 address";
        return false;
    }
    return true;
}

bool resolve(const std::string &host, std::uint16_t port, Address &out, std::string &error) {
    std::vector<Address> all;
    if (!resolveAll(host, port, all, error)) {
        return false;
    }
    // There is a first one, as resolveAll returns false for an empty list.
    out = all.front();
    return true;
}

Socket &Socket::operator=(Socket &&other) noexcept {
    // Moving a socket onto itself would otherwise close the handle it is to keep.
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

bool Socket::valid() const noexcept { return handle_ != invalidHandle; }

void Socket::close() noexcept {
    if (valid()) {
        platform::closeSocket(handle_);
        // Forgetting the handle makes a second close, or the destructor after one, do nothing.
        // Otherwise it could close a new socket that was given the same number.
        handle_ = invalidHandle;
    }
}

// Takes ownership of the handle. Whatever the platform uses for no socket becomes invalidHandle
// here, the one value valid() tests for.
Socket Socket::adopt(std::intptr_t handle) noexcept {
    Socket s;
    s.handle_ = platform::isSocket(handle) ? handle : invalidHandle;
    return s;
}

Address Socket::localAddress() const noexcept {
    SocketAddress sa;
    if (::getsockname(platform::native(*this), sa.get(), &sa.length) != 0) {
        return {};
    }
    return fromSockaddr(sa);
}

// Gives the handle up without closing it, so that after a move exactly one Socket owns it.
std::intptr_t Socket::release() noexcept {
    const std::intptr_t h = handle_;
    handle_ = invalidHandle;
    return h;
}

Socket listenTcp(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_STREAM, error);
    if (!s.valid() || !bindTo(s, address, SOCK_STREAM, error)) {
        // Invalid either way: never opened, or closed by bindTo, with error already set.
        return s;
    }
    // At most about four connections wait to be accepted; the system may adjust the number.
    if (::listen(platform::native(s), 4) != 0) {
        const int code = platform::lastError();
        error = systemError("cannot listen on TCP " + formatAddress(address), code);
        s.close();
    }
    return s;
}

Socket acceptTcp(Socket &listener, Address &peer, std::string &error) {
    SocketAddress sa;
    const std::intptr_t handle = platform::accept(listener, sa);
    if (!platform::isSocket(handle)) {
        const int code = platform::lastError();
        error = systemError("cannot accept a connection", code);
        return {};
    }
    // Written only on success, so after a failure the caller's peer is unchanged.
    peer = fromSockaddr(sa);
    Socket s = Socket::adopt(handle);
    sendAtOnce(s);
    return s;
}

// Connects without blocking, so that the wait can be cut into slices that watch the deadline and
// the stop request. Every failure closes the socket and returns it invalid with error set; only a
// connected one is made blocking again.
Socket connectTcp(const Address &address, int timeoutMs, std::string &error, bool (*stopRequested)() noexcept) {
    Socket s = openSocket(address, SOCK_STREAM, error);
    if (!s.valid()) {
        return s;
    }
    // Must come before the connect, which would otherwise block for as long as the system likes,
    // past timeoutMs and any stop request.
    platform::setBlocking(s, false);
    const std::string what = "cannot connect to TCP " + formatAddress(address);
    int code = 0;
    int rc = startConnect(s, address, code);
    // Only a connect under way is waited for; one that succeeded or failed at once skips to the
    // checks below.
    if (rc == 0) {
        const std::optional<int> waited =
            waitInSlices(timeoutMs, stopRequested, [&](int ms) { return platform::waitConnect(s, ms, code); });
        // An empty result means stopped and 0 means out of time, so this test comes before the
        // value is read.
        if (!waited) {
            error = what + ": stopped";
            s.close();
            return s;
        }
        if (*waited == 0) {
            error = what + ": no answer within " + std::to_string(timeoutMs) + " ms";
            s.close();
            return s;
        }
        // Now 1 or -1, as from startConnect, so the check below serves both paths; the lambda has
        // set code by reference.
        rc = *waited;
    }
    if (rc < 0) {
        error = what + ": " + syserror::systemErrorText(code);
        s.close();
        return s;
    }
    platform::setBlocking(s, true);
    sendAtOnce(s);
    return s;
}

// A valid socket may be connected already or still under way, and the return value does not tell
// which; finishConnect does.
Socket startConnectTcp(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_STREAM, error);
    if (!s.valid()) {
        return s;
    }
    platform::setBlocking(s, false);
    int code = 0;
    const int rc = startConnect(s, address, code);
    if (rc < 0) {
        error = "cannot connect to TCP " + formatAddress(address) + ": " + syserror::systemErrorText(code);
        s.close();
        return s;
    }
    // Connected at once, so it gets the same settings that finishConnect gives a later one.
    if (rc > 0) {
        platform::setBlocking(s, true);
        sendAtOnce(s);
    }
    return s;
}

Connecting finishConnect(Socket &socket, const Address &address, std::string &error) {
    int code = 0;
    // With 0 ms it only looks, so a loop serving many sockets is not held up.
    const int rc = platform::waitConnect(socket, 0, code);
    if (rc == 0) {
        return Connecting::underWay;
    }
    if (rc < 0) {
        error = "cannot connect to TCP " + formatAddress(address) + ": " + syserror::systemErrorText(code);
        // The handle is gone after this, so a caller that waits on it must drop it from its list.
        socket.close();
        return Connecting::failed;
    }
    platform::setBlocking(socket, true);
    sendAtOnce(socket);
    return Connecting::connected;
}

bool connectUdp(Socket &socket, const Address &peer, std::string &error) {
    int code = 0;
    // Connecting a UDP socket only records the peer and sends nothing, so it succeeds at once; a 0
    // for under way is not expected and counts as failure. The socket is left open for its owner
    // to close.
    if (startConnect(socket, peer, code) <= 0) {
        error = systemError("cannot connect to UDP " + formatAddress(peer), code);
        return false;
    }
    platform::afterConnectUdp(socket);
    return true;
}

Socket bindUdp(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_DGRAM, error);
    // When the bind fails, bindTo has closed the socket, so what is returned is invalid.
    if (s.valid() && bindTo(s, address, SOCK_DGRAM, error)) {
        platform::afterBindUdp(s);
    }
    return s;
}

bool setNonBlocking(Socket &socket) noexcept { return platform::setBlocking(socket, false); }

bool resetOnClose(Socket &socket) noexcept {
    linger l{};
    l.l_onoff = 1;
    // Lingering switched on with a time of zero is what makes close drop unsent data and send RST.
    l.l_linger = 0;
    return ::setsockopt(platform::native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l),
                        sizeof l) == 0;
}

bool setSendBuffer(Socket &socket, int bytes) noexcept { return setOption(socket, SOL_SOCKET, SO_SNDBUF, bytes); }

// Asks waitReady for input alone and copies the readable flags back, entry i belonging to
// sockets[i].
bool waitReadable(std::span<Socket *const> sockets, int timeoutMs, std::vector<bool> &ready,
                  std::string &error) {
    std::vector<Watch> watches;
    for (Socket *s : sockets) {
        watches.push_back({s, false});
    }
    std::vector<Readiness> readiness;
    const bool ok = waitReady(watches, timeoutMs, readiness, error);
    // Sized and cleared even when the wait failed, so the caller can index it by socket and finds
    // false where no readiness was reported.
    ready.assign(sockets.size(), false);
    for (std::size_t i = 0; i < readiness.size(); ++i) {
        ready[i] = readiness[i].readable;
    }
    return ok;
}

} // namespace netio
