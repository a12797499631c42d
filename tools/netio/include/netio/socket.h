// TCP and UDP sockets over IPv4 and IPv6, the same on POSIX and Windows
// (Winsock): camsim listens with them and ptzhost's network links connect
// with them. Every call reports failure as false (or a negative count) with
// an error text naming what failed; nothing throws. Sockets close themselves.
#ifndef NETIO_SOCKET_H
#define NETIO_SOCKET_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace netio {

enum class Family : std::uint8_t { ipv4, ipv6 };

// An IPv4 or IPv6 address and a port. The address bytes are in network
// order; IPv4 uses the first four.
struct Address {
    Family family = Family::ipv4;
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scope = 0; // IPv6: the interface of a link-local address
    std::uint16_t port = 0;
    friend bool operator==(const Address &, const Address &) = default;

    // ip in host byte order: 0x7F000001 is 127.0.0.1.
    static Address ipv4(std::uint32_t ip, std::uint16_t port) noexcept;
    // 127.0.0.1 or ::1.
    static Address loopback(Family family, std::uint16_t port) noexcept;
    // 0.0.0.0 or ::, every interface.
    static Address any(Family family, std::uint16_t port) noexcept;
    bool isLoopback() const noexcept;
    // The same machine, whatever the port.
    bool sameHost(const Address &other) const noexcept;
};

// "127.0.0.1:5678", "[::1]:5678".
std::string formatAddress(const Address &address);
// "127.0.0.1", "::1", "fe80::1%2".
std::string formatHost(const Address &address);
// A host name or address as text and a port: "camera.local:5678",
// "[::1]:5678" (an IPv6 address goes in brackets).
std::string joinHostPort(const std::string &host, std::uint16_t port);
// An IPv4 or IPv6 address, or a host name, resolved with getaddrinfo to
// every address it has: the IPv4 ones first, so that a name with both
// reaches what it reached when only IPv4 was asked for. Never empty when
// true.
bool resolveAll(const std::string &host, std::uint16_t port, std::vector<Address> &out, std::string &error);
// The first of them: where a listener binds, where datagrams go.
bool resolve(const std::string &host, std::uint16_t port, Address &out, std::string &error);

// Once per process before any socket (WSAStartup on Windows); harmless to repeat.
bool startup(std::string &error);

class Socket {
public:
    Socket() = default;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket(Socket &&other) noexcept : handle_(other.release()) {}
    Socket &operator=(Socket &&other) noexcept;
    ~Socket() { close(); }

    bool valid() const noexcept;
    void close() noexcept;
    // The address the socket is bound to: the port the system chose for 0.
    Address localAddress() const noexcept;

    // The platform's socket handle (an fd, or a SOCKET), for the calls below.
    std::intptr_t handle() const noexcept { return handle_; }
    static Socket adopt(std::intptr_t handle) noexcept;

private:
    std::intptr_t release() noexcept;
    std::intptr_t handle_ = invalidHandle;
    static constexpr std::intptr_t invalidHandle = -1;
};

// Each socket is of its address's family; an IPv6 one carries IPv6 alone
// (IPV6_V6ONLY), as Windows does by default, so that "::" never takes the
// IPv4 port of the same number too.
Socket listenTcp(const Address &address, std::string &error);
// Accepted and connected TCP sockets send without delay (TCP_NODELAY):
// VISCA messages are a few bytes each, and a second one written before the
// first is acknowledged must not wait for the peer's delayed ACK.
Socket acceptTcp(Socket &listener, Address &peer, std::string &error);
// Connects within timeoutMs, counted from the call whatever interrupts the
// wait; gives up within 50 ms once stopRequested() is true ("stopped").
Socket connectTcp(const Address &address, int timeoutMs, std::string &error,
                  bool (*stopRequested)() noexcept = nullptr);
Socket bindUdp(const Address &address, std::string &error);

// A connect that does not wait, for a loop that waits on many sockets:
// startConnectTcp begins it and gives the socket at once, or an invalid one
// with error when it fails at once. Wait on it with Watch::writable and call
// finishConnect each time it is found ready, readable or writable: it reads
// the connect's outcome back (SO_ERROR). Once connected the socket blocks
// again and sends at once, as one from connectTcp does; one that failed is
// closed. A connect that is never finished is abandoned by closing it.
enum class Connecting : std::uint8_t { underWay, connected, failed };
Socket startConnectTcp(const Address &address, std::string &error);
Connecting finishConnect(Socket &socket, const Address &address, std::string &error);

// Ties a bound UDP socket to one peer: it then hears that peer alone, and a
// datagram the peer's host refuses (an ICMP port unreachable) fails the next
// receive or send on the socket, "connection refused", instead of going
// unnoticed. sendDatagram sends to that peer.
bool connectUdp(Socket &socket, const Address &peer, std::string &error);
bool sendDatagram(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error);

// Sends and receives never block on the socket from here on.
bool setNonBlocking(Socket &socket) noexcept;
// Closing the socket resets the connection (RST) instead of ending it.
bool resetOnClose(Socket &socket) noexcept;
// The system's send buffer for the socket, in bytes (Linux doubles it).
bool setSendBuffer(Socket &socket, int bytes) noexcept;

// Sends every byte on a stream socket.
bool sendAll(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error);
// Sends what a non-blocking stream socket takes now: the byte count (0 when
// its buffer is full), or -1 on failure.
std::ptrdiff_t sendSome(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error);
// Takes what has arrived on a stream socket (call after waitReadable):
// the byte count, 0 when the peer has closed, -1 on failure.
std::ptrdiff_t receiveSome(Socket &socket, std::span<std::uint8_t> buffer, std::string &error);
bool sendTo(Socket &socket, const Address &to, std::span<const std::uint8_t> bytes, std::string &error);
// One datagram (call after waitReadable): its size, more than the buffer
// when it did not fit (the rest is lost), or -1 on failure.
std::ptrdiff_t receiveFrom(Socket &socket, std::span<std::uint8_t> buffer, Address &from,
                           std::string &error);

// Waits at most timeoutMs for any of the sockets to become readable and
// marks them in ready. A signal ends the wait early with nothing ready.
bool waitReadable(std::span<Socket *const> sockets, int timeoutMs, std::vector<bool> &ready,
                  std::string &error);

// A socket to wait for: always for input (or a hang-up), and for room to
// send when writable is asked.
struct Watch {
    Socket *socket = nullptr;
    bool writable = false;
};
struct Readiness {
    bool readable = false; // input, a hang-up or an error: a receive will say
    bool writable = false; // asked for, and a send would take bytes now
};
// As waitReadable, for input and room to send at once.
bool waitReady(std::span<const Watch> watches, int timeoutMs, std::vector<Readiness> &ready,
               std::string &error);

} // namespace netio

#endif
