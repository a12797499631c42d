// The serial line on POSIX systems, through termios.
#include "serial_line.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ptzhost {
namespace {

// One limit for a whole write() call, however many pieces the line takes the bytes in.
constexpr int writeTimeoutMs = 1000;

// Only the listed rates are accepted, by exact match, since a speed_t is the system's own code and
// need not equal the number of baud. An unlisted rate such as 14400 returns false and leaves speed
// untouched.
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

// Reads errno, so it must be called before another library call can change it.
std::string systemError() {
    return std::strerror(errno);
}

// Edits the settings found on the device rather than building new ones, so flags it doesn't touch
// keep their values. dataBits must be 5 to 8, because it indexes a table without a check: 8 picks
// sizes[3], which is CS8.
void applyFrame(termios &t, const LineSettings &s, speed_t speed) {
    cfmakeraw(&t);
    // The lines below only set bits, so an old size, parity, stop bit or hardware flow control
    // setting has to be cleared first.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[s.dataBits - 5] | CLOCAL | CREAD;
    if (s.parity != Parity::none) {
        t.c_cflag |= PARENB | (s.parity == Parity::odd ? PARODD : 0);
    }
    if (s.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    }
    // With software flow control on, the bytes 0x11 and 0x13 would be taken as start and stop
    // signals instead of data.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero a read returns at once with what is there; the waiting is done by poll()
    // in read().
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

} // namespace

SerialLine::~SerialLine() {
    close();
}

bool SerialLine::isOpen() const noexcept {
    return fd_ >= 0;
}

void SerialLine::close() noexcept {
    if (fd_ < 0) {
        return;
    }
    if (restore_) {
        // Has to come before the descriptor is closed, and only runs when open() got as far as
        // filling saved_.
        tcsetattr(fd_, TCSANOW, &saved_);
    }
    ::close(fd_);
    // Makes a second call do nothing, as when the destructor runs after a failed open().
    fd_ = -1;
    restore_ = false;
}

bool SerialLine::open(const std::string &device, const LineSettings &settings, std::string &error) {
    device_ = device;
    speed_t speed{};
    // Checked before the device is opened, so an unsupported rate leaves the device untouched.
    if (!speedFor(settings.baud, speed)) {
        error = "cannot set " + device + " to " + std::to_string(settings.baud) +
                " baud: rate not supported";
        return false;
    }
    // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK keeps
    // open() from waiting for a carrier, and lets write() keep its own deadline.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = "cannot open " + device + ": " + systemError();
        return false;
    }
    if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) {
        // The message is built before close(), which may change errno.
        error = "cannot use " + device + ": not a serial line (" + systemError() + ")";
        close();
        return false;
    }
    restore_ = true;
    termios wanted = saved_;
    // Lets the message below tell a failed call from settings that merely didn't stick: in the
    // second case errno is still 0 and no system text is added.
    errno = 0;
    applyFrame(wanted, settings, speed);
    // tcsetattr() reports success when even one of the changes was made, so the settings are read
    // back and compared.
    termios applied{};
    if (tcsetattr(fd_, TCSANOW, &wanted) != 0 || tcgetattr(fd_, &applied) != 0 ||
        !settingsMatch(wanted, applied)) {
        error = "cannot apply " + describeLineSettings(settings) + " to " + device +
                (errno != 0 ? ": " + systemError() : "");
        close();
        return false;
    }
    // Drops bytes received or queued before the new settings applied.
    tcflush(fd_, TCIOFLUSH);
    return true;
}

bool SerialLine::write(std::span<const std::uint8_t> bytes, std::string &error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A full output queue, an interrupted call and a count of 0 are no errors; they go on to
        // wait for room.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = "cannot write to " + device_ + ": " + systemError();
            return false;
        }
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as timed out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLOUT, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
            error = "cannot write to " + device_ + ": timed out";
            return false;
        }
    }
    return true;
}

std::ptrdiff_t SerialLine::read(std::span<std::uint8_t> buffer, std::int64_t timeoutMs,
                                std::string &error) {
    pollfd p{fd_, POLLIN, 0};
    // Cut to a minute, which fits poll()'s int; a longer wait can thus return 0 early.
    const int ready = poll(&p, 1, static_cast<int>(timeoutMs > 60000 ? 60000 : timeoutMs));
    if (ready < 0) {
        if (errno == EINTR) {
            return 0;
        }
        error = "cannot read from " + device_ + ": " + systemError();
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;
    }
    // A count of 0 alone means nothing to read; together with a hangup or error flag from poll()
    // it means the line is gone.
    if (n < 0 || (n == 0 && (p.revents & (POLLHUP | POLLERR)) != 0)) {
        error = "cannot read from " + device_ + ": " + (n < 0 ? systemError() : "line hung up");
        return -1;
    }
    return n;
}

} // namespace ptzhost
