// camsim.exe under Windows (Wine in CI), started by the test beside it, on
// TCP and UDP, IPv4 and IPv6, reached through ptzhost's network links: both
// ends on Winsock.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "visca/hex.h"
#include "link/tcp_link.h"
#include "link/udp_link.h"

namespace {

// Each test starts camsim.exe on port 0, reads the port it got from the line it prints, and opens
// a link to that port. Replies are compared as hex text. port() takes the line out of the pipe, so
// each test calls it once and keeps the result.
constexpr DWORD waitMs = 10000; // Wine starts processes slowly

// camsim.exe as a child with its standard output on a pipe; terminated
// (by its own handle) at the end of the test.
class Camsim {
public:
    explicit Camsim(const std::string &listen) {
        char self[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string path(self, n);
        // Keeps everything up to the last separator. Without one, npos + 1 wraps to 0 and the path
        // is just camsim.exe.
        path = path.substr(0, path.find_last_of("\\/") + 1) + "camsim.exe";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        // On failure started_ stays false, so port() returns 0 and the test stops at its port
        // check.
        if (!CreatePipe(&read_, &write, &inherit, 0)) {
            return;
        }
        // Both pipe ends were created inheritable; only the write end is meant for the child.
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = write;
        si.hStdError = write;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        // The quotes keep a path with spaces together as the program name, because CreateProcessA
        // gets no separate one.
        std::string command = "\"" + path + "\" --listen " + listen;
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                           &process_)) {
            started_ = true;
        }
        // The child has its own copy by now. If this one stayed open, ReadFile would not see the
        // end of the pipe when the child exits, and port() would block.
        CloseHandle(write);
    }
    ~Camsim() {
        if (started_) {
            // Termination is only requested here, so the wait follows before the handles are
            // closed.
            TerminateProcess(process_.hProcess, 0);
            WaitForSingleObject(process_.hProcess, waitMs);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (read_ != nullptr) {
            CloseHandle(read_);
        }
    }
    // The port from "camsim: listening on udp 127.0.0.1:PORT, ..." (or
    // "udp [::1]:PORT, ...").
    std::uint16_t port() {
        std::string out;
        const DWORD until = GetTickCount() + waitMs;
        while (started_ && out.find('\n') == std::string::npos && GetTickCount() < until) {
            char c;
            DWORD got = 0;
            if (!ReadFile(read_, &c, 1, &got, nullptr) || got == 0) {
                break;
            }
            out += c;
        }
        const std::size_t comma = out.find(',');
        // Takes the last colon before the first comma, so the colons inside [::1] are passed over:
        // "udp [::1]:5000, ..." gives 5000. With no comma, colon is npos too and the port is 0.
        const std::size_t colon = comma == std::string::npos ? comma : out.rfind(':', comma);
        if (colon == std::string::npos || out.find("listening on ") == std::string::npos) {
            return 0;
        }
        return static_cast<std::uint16_t>(std::stoul(out.substr(colon + 1)));
    }

private:
    HANDLE read_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// Waits for a number of bytes, not messages, and gives up after 50 receives. A link error is
// returned as the result, so the caller's comparison fails and prints it.
std::string replies(ptzhost::Link &link, std::size_t bytes) {
    std::vector<std::uint8_t> got;
    std::string error;
    for (int i = 0; i < 50 && got.size() < bytes; ++i) {
        if (!link.receive(100, got, error)) {
            return error;
        }
    }
    return visca::hexBytes(got);
}

const std::vector<std::uint8_t> manualFocus = {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF};
const std::vector<std::uint8_t> modeInquiry = {0x81, 0x09, 0x04, 0x38, 0xFF};

TEST(CamsimOnWindows, AnswersOverUdpWithTheSequenceReset) {
    Camsim camsim("udp:0");
    const std::uint16_t port = camsim.port();
    ASSERT_NE(port, 0);
    ptzhost::UdpLink link;
    std::string error;
    ASSERT_TRUE(link.open({"127.0.0.1", port, 0, 5000}, error)) << error;
    EXPECT_TRUE(link.resetAnswered());
    ASSERT_TRUE(link.send(manualFocus, error)) << error;
    ASSERT_TRUE(link.send(modeInquiry, error)) << error;
    // Ten bytes are two 3-byte replies to manualFocus and the 4-byte inquiry answer, whose 03 is
    // the mode just set.
    EXPECT_EQ(replies(link, 10), "90 41 FF 90 51 FF 90 50 03 FF");
}

TEST(CamsimOnWindows, AnswersOverTcp) {
    Camsim camsim("tcp:0");
    const std::uint16_t port = camsim.port();
    ASSERT_NE(port, 0);
    ptzhost::TcpLink link;
    std::string error;
    ASSERT_TRUE(link.open("127.0.0.1", port, 5000, error)) << error;
    ASSERT_TRUE(link.send(manualFocus, error)) << error;
    EXPECT_EQ(replies(link, 6), "90 41 FF 90 51 FF");
}

// Both ends on Winsock's IPv6 loopback: camsim listens on [::1], the links
// resolve "::1" and bind their own socket there.
TEST(CamsimOnWindows, AnswersOverUdpAndTcpOnTheIpv6Loopback) {
    Camsim udp("udp:[::1]:0");
    const std::uint16_t udpPort = udp.port();
    ASSERT_NE(udpPort, 0);
    ptzhost::UdpLink udpLink;
    std::string error;
    ASSERT_TRUE(udpLink.open({"::1", udpPort, 0, 5000}, error)) << error;
    // The address is given bare, but the name puts it in brackets to set it apart from the port.
    EXPECT_EQ(udpLink.name(), "udp:[::1]:" + std::to_string(udpPort));
    EXPECT_TRUE(udpLink.resetAnswered());
    ASSERT_TRUE(udpLink.send(modeInquiry, error)) << error;
    // No manualFocus was sent to this camsim, so the mode reads 02 and not 03.
    EXPECT_EQ(replies(udpLink, 4), "90 50 02 FF");

    Camsim tcp("tcp:[::1]:0");
    const std::uint16_t tcpPort = tcp.port();
    ASSERT_NE(tcpPort, 0);
    ptzhost::TcpLink tcpLink;
    ASSERT_TRUE(tcpLink.open("::1", tcpPort, 5000, error)) << error;
    ASSERT_TRUE(tcpLink.send(manualFocus, error)) << error;
    EXPECT_EQ(replies(tcpLink, 6), "90 41 FF 90 51 FF");
}

TEST(CamsimOnWindows, ATakenLocalPortIsAnErrorNamingIt) {
    Camsim camsim("udp:0");
    const std::uint16_t port = camsim.port();
    ASSERT_NE(port, 0);
    ptzhost::UdpLink link;
    std::string error;
    // The third field is the local port. camsim already holds it on this address, so the link
    // cannot bind it, and port 9 as the remote end plays no part.
    EXPECT_FALSE(link.open({"127.0.0.1", 9, port, 200}, error));
    EXPECT_NE(error.find("local UDP port " + std::to_string(port)), std::string::npos) << error;
}

} // namespace
