/*
 * Runs a child process with its standard output and standard error on two pipes, and picks the
 * port or device path out of the line the child prints. Standard output is read in readSome()
 * alone, so whatever arrives during any wait stays in output_ for later searches. Standard error
 * is read only in stop(), after the exit. exited() may collect the exit status early and keeps it
 * in status_ for stop(), which then forgets the pid, so the status is given once.
 */
#include "process.h"

#include "wire.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace camsimtest {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

Process::~Process() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_, err_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool Process::start(const std::vector<std::string> &argv) {
    int fds[2];
    int errs[2];
    // Close-on-exec drops the child's original descriptors at execv, while the dup2 copies stay
    // open. The parent closes its write ends too, or the pipes would never report their end.
    if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(errs, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(errs[1], STDERR_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(errs[1]);
    out_ = fds[0];
    err_ = errs[0];
    return pid_ > 0;
}

bool Process::readSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    // A timeout returns false without setting ended_; only a failed or empty read marks the output
    // as closed.
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

void Process::drain() {
    while (!ended_ && readSome(0)) {
    }
}

std::optional<std::string> Process::waitForLine(const std::string &text, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t end;
        // Only whole lines are searched, and scanned_ passes each one whether it matches or not. A
        // half-received line stays for the next round.
        while ((end = output_.find('\n', scanned_)) != std::string::npos) {
            const std::string line = output_.substr(scanned_, end - scanned_);
            scanned_ = end + 1;
            if (line.find(text) != std::string::npos) {
                return line;
            }
        }
        if (ended_ || msLeft(until) == 0) {
            return std::nullopt;
        }
        readSome(msLeft(until));
    }
}

bool Process::exited() {
    if (pid_ <= 0 || status_) {
        return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The system hands out a child's status only once, so it is kept here for stop().
        status_ = status;
        return true;
    }
    return false;
}

int Process::wait(int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited()) {
        if (msLeft(until) == 0) {
            return -1;
        }
        // Once the output has closed there is nothing to poll, and the sleep keeps the loop from
        // spinning.
        if (ended_ || !readSome(20)) {
            ::usleep(5000);
        }
    }
    // With the status already in status_, no signal is sent and no time is spent waiting.
    return stop(0, 0);
}

int Process::stop(int signal, int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    if (!status_) {
        ::kill(pid_, signal);
    }
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // Emptying the pipe on each round lets a child blocked on a full one go on to exit.
        drain();
        if (status_) {
            status = *status_;
            break;
        }
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (msLeft(until) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        if (ended_ || !readSome(20)) {
            ::usleep(5000);
        }
    }
    pid_ = -1;
    // Picks up what was printed between the last drain and the exit.
    drain();
    // The child has exited, so its standard error is complete: read to its end.
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0) {
        errors_.append(buffer, static_cast<std::size_t>(n));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<unsigned> listeningPort(const std::string &line) {
    // "listening on udp 127.0.0.1:40123, ...", "listening on tcp [::1]:40123, ..."
    // or, in JSON, "address":"[::1]:40123": the port follows the address's
    // last colon.
    std::size_t at = line.find("\"address\":\"");
    if (at != std::string::npos) {
        at += 11;
    } else if ((at = line.find("listening on tcp ")) != std::string::npos ||
               (at = line.find("listening on udp ")) != std::string::npos) {
        at += 17;
    } else {
        return std::nullopt;
    }
    // Searching backwards from the comma or quote skips the colons inside an IPv6 address:
    // "[::1]:40123," gives the one before 40123.
    const std::size_t colon = line.rfind(':', line.find_first_of(",\"", at));
    if (colon == std::string::npos || colon < at || !std::isdigit(static_cast<unsigned char>(line[colon + 1]))) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
}

std::optional<std::string> listeningPty(const std::string &line) {
    const std::size_t at = line.find("pty /");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Skips "pty " but keeps the slash: "pty /dev/pts/3, ..." gives "/dev/pts/3".
    const std::size_t start = at + 4;
    const std::size_t end = line.find_first_of(" ,", start);
    return line.substr(start, end - start);
}

Camsim::Camsim(const std::string &path, std::vector<std::string> args) {
    args.insert(args.begin(), path);
    if (process.start(args)) {
        line = process.waitForLine("listening", 5000).value_or("");
    }
}

std::string Camsim::port() const {
    const auto p = listeningPort(line);
    return p ? std::to_string(*p) : "";
}

} // namespace camsimtest
