// What ptzbridge adds to the time a controller waits for its ACK: the ACK
// of a command straight from camsim, and the same through the bridge, over
// TCP (raw VISCA both sides), over UDP (VISCA over IP both sides), and from
// UDP to camsim on a pty (a serial camera line), unpaced and at 9600 baud.
//
//   bridge_latency [--commands N]
//
// Starts camsim on TCP and on UDP port 0, a bridge in front of each, and
// for each pace two camsims on a pty, one reached straight and one behind a
// bridge (a serial line takes one host). Sends pan/tilt stops one at a
// time, each after the last one's completion, taking turns between the
// direct way and the bridge so that both see the same machine. Prints p50
// and p99 of each and the difference.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "camsim_process.h"
#include "messages.h"
#include "support/child_process.h"
#include "wire.h"

namespace {

using Clock = std::chrono::steady_clock;
using camsimtest::Bytes;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The kind of a three-byte reply (0x40 ACK, 0x50 completion), 0 for anything else.
std::uint8_t kindOf(const Bytes &reply) {
    return reply.size() == 3 && reply[2] == 0xFF ? static_cast<std::uint8_t>(reply[1] & 0xF0) : 0;
}

// One exchange's replies as they come: its ACK, then its completion;
// anything else, or another order, spoils it.
class Exchange {
public:
    enum class Step { more, done, spoilt };
    Step take(std::uint8_t kind, double sinceSentMs) {
        if (kind == 0x40 && !ack) {
            ack = sinceSentMs;
            return Step::more;
        }
        return kind == 0x50 && ack ? Step::done : Step::spoilt;
    }
    std::optional<double> ack; // the time to the ACK
};

// A controller: sends one command and reads until its completion.
class Way {
public:
    virtual ~Way() = default;
    // The time to the ACK, or nothing when the exchange went wrong.
    virtual std::optional<double> ackMs() = 0;
};

// Raw VISCA on a byte stream: a TCP connection, or a pty's line.
class StreamWay final : public Way {
public:
    explicit StreamWay(int fd) : fd_(fd) {}
    bool ok() const { return fd_.ok(); }
    std::optional<double> ackMs() override {
        const auto sent = Clock::now();
        if (!camsimtest::writeAll(fd_.get(), camsimtest::messages::panTiltStop)) {
            return std::nullopt;
        }
        Exchange exchange;
        Bytes message;
        for (int reads = 0; reads < 100; ++reads) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0) {
                return std::nullopt;
            }
            std::uint8_t buffer[256];
            const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
            const auto at = Clock::now();
            if (n <= 0) {
                return std::nullopt;
            }
            for (ssize_t i = 0; i < n; ++i) {
                message.push_back(buffer[i]);
                if (buffer[i] != 0xFF) {
                    continue;
                }
                const Exchange::Step step = exchange.take(kindOf(message), ms(at - sent));
                message.clear();
                if (step != Exchange::Step::more) {
                    return step == Exchange::Step::done ? exchange.ack : std::nullopt;
                }
            }
        }
        return std::nullopt;
    }

private:
    camsimtest::Fd fd_;
};

class UdpWay final : public Way {
public:
    explicit UdpWay(unsigned port) : fd_(camsimtest::udpSocket()), port_(port) {}
    bool ok() const { return fd_.ok(); }
    std::optional<double> ackMs() override {
        const std::uint32_t sequence = sequence_++;
        const auto sent = Clock::now();
        if (!camsimtest::sendDatagram(fd_.get(), port_,
                                      camsimtest::datagram(0x0100, sequence, camsimtest::messages::panTiltStop))) {
            return std::nullopt;
        }
        Exchange exchange;
        for (int datagrams = 0; datagrams < 2; ++datagrams) {
            const auto d = camsimtest::receiveDatagram(fd_.get(), 3000);
            const auto at = Clock::now();
            if (!d || d->size() != 11 || (*d)[0] != 0x01 || (*d)[1] != 0x11) {
                return std::nullopt;
            }
            const Exchange::Step step = exchange.take(kindOf(Bytes(d->begin() + 8, d->end())), ms(at - sent));
            if (step != Exchange::Step::more) {
                return step == Exchange::Step::done ? exchange.ack : std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    camsimtest::Fd fd_;
    unsigned port_;
    std::uint32_t sequence_ = 0;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// ptzbridge in front of the camera, once it has said where it listens.
struct Bridge {
    Bridge(const std::string &camera, const std::string &listen, const std::string &settings = "") {
        std::vector<std::string> args = {PTZBRIDGE_PATH, "--camera", camera, "--listen", listen};
        if (!settings.empty()) {
            args.insert(args.end(), {"--line", settings});
        }
        if (process.start(args)) {
            const auto line = process.waitForLine("listening", 5000);
            port = line ? camsimtest::listeningPort(*line).value_or(0) : 0;
        }
    }
    ~Bridge() { process.stop(SIGTERM, 3000); }
    testsupport::ChildProcess process;
    unsigned port = 0;
};

// Takes turns between the two ways; false when an exchange went wrong.
bool measure(const char *name, Way &direct, Way &bridged, unsigned commands) {
    std::vector<double> d, b;
    for (unsigned i = 0; i < commands + 50; ++i) {
        const auto x = direct.ackMs();
        const auto y = bridged.ackMs();
        if (!x || !y) {
            std::fprintf(stderr, "bridge_latency: %s: command %u got no ACK and completion %s\n", name, i + 1,
                         x ? "through the bridge" : "direct");
            return false;
        }
        if (i >= 50) { // the first ones warm the caches and the connections
            d.push_back(*x);
            b.push_back(*y);
        }
    }
    const double d50 = percentile(d, 0.5), d99 = percentile(d, 0.99);
    const double b50 = percentile(b, 0.5), b99 = percentile(b, 0.99);
    std::printf("%-18s direct  p50 %.3f ms  p99 %.3f ms\n", name, d50, d99);
    std::printf("%-18s bridge  p50 %.3f ms  p99 %.3f ms\n", name, b50, b99);
    std::printf("%-18s added   p50 %.3f ms  p99 %.3f ms\n", name, b50 - d50, b99 - d99);
    return true;
}

// UDP to a camera on a pty at camsim's --baud, against a pty straight; the
// bridge's line at its settings (--line, 9600,8N1 when empty).
bool measurePty(const char *name, const std::string &baud, const std::string &line, unsigned commands) {
    const std::vector<std::string> args = {"--listen", "pty", "--baud", baud};
    camsimtest::Camsim straight(CAMSIM_PATH, args);
    camsimtest::Camsim behind(CAMSIM_PATH, args);
    const auto straightPty = camsimtest::listeningPty(straight.line);
    const auto behindPty = camsimtest::listeningPty(behind.line);
    if (!straightPty || !behindPty) {
        std::fprintf(stderr, "bridge_latency: %s: camsim did not say where its pty is\n", name);
        return false;
    }
    Bridge bridge(*behindPty, "udp:0", line);
    StreamWay direct(camsimtest::openLine(*straightPty));
    UdpWay bridged(bridge.port);
    if (bridge.port == 0 || !direct.ok() || !bridged.ok()) {
        std::fprintf(stderr, "bridge_latency: %s: cannot reach camsim or the bridge\n", name);
        return false;
    }
    const bool ok = measure(name, direct, bridged, commands);
    bridge.process.stop(SIGTERM, 3000);
    straight.process.stop(SIGTERM, 3000);
    behind.process.stop(SIGTERM, 3000);
    return ok;
}

int usage() {
    std::fputs("usage: bridge_latency [--commands N]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    unsigned commands = 2000;
    if (argc == 3 && std::string(argv[1]) == "--commands") {
        const std::string value = argv[2];
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), commands);
        if (ec != std::errc() || end != value.data() + value.size() || commands == 0) {
            return usage();
        }
    } else if (argc != 1) {
        return usage();
    }
    camsimtest::Camsim tcpCamsim(CAMSIM_PATH, {"--listen", "tcp:0"});
    camsimtest::Camsim udpCamsim(CAMSIM_PATH, {"--listen", "udp:0"});
    if (tcpCamsim.port().empty() || udpCamsim.port().empty()) {
        std::fputs("bridge_latency: camsim did not say where it listens\n", stderr);
        return 1;
    }
    Bridge tcpBridge("tcp:127.0.0.1:" + tcpCamsim.port(), "tcp:0");
    Bridge udpBridge("udp:127.0.0.1:" + udpCamsim.port(), "udp:0");
    if (tcpBridge.port == 0 || udpBridge.port == 0) {
        std::fputs("bridge_latency: ptzbridge did not say where it listens\n", stderr);
        return 1;
    }
    StreamWay tcpDirect(camsimtest::connectTcp(static_cast<unsigned>(std::stoul(tcpCamsim.port()))));
    StreamWay tcpBridged(camsimtest::connectTcp(tcpBridge.port));
    UdpWay udpDirect(static_cast<unsigned>(std::stoul(udpCamsim.port()))), udpBridged(udpBridge.port);
    if (!tcpDirect.ok() || !tcpBridged.ok() || !udpDirect.ok() || !udpBridged.ok()) {
        std::fputs("bridge_latency: cannot reach camsim or the bridge\n", stderr);
        return 1;
    }
    std::printf("%u pan/tilt stops each way, one at a time, ACK time from the send\n", commands);
    bool ok = measure("tcp", tcpDirect, tcpBridged, commands) && measure("udp", udpDirect, udpBridged, commands);
    tcpCamsim.process.stop(SIGTERM, 3000);
    udpCamsim.process.stop(SIGTERM, 3000);
    // Unpaced, the bridge still keeps its line's pace: a message never
    // follows the last one sooner than the line could carry that one.
    ok = ok && measurePty("udp/pty 0", "0", "", commands) &&
         measurePty("udp/pty 0 (115200)", "0", "115200,8N1", commands) &&
         measurePty("udp/pty 9600", "9600", "", commands);
    return ok ? 0 : 1;
}
