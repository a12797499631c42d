/*
 * Gives the HTTP code a stream over one connected socket, with time limits on every wait. Reads
 * are served from the bytes already held in the connection's input, then from the socket itself.
 * Each read or write polls for readiness first and then makes a non-blocking call, so poll is
 * where a slow client is waited for.
 */
#include "connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace web {
namespace {

// An address of another family gives an empty ip and leaves port as it was.
void address(const sockaddr_storage &a, std::string &ip, int &port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

} // namespace

Connection::~Connection() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Removes just what was read, so bytes beyond it stay in input after the stream is gone.
Connection::Stream::~Stream() { c_.input.erase(0, taken_); }

bool Connection::Stream::waitFor(short events, Clock::time_point until) const {
    for (;;) {
        // Rounded up, so a remainder under a millisecond still polls for 1 ms instead of counting
        // as expired. The time left is worked out anew after an interruption or a capped poll.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{c_.fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool Connection::Stream::is_readable() const {
    // The idle limit restarts with each wait, but the connection's deadline does not, so a client
    // sending slowly cannot stretch a request past it.
    return taken_ < c_.input.size() || waitFor(POLLIN, std::min(Clock::now() + idle_, c_.deadline));
}

bool Connection::Stream::is_writable() const { return waitFor(POLLOUT, Clock::now() + idle_); }

ssize_t Connection::Stream::read(char *ptr, std::size_t size) {
    if (taken_ < c_.input.size()) {
        // Hands out buffered bytes without topping up from the socket: with 10 held, 4 taken and
        // room for 100, it returns 6.
        const std::size_t n = std::min(size, c_.input.size() - taken_);
        std::memcpy(ptr, c_.input.data() + taken_, n);
        taken_ += n;
        return static_cast<ssize_t>(n);
    }
    if (!is_readable()) {
        return -1;
    }
    ssize_t n = 0;
    do {
        n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t Connection::Stream::write(const char *ptr, std::size_t size) {
    if (!is_writable()) {
        return -1;
    }
    ssize_t n = 0;
    do {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. The count may
        // be less than size, and the caller must send the rest.
        n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

void Connection::Stream::get_remote_ip_and_port(std::string &ip, int &port) const {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getpeername(c_.fd, reinterpret_cast<sockaddr *>(&a), &n) == 0) {
        address(a, ip, port);
    }
}

void Connection::Stream::get_local_ip_and_port(std::string &ip, int &port) const {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr *>(&a), &n) == 0) {
        address(a, ip, port);
    }
}

} // namespace web
