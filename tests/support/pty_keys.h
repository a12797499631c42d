// Keys typed on a child's terminal once its screen is up (POSIX only): what
// the child writes is read until it exits, so that it never blocks on a full
// terminal buffer.
#ifndef TESTS_SUPPORT_PTY_KEYS_H
#define TESTS_SUPPORT_PTY_KEYS_H

#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "support/child_process.h"
#include "support/pty_pair.h"

namespace testsupport {

struct TypedScreen {
    std::string screen; // everything the child wrote to the terminal
    bool typed = false; // the keys went out: the screen came up in time
};

// Sends keys once the screen shows ready (interactive mode's "q quit"),
// then reads on until the child exits or 30 s have passed.
inline TypedScreen typeKeys(const PtyPair &pty, ChildProcess &child, const std::string &keys,
                            const std::string &ready = "q quit") {
    TypedScreen out;
    const auto readSome = [&](int timeoutMs) {
        pollfd p{pty.master(), POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLIN) == 0) {
            return false;
        }
        char buffer[512];
        const ssize_t n = read(pty.master(), buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        out.screen.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && !child.exited()) {
        readSome(20);
        if (!out.typed && out.screen.find(ready) != std::string::npos) {
            out.typed = write(pty.master(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
        }
    }
    // What it wrote just before it exited is still in the terminal's buffer.
    while (readSome(0)) {
    }
    return out;
}

} // namespace testsupport

#endif
