/*
 * Creates a pseudo-terminal pair, makes its slave side raw at the given rate and, on request,
 * names it by a symbolic link. open works in the order master, slave, line settings, link; when it
 * returns false, the descriptors gained so far stay in the members for the destructor to close.
 * path_ and link_ are filled in as their steps succeed, and the destructor compares them to tell
 * its own link from one that has since been replaced.
 */
#include "ptyio/pseudo_terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "syserror/syserror.h"

namespace ptyio {
namespace {

std::string systemError(const std::string &what) { return what + ": " + syserror::systemErrorText(errno); }

// The termios speed of a rate; 9600 for one it does not take.
speed_t speedOf(std::uint32_t baud) {
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;
    }
}

} // namespace

PseudoTerminal::~PseudoTerminal() {
    if (link_) {
        char target[512] = {};
        // readlink adds no terminator, so the count it returns bounds the string. A target cut off
        // at 511 bytes does not equal a longer path_, and the link then stays.
        const ssize_t n = ::readlink(link_->c_str(), target, sizeof target - 1);
        if (n > 0 && path_ == std::string(target, static_cast<std::size_t>(n))) {
            ::unlink(link_->c_str());
        }
    }
    releaseSlave();
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PseudoTerminal::open(std::uint32_t baud, const std::optional<std::string> &link, std::string &error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    const char *name = ::ptsname(master_);
    if (name == nullptr) {
        error = systemError("cannot name the pseudo-terminal");
        return false;
    }
    // ptsname may return a static buffer that a later call overwrites, so the name is copied at
    // once.
    path_ = name;
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) {
        error = systemError("cannot open " + path_);
        return false;
    }
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, speedOf(baud));
    ::cfsetospeed(&t, speedOf(baud));
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return !link || makeLink(*link, error);
}

void PseudoTerminal::releaseSlave() noexcept {
    if (slave_ >= 0) {
        ::close(slave_);
        // Marks the descriptor as gone, so that a second call, or the destructor after an earlier
        // release, does not close a number since reused.
        slave_ = -1;
    }
}

void PseudoTerminal::dropUnread() noexcept {
    // O_NOCTTY keeps the terminal from becoming the tool's controlling one.
    const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
}

// Replaces a symbolic link left by an earlier run; refuses anything else.
bool PseudoTerminal::makeLink(const std::string &path, std::string &error) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it, and would miss a link whose terminal
    // no longer exists.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = "cannot link " + path + " to " + path_ + ": it exists and is not a symbolic link";
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(path_.c_str(), path.c_str()) != 0) {
        error = systemError("cannot link " + path + " to " + path_);
        return false;
    }
    // Set only after success, so the destructor leaves alone a path that was refused.
    link_ = path;
    return true;
}

} // namespace ptyio
