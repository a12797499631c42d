/*
 * Opens terminal lines and loopback sockets for the tests and moves raw bytes over them. The
 * opening functions return plain descriptors, which the caller has to close, for instance by
 * giving them to Fd. Each read waits in poll first, so a silent peer ends the wait instead of
 * hanging the test. The loops turn their timeout into one deadline and give each poll only what is
 * left of it. Failures come back as a negative descriptor, false, an empty optional or a shorter
 * result, so callers check what they get.
 */
#include "wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace camsimtest {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(unsigned port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port and address both have to be in network byte order.
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    return sa;
}

} // namespace

std::string hex(const Bytes &bytes) {
    std::string text;
    // Two digits and the closing zero fit in the four bytes. The bytes 81 and 0A become "81 0A",
    // with no space at either end.
    char pair[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        if (!text.empty()) {
            text += ' ';
        }
        text += pair;
    }
    return text;
}

Fd::~Fd() {
    // A negative value means nothing is held, as after a failed open, so there is nothing to
    // close.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int openLine(const std::string &path) {
    // O_NOCTTY keeps the line from becoming the controlling terminal of the test process, and
    // O_CLOEXEC keeps it out of programs the test starts.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return fd;
    }
    // cfmakeraw changes only some of the settings, so the present ones are read first. Without raw
    // mode the terminal would echo, translate and hold back bytes until a line end.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

int connectTcp(unsigned port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The buffer size has to be set before connect, because the TCP window scaling is agreed
    // during the handshake.
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const sockaddr_in sa = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int udpSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free port; localPort reads back which one it took.
    const sockaddr_in sa = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    return fd;
}

unsigned localPort(int fd) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length);
    return ntohs(sa.sin_port);
}

bool writeAll(int fd, const Bytes &bytes) {
    // One write must take everything: a short count is reported as failure and the rest is not
    // sent.
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

Bytes readBytes(int fd, std::size_t count, int timeoutMs) {
    // The deadline covers the whole call, not each read: with 1000 ms, a first byte after 700 ms
    // leaves 300 ms for the others.
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Bytes got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, msLeft(until)) <= 0) {
            break;
        }
        std::uint8_t buffer[256];
        // Never takes more than is still wanted, so later bytes stay queued for the next call.
        // readMessages relies on this.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

std::vector<std::string> readMessages(int fd, std::size_t count, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> messages;
    Bytes partial;
    while (messages.size() < count) {
        // Single bytes keep the reading from running past the FF of the last wanted message. An
        // unfinished message is dropped when the time is up.
        const Bytes one = readBytes(fd, 1, msLeft(until));
        if (one.empty()) {
            break;
        }
        partial.push_back(one[0]);
        if (one[0] == 0xFF) {
            messages.push_back(hex(partial));
            partial.clear();
        }
    }
    return messages;
}

bool closedByPeer(int fd, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // poll also reports a hang-up or an error, though only POLLIN is asked for. The read then
        // gives 0 for an orderly close or -1 for a reset, and both count as closed.
        if (::poll(&p, 1, msLeft(until)) <= 0) {
            return false;
        }
        std::uint8_t buffer[4096];
        if (::read(fd, buffer, sizeof buffer) <= 0) {
            return true;
        }
    }
}

Bytes datagram(std::uint16_t type, std::uint32_t sequence, const Bytes &payload) {
    // Sized at once: GCC 12 at -O3 misreads an insert after a short list.
    Bytes d(8 + payload.size());
    // Type, length and sequence go high byte first: type 0x0110, sequence 1 and a five-byte
    // payload give 01 10 00 05 00 00 00 01.
    const std::uint8_t header[8] = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type),
                                    static_cast<std::uint8_t>(payload.size() >> 8),
                                    static_cast<std::uint8_t>(payload.size()),
                                    static_cast<std::uint8_t>(sequence >> 24),
                                    static_cast<std::uint8_t>(sequence >> 16),
                                    static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
    std::copy(std::begin(header), std::end(header), d.begin());
    std::copy(payload.begin(), payload.end(), d.begin() + 8);
    return d;
}

bool sendDatagram(int fd, unsigned port, const Bytes &bytes) {
    const sockaddr_in sa = loopback(port);
    return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) ==
           static_cast<ssize_t>(bytes.size());
}

std::optional<Bytes> receiveDatagram(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return std::nullopt;
    }
    std::uint8_t buffer[2048];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
        return std::nullopt;
    }
    // An empty datagram gives an empty vector, which the caller can tell from nullopt for a
    // timeout or an error.
    return Bytes(buffer, buffer + n);
}

} // namespace camsimtest
