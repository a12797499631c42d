// The serial line on POSIX systems, through termios.
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "serialline/serial_line.h"
#include "syserror/syserror.h"

namespace serialline {

struct SerialLine::Port {
    int fd = -1;
    bool restore = false; // saved holds the settings to put back
    bool exclusive = false; // TIOCEXCL was set by us
    termios saved{};      // the settings found at open
};

namespace {

constexpr int writeTimeoutMs = 1000;
constexpr int drainTimeoutMs = 500;
constexpr std::int64_t longestPollMs = 60000;

bool speedFor(std::uint32_t baud, speed_t &speed) {
    struct Rate {
        std::uint32_t baud;
        speed_t speed;
    };
    static constexpr Rate rates[] = {
        {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
    };
    for (const Rate &rate : rates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

void applyFrame(termios &t, const LineSettings &s, speed_t speed) {
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s.dataBits - 5] | CLOCAL | CREAD;
    if (s.parity != Parity::none) {
        t.c_cflag |= PARENB | (s.parity == Parity::odd ? PARODD : 0);
    }
    if (s.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

// The settings that must have stuck for the line to work as announced.
bool settingsMatch(const termios &want, const termios &got) {
    const tcflag_t frameBits = CSIZE | PARENB | PARODD | CSTOPB;
    return cfgetospeed(&got) == cfgetospeed(&want) && cfgetispeed(&got) == cfgetispeed(&want) &&
           (got.c_cflag & frameBits) == (want.c_cflag & frameBits) &&
           (got.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// Lets the last frames leave before the settings change under them, for a
// bounded time: tcdrain() could wait forever on a line that is not read.
void drainOutput(int fd) noexcept {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainTimeoutMs);
    int queued = 0;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           std::chrono::steady_clock::now() < giveUp) {
        usleep(2000);
    }
}

} // namespace

void SerialLine::PortCloser::operator()(Port *port) const noexcept {
    closePort(*port);
    delete port;
}

void SerialLine::closePort(Port &port) noexcept {
    if (port.fd < 0) {
        return;
    }
    if (port.restore) {
        drainOutput(port.fd);
        tcsetattr(port.fd, TCSANOW, &port.saved);
    }
    if (port.exclusive) {
        ioctl(port.fd, TIOCNXCL);
    }
    ::close(port.fd); // also drops the flock
    port = {};
}


std::unique_ptr<SerialLine> SerialLine::open(const std::string &device, const LineSettings &settings,
                                             std::string &error) {
    speed_t speed{};
    if (!speedFor(settings.baud, speed)) {
        error = "cannot set " + device + " to " + std::to_string(settings.baud) +
                " baud: rate not supported";
        return nullptr;
    }
    PortHandle port(new Port);
    port->fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) {
        error = errno == EBUSY ? device + " is busy" : "cannot open " + device + ": " + syserror::systemErrorText(errno);
        return nullptr;
    }
    if (!isatty(port->fd) || tcgetattr(port->fd, &port->saved) != 0) {
        error = "cannot use " + device + ": not a serial line (" + syserror::systemErrorText(errno) + ")";
        closePort(*port);
        return nullptr;
    }
    // Two locks: flock keeps out other programs that lock, TIOCEXCL every
    // later open() but root's. Another holder of either means busy.
    if (flock(port->fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        error = code == EWOULDBLOCK ? device + " is busy"
                                    : "cannot lock " + device + ": " + syserror::systemErrorText(code);
        closePort(*port);
        return nullptr;
    }
    if (ioctl(port->fd, TIOCEXCL) != 0) {
        error = "cannot take " + device + " exclusively: " + syserror::systemErrorText(errno);
        closePort(*port);
        return nullptr;
    }
    port->exclusive = true;
    port->restore = true;
    termios wanted = port->saved;
    errno = 0;
    applyFrame(wanted, settings, speed);
    termios applied{};
    if (tcsetattr(port->fd, TCSANOW, &wanted) != 0 || tcgetattr(port->fd, &applied) != 0 ||
        !settingsMatch(wanted, applied)) {
        const int code = errno;
        error = "cannot apply " + describeLineSettings(settings) + " to " + device +
                (code != 0 ? ": " + syserror::systemErrorText(code) : "");
        closePort(*port);
        return nullptr;
    }
    tcflush(port->fd, TCIOFLUSH);
    return std::unique_ptr<SerialLine>(new SerialLine(device, settings, std::move(port)));
}

void SerialLine::restorePort(Port &port) noexcept {
    if (port.fd >= 0 && port.restore) {
        tcsetattr(port.fd, TCSANOW, &port.saved); // async-signal-safe
    }
}

bool SerialLine::writePort(Port &port, const std::string &device,
                           std::span<const std::uint8_t> message, std::string &error) {
    if (port.fd < 0) {
        error = "cannot write to " + device + ": closed";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    std::size_t done = 0;
    while (done < message.size()) {
        const ssize_t n = ::write(port.fd, message.data() + done, message.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = "cannot write to " + device + ": " + syserror::systemErrorText(errno);
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{port.fd, POLLOUT, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
            error = "cannot write to " + device + ": timed out";
            return false;
        }
    }
    return true;
}

std::intptr_t SerialLine::waitHandle() const noexcept { return port_ ? port_->fd : -1; }

bool SerialLine::receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error,
                         std::size_t most) {
    if (port_->fd < 0) {
        error = "cannot read from " + device_ + ": closed";
        return false;
    }
    pollfd p{port_->fd, POLLIN, 0};
    const std::int64_t wait = timeoutMs < 0 ? 0 : (timeoutMs > longestPollMs ? longestPollMs : timeoutMs);
    const int ready = poll(&p, 1, static_cast<int>(wait));
    if (ready < 0) {
        if (errno == EINTR) {
            return true; // a signal: the caller looks at its flags and comes back
        }
        error = "cannot read from " + device_ + ": " + syserror::systemErrorText(errno);
        return false;
    }
    if (ready == 0) {
        return true;
    }
    std::uint8_t buffer[256];
    for (std::size_t taken = 0;;) {
        if (taken >= most) {
            return true; // the rest waits for the next receive
        }
        const ssize_t n = ::read(port_->fd, buffer, sizeof buffer);
        if (n > 0) {
            received.insert(received.end(), buffer, buffer + n);
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        if (n < 0 || (p.revents & (POLLHUP | POLLERR)) != 0) {
            error = "cannot read from " + device_ + ": " + (n < 0 ? syserror::systemErrorText(errno) : "line hung up");
            return false;
        }
        return true;
    }
}

} // namespace serialline
