// Sends and receives on stream and datagram sockets, the same on every
// platform: a call cut short by a signal is made again, a full buffer of a
// non-blocking socket is no failure.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "netio/socket.h"
#include "platform.h"
#include "sockaddr.h"

namespace netio {

namespace {

// Makes call() again while a signal cuts it short: its count, or below 0
// with code set.
template <class Call>
std::ptrdiff_t retried(Call call, int &code) {
    // A count of 0 also ends the loop, as success: only a negative result consults the error code.
    // It is read right after the failing call, before anything else can change it.
    for (;;) {
        const std::ptrdiff_t n = call();
        if (n >= 0) {
            return n;
        }
        code = platform::lastError();
        if (!platform::interrupted(code)) {
            return -1;
        }
    }
}

const char *sent(std::span<const std::uint8_t> bytes) noexcept { return reinterpret_cast<const char *>(bytes.data()); }
char *into(std::span<std::uint8_t> buffer) noexcept { return reinterpret_cast<char *>(buffer.data()); }
template <class Span>
platform::Length lengthOf(Span bytes) noexcept {
    // The platform decides the type its calls take for a length, so the span's size_t is converted
    // here once for send, sendto, recv and recvfrom alike.
    return static_cast<platform::Length>(bytes.size());
}

std::ptrdiff_t sendOnce(Socket &socket, std::span<const std::uint8_t> bytes, int &code) {
    return retried([&] { return ::send(platform::native(socket), sent(bytes), lengthOf(bytes), platform::sendFlags); },
                   code);
}

} // namespace

// Expects a blocking socket: a would-block code is not told apart here as it is in sendSome, and
// on any failure the first done bytes have already gone out. Empty input makes no call and
// succeeds.
bool sendAll(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int code = 0;
        // A send may take less than it was given. Of 10 bytes with 4 taken, done is 4 and the next
        // call gets the remaining 6.
        const std::ptrdiff_t n = sendOnce(socket, bytes.subspan(done), code);
        if (n < 0) {
            error = systemError("cannot send", code);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::ptrdiff_t sendSome(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error) {
    int code = 0;
    const std::ptrdiff_t n = sendOnce(socket, bytes, code);
    // A full send buffer becomes 0 with error left untouched, so the caller can keep the bytes and
    // try once the socket is writable. Other failures stay below 0 and set error.
    if (n < 0 && platform::wouldBlock(code)) {
        return 0;
    }
    if (n < 0) {
        error = systemError("cannot send", code);
    }
    return n;
}

std::ptrdiff_t receiveSome(Socket &socket, std::span<std::uint8_t> buffer, std::string &error) {
    int code = 0;
    // On a stream, 0 means the peer has closed its sending side. Unlike in sendSome, would-block
    // counts as a failure here, with error set.
    const std::ptrdiff_t n =
        retried([&] { return ::recv(platform::native(socket), into(buffer), lengthOf(buffer), 0); }, code);
    if (n < 0) {
        error = systemError("cannot receive", code);
    }
    return n;
}

bool sendTo(Socket &socket, const Address &to, std::span<const std::uint8_t> bytes, std::string &error) {
    const SocketAddress sa = toSockaddr(to);
    int code = 0;
    const std::ptrdiff_t n = retried(
        [&] { return ::sendto(platform::native(socket), sent(bytes), lengthOf(bytes), 0, sa.get(), sa.length); },
        code);
    if (n < 0) {
        error = systemError("cannot send to UDP " + formatAddress(to), code);
        return false;
    }
    return true;
}

bool sendDatagram(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error) {
    int code = 0;
    if (sendOnce(socket, bytes, code) < 0) {
        error = systemError("cannot send", code);
        return false;
    }
    return true;
}

std::ptrdiff_t receiveFrom(Socket &socket, std::span<std::uint8_t> buffer, Address &from,
                           std::string &error) {
    SocketAddress sa;
    int code = 0;
    const std::ptrdiff_t n = retried(
        [&] {
            // recvfrom overwrites the length with the size of the address it stored, so each retry
            // must offer the whole storage again.
            sa.length = sizeof sa.storage;
            return ::recvfrom(platform::native(socket), into(buffer), lengthOf(buffer), platform::receiveFromFlags,
                              sa.get(), &sa.length);
        },
        code);
    // Where an oversized datagram is an error code, it is turned into a count one above the
    // buffer: 17 for a buffer of 16. The caller can then test for n > buffer.size() on either
    // platform, and still learns the sender.
    if (n < 0 && platform::tooLong(code)) {
        from = fromSockaddr(sa);
        return static_cast<std::ptrdiff_t>(buffer.size()) + 1;
    }
    if (n < 0) {
        error = systemError("cannot receive", code);
        return -1;
    }
    from = fromSockaddr(sa);
    return n;
}

} // namespace netio
