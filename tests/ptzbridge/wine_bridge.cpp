// ptzbridge.exe under Wine, for real: camsim.exe as its TCP camera, a raw
// VISCA controller on TCP and a VISCA-over-IP one on UDP, both on the
// loopback (Wine's sockets are the host's). Both are answered; camsim.exe
// stopped, the bridge says the camera is lost, answers "not executable" and
// tries again (its connects carried on in its loop, Winsock's way); camsim.exe
// started again on the same port, the camera is back and both are answered
// again; Ctrl-C (SIGINT, a console control event under Wine) ends the bridge
// with status 0. A native program, built with the host's compiler beside
// the Windows build.
//
// wine_bridge WINE PTZBRIDGE_EXE CAMSIM_EXE
#include <arpa/inet.h>
#include <cstdio>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"

namespace {

// Wine starts slowly; a passing run never waits this long.
constexpr int waitMs = 60000;
using Bytes = std::vector<unsigned char>;

int failures = 0;

bool check(bool ok, const std::string &what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
    return ok;
}

std::string hex(const Bytes &bytes) {
    std::string out;
    char two[4];
    for (const unsigned char b : bytes) {
        std::snprintf(two, sizeof two, out.empty() ? "%02X" : " %02X", b);
        out += two;
    }
    return out;
}

// The port of the n-th "listening" line (JSON, "port":N), 0 when none came.
std::vector<int> listeningPorts(testsupport::ChildProcess &p, int count) {
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        const auto line = p.waitForLine("\"listening\"", waitMs);
        const std::size_t at = line ? line->find("\"port\":") : std::string::npos;
        if (at == std::string::npos) {
            return {};
        }
        ports.push_back(std::stoi(line->substr(at + 7)));
    }
    return ports;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// A reply of the TCP controller, cut at its terminator.
std::string tcpReply(int fd) {
    Bytes got;
    unsigned char b = 0;
    while (readable(fd, waitMs) && ::recv(fd, &b, 1, 0) == 1) {
        got.push_back(b);
        if (b == 0xFF) {
            break;
        }
    }
    return hex(got);
}

std::string udpReply(int fd) {
    unsigned char buffer[64];
    if (!readable(fd, waitMs)) {
        return "";
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? hex(Bytes(buffer, buffer + n)) : "";
}

const Bytes powerInquiry = {0x81, 0x09, 0x04, 0x00, 0xFF};

// The power inquiry from each controller, and what each got back.
void ask(int tcp, int udp, unsigned char sequence, const std::string &tcpWanted, const std::string &udpWanted,
         const std::string &when) {
    ::send(tcp, powerInquiry.data(), powerInquiry.size(), MSG_NOSIGNAL);
    Bytes d = {0x01, 0x10, 0x00, 0x05, 0x00, 0x00, 0x00, sequence};
    d.insert(d.end(), powerInquiry.begin(), powerInquiry.end());
    ::send(udp, d.data(), d.size(), 0);
    const std::string t = tcpReply(tcp);
    check(t == tcpWanted, when + ": the TCP controller got '" + t + "', not '" + tcpWanted + "'");
    const std::string u = udpReply(udp);
    check(u == udpWanted, when + ": the UDP controller got '" + u + "', not '" + udpWanted + "'");
}

bool startCamsim(testsupport::ChildProcess &camsim, const std::string &wine, const std::string &exe,
                 const std::string &port, int &listening) {
    if (!camsim.start({wine, exe, "--json", "--listen", "tcp:127.0.0.1:" + port})) {
        return false;
    }
    const std::vector<int> ports = listeningPorts(camsim, 1);
    listening = ports.empty() ? 0 : ports[0];
    return listening != 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: wine_bridge WINE PTZBRIDGE_EXE CAMSIM_EXE\n");
        return 2;
    }
    const std::string wine = argv[1];
    const std::string bridgeExe = argv[2];
    const std::string camsimExe = argv[3];
    alarm(300); // the whole run, whatever hangs

    auto camsim = std::make_unique<testsupport::ChildProcess>();
    int cameraPort = 0;
    if (!check(startCamsim(*camsim, wine, camsimExe, "0", cameraPort), "camsim.exe listens")) {
        std::fprintf(stderr, "%s%s\n", camsim->output().c_str(), camsim->errors().c_str());
        return 1;
    }
    testsupport::ChildProcess bridge;
    bridge.start({wine, bridgeExe, "--json", "--camera", "tcp:127.0.0.1:" + std::to_string(cameraPort), "--listen",
                  "tcp:127.0.0.1:0", "--listen", "udp:127.0.0.1:0"});
    const std::vector<int> ports = listeningPorts(bridge, 2);
    if (!check(ports.size() == 2, "ptzbridge.exe listens on TCP and UDP")) {
        std::fprintf(stderr, "%s%s\n", bridge.output().c_str(), bridge.errors().c_str());
        return 1;
    }
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in tcpAt = loopback(ports[0]);
    check(::connect(tcp, reinterpret_cast<const sockaddr *>(&tcpAt), sizeof tcpAt) == 0, "a TCP controller connects");
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in udpAt = loopback(ports[1]);
    check(::connect(udp, reinterpret_cast<const sockaddr *>(&udpAt), sizeof udpAt) == 0, "a UDP controller");

    ask(tcp, udp, 1, "90 50 02 FF", "01 11 00 04 00 00 00 01 90 50 02 FF", "through the bridge");

    check(camsim->stop(SIGINT, waitMs) == 0, "camsim.exe ends on Ctrl-C");
    check(bridge.waitForLine("\"camera-lost\"", waitMs).has_value(), "the bridge says the camera is lost");
    ask(tcp, udp, 2, "90 60 41 FF", "01 11 00 04 00 00 00 02 90 60 41 FF", "while the camera is away");
    check(bridge.waitForLine("\"camera-retry\"", waitMs).has_value(), "a try fails while nobody listens");

    camsim = std::make_unique<testsupport::ChildProcess>();
    int again = 0;
    check(startCamsim(*camsim, wine, camsimExe, std::to_string(cameraPort), again) && again == cameraPort,
          "camsim.exe listens again on port " + std::to_string(cameraPort));
    check(bridge.waitForLine("\"camera-back\"", waitMs).has_value(), "the bridge says the camera is back");
    ask(tcp, udp, 3, "90 50 02 FF", "01 11 00 04 00 00 00 03 90 50 02 FF", "once the camera is back");

    const int status = bridge.stop(SIGINT, waitMs);
    check(status == 0, "ptzbridge.exe ends on Ctrl-C with status 0, not " + std::to_string(status));
    check(bridge.output().find("\"stopped\"") != std::string::npos, "the bridge says it stopped");
    camsim->stop(SIGINT, waitMs);
    ::close(tcp);
    ::close(udp);
    if (failures != 0) {
        std::fprintf(stderr, "ptzbridge.exe said:\n%s%s\n", bridge.output().c_str(), bridge.errors().c_str());
        return 1;
    }
    std::printf("ptzbridge.exe under Wine: answered through camsim.exe, lost it, tried again and was back\n");
    return 0;
}
