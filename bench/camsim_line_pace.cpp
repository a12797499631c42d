// How a paced pseudo-terminal answers: the time from writing a 9-byte
// command (a pan/tilt stop) in one write to the last byte of its ACK and
// of its completion, as a controller on camsim's pty reads them. At 9600
// baud (10 bits a byte) the frame takes 9 byte times on the line and the
// ACK 3 more: no sooner than 12.5 ms; the completion 3 more: 15.6 ms.
//
//   camsim_line_pace [--camsim PATH] [--baud N] [--commands N]
//
// Starts camsim on a pty with --baud N (default 9600), sends the commands
// one at a time, each after the last one's completion, and prints the
// least, median and worst time to the ACK and to the completion, with the
// line's bound.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "camsim_process.h"
#include "wire.h"

namespace {

using Clock = std::chrono::steady_clock;

const camsimtest::Bytes stop = {0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Exchange {
    double ackMs = 0;        // the write to the ACK's last byte
    double completionMs = 0; // the write to the completion's last byte
};

std::optional<Exchange> exchange(int fd) {
    const auto sent = Clock::now();
    if (!camsimtest::writeAll(fd, stop)) {
        return std::nullopt;
    }
    Exchange e;
    int ends = 0;
    while (ends < 2) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) {
            return std::nullopt;
        }
        std::uint8_t buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        const auto at = Clock::now();
        if (n <= 0) {
            return std::nullopt;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == 0xFF) {
                (ends++ == 0 ? e.ackMs : e.completionMs) = ms(at - sent);
            }
        }
    }
    return e;
}

struct Spread {
    double least, median, worst;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

bool number(const std::string &text, unsigned low, unsigned high, unsigned &out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

int usage() {
    std::fputs("usage: camsim_line_pace [--camsim PATH] [--baud N] [--commands N]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string path = CAMSIM_PATH;
    unsigned baud = 9600;
    unsigned commands = 200;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 == argc) {
            return usage();
        }
        const std::string value = argv[i + 1];
        if (arg == "--camsim") {
            path = value;
        } else if (arg == "--baud" && number(value, 0, 230400, baud)) {
        } else if (arg == "--commands" && number(value, 1, 1000000, commands)) {
        } else {
            return usage();
        }
    }
    camsimtest::Camsim camsim(path, {"--listen", "pty", "--baud", std::to_string(baud)});
    const auto pty = camsimtest::listeningPty(camsim.line);
    if (!pty) {
        std::fprintf(stderr, "camsim_line_pace: %s did not open a pty: %s\n", path.c_str(), camsim.line.c_str());
        return 1;
    }
    camsimtest::Fd fd(camsimtest::openLine(*pty));
    std::vector<double> acks;
    std::vector<double> completions;
    for (unsigned i = 0; i < commands; ++i) {
        const auto e = exchange(fd.get());
        if (!e) {
            std::fprintf(stderr, "camsim_line_pace: command %u got no ACK and completion\n", i + 1);
            return 1;
        }
        acks.push_back(e->ackMs);
        completions.push_back(e->completionMs);
    }
    const double byteMs = baud == 0 ? 0 : 10000.0 / baud;
    const Spread a = spread(acks);
    const Spread c = spread(completions);
    std::printf("%u pan/tilt stops (9 bytes) on a pty at %u baud, one at a time\n", commands, baud);
    std::printf("write to the ACK's last byte:        least %.3f ms, median %.3f ms, worst %.3f ms (line: %.3f ms)\n",
                a.least, a.median, a.worst, 12 * byteMs);
    std::printf("write to the completion's last byte: least %.3f ms, median %.3f ms, worst %.3f ms (line: %.3f ms)\n",
                c.least, c.median, c.worst, 15 * byteMs);
    camsim.process.stop(SIGTERM, 3000);
    return 0;
}
