// How long a controller on camsim's TCP port waits between the ACK of a
// command that completes at once and its completion. Both are given at the
// same moment, so the gap is what the transport adds (Nagle's algorithm
// against the peer's delayed ACK, when the two leave in separate writes).
//
//   camsim_latency [--camsim PATH | --port N] [--commands N]
//
// Starts camsim on TCP port 0 (or uses one already listening on
// 127.0.0.1:N), sends pan/tilt stops one at a time, each after the last
// one's completion, and prints the median and worst gap and round trip.
#include <algorithm>
#include <chrono>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "messages.h"
#include "camsim_process.h"
#include "wire.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Exchange {
    double gapMs = 0;       // ACK's arrival to the completion's
    double roundTripMs = 0; // command sent to the completion's arrival
    bool oneRead = false;   // both came in the same read
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One command, read until its completion; nothing on an error or a reply
// that is neither ACK nor completion.
std::optional<Exchange> exchange(int fd) {
    const auto sent = Clock::now();
    if (!camsimtest::writeAll(fd, camsimtest::messages::panTiltStop)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> message;
    std::optional<Clock::time_point> ack;
    int ackRead = -1;
    for (int read = 0; read < 100; ++read) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) {
            return std::nullopt;
        }
        std::uint8_t buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        const auto at = Clock::now();
        if (n <= 0) {
            return std::nullopt;
        }
        for (ssize_t i = 0; i < n; ++i) {
            message.push_back(buffer[i]);
            if (buffer[i] != 0xFF) {
                continue;
            }
            const std::uint8_t kind = message.size() == 3 ? static_cast<std::uint8_t>(message[1] & 0xF0) : 0;
            message.clear();
            if (kind == 0x40 && !ack) {
                ack = at;
                ackRead = read;
            } else if (kind == 0x50 && ack) {
                return Exchange{ms(at - *ack), ms(at - sent), ackRead == read};
            } else {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool number(const std::string &text, unsigned low, unsigned high, unsigned &out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

int usage() {
    std::fputs("usage: camsim_latency [--camsim PATH | --port N] [--commands N]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string path = CAMSIM_PATH;
    unsigned port = 0;
    unsigned commands = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 == argc) {
            return usage();
        }
        const std::string value = argv[++i];
        if (arg == "--camsim") {
            path = value;
        } else if (arg == "--port") {
            if (!number(value, 1, 65535, port)) {
                return usage();
            }
        } else if (arg == "--commands") {
            if (!number(value, 1, 1000000, commands)) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    std::unique_ptr<camsimtest::Camsim> camsim;
    if (port == 0) {
        camsim = std::make_unique<camsimtest::Camsim>(path, std::vector<std::string>{"--listen", "tcp:0"});
        const auto listening = camsimtest::listeningPort(camsim->line);
        if (!listening) {
            std::fprintf(stderr, "camsim_latency: %s did not say where it listens\n", path.c_str());
            return 1;
        }
        port = *listening;
    }
    camsimtest::Fd fd(camsimtest::connectTcp(port));
    if (!fd.ok()) {
        std::fprintf(stderr, "camsim_latency: cannot connect to 127.0.0.1:%u\n", port);
        return 1;
    }
    std::vector<double> gaps;
    std::vector<double> roundTrips;
    int oneRead = 0;
    for (unsigned i = 0; i < commands; ++i) {
        const auto e = exchange(fd.get());
        if (!e) {
            std::fprintf(stderr, "camsim_latency: command %u got no ACK and completion\n", i + 1);
            return 1;
        }
        gaps.push_back(e->gapMs);
        roundTrips.push_back(e->roundTripMs);
        oneRead += e->oneRead ? 1 : 0;
    }
    std::printf("%u pan/tilt stops over TCP to 127.0.0.1:%u, one at a time\n", commands, port);
    std::printf("ACK to completion: median %.3f ms, worst %.3f ms (both in one read: %d)\n", median(gaps),
                *std::max_element(gaps.begin(), gaps.end()), oneRead);
    std::printf("command to completion: median %.3f ms, worst %.3f ms\n", median(roundTrips),
                *std::max_element(roundTrips.begin(), roundTrips.end()));
    if (camsim) {
        camsim->process.stop(SIGTERM, 3000);
    }
    return 0;
}
