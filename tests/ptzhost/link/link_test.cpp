// ptzhost's network links: against the camsim executable over TCP and UDP,
// and against a raw UDP camera of the test's own that checks the header,
// the reset and the numbering on the wire and answers out of turn.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <csignal>

#include "link/tcp_link.h"
#include "link/udp_link.h"
#include "camsim_process.h"
#include "messages.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Fd;
using camsimtest::datagram;
using camsimtest::hex;
using namespace camsimtest::messages;

constexpr int waitMs = 3000;

// Reads from the link until count whole messages have come, for at most
// waitMs (count 0: for a tenth of it).
std::vector<std::string> replies(ptzhost::Link &link, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> messages;
    Bytes partial;
    std::string error;
    for (int i = 0; i < (count == 0 ? 10 : 100) && (count == 0 || messages.size() < count); ++i) {
        bytes.clear();
        if (!link.receive(waitMs / 100, bytes, error)) {
            ADD_FAILURE() << error;
            break;
        }
        for (const std::uint8_t b : bytes) {
            partial.push_back(b);
            if (b == 0xFF) {
                messages.push_back(hex(partial));
                partial.clear();
            }
        }
    }
    return messages;
}

struct Camsim : camsimtest::Camsim {
    explicit Camsim(const std::string &listen)
        : camsimtest::Camsim(CAMSIM_PATH, {"--listen", listen}),
          port(camsimtest::listeningPort(line).value_or(0)) {}
    unsigned port;
};

TEST(TcpLink, CarriesMessagesBothWays) {
    Camsim camsim("tcp:0");
    ASSERT_NE(camsim.port, 0u);
    ptzhost::TcpLink link;
    std::string error;
    ASSERT_TRUE(link.open("127.0.0.1", static_cast<std::uint16_t>(camsim.port), 1000, error)) << error;
    EXPECT_EQ(link.name(), "tcp:127.0.0.1:" + std::to_string(camsim.port));
    ASSERT_TRUE(link.send(manualFocus, error)) << error;
    ASSERT_TRUE(link.send(modeInquiry, error)) << error;
    EXPECT_EQ(replies(link, 3), (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 50 03 FF"}));
    link.close();
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

// After the camera's side closes, every call says so, not "not connected".
TEST(TcpLink, AConnectionClosedByTheCameraSaysSoOnEveryCall) {
    std::string error;
    netio::Socket listener = netio::listenTcp(netio::Address::loopback(netio::Family::ipv4, 0), error);
    ASSERT_TRUE(listener.valid()) << error;
    ptzhost::TcpLink link;
    ASSERT_TRUE(link.open("127.0.0.1", listener.localAddress().port, 1000, error)) << error;
    netio::Address peer;
    netio::Socket camera = netio::acceptTcp(listener, peer, error);
    ASSERT_TRUE(camera.valid()) << error;
    camera.close();
    std::vector<std::uint8_t> bytes;
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i) {
        ok = link.receive(50, bytes, error);
    }
    ASSERT_FALSE(ok);
    EXPECT_TRUE(link.closedByCamera());
    const std::string closed = "connection closed by the camera";
    EXPECT_NE(error.find(closed), std::string::npos) << error;
    const std::uint8_t frame[] = {0x81, 0x09, 0x00, 0x02, 0xFF};
    EXPECT_FALSE(link.send(frame, error));
    EXPECT_NE(error.find(closed), std::string::npos) << error;
    EXPECT_FALSE(link.receive(0, bytes, error));
    EXPECT_NE(error.find(closed), std::string::npos) << error;
}

TEST(TcpLink, ARefusedConnectionNamesTheAddress) {
    Fd unused(camsimtest::udpSocket()); // a port nobody listens on with TCP
    const auto port = static_cast<std::uint16_t>(camsimtest::localPort(unused.get()));
    ptzhost::TcpLink link;
    std::string error;
    EXPECT_FALSE(link.open("127.0.0.1", port, 1000, error));
    EXPECT_NE(error.find("tcp:127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
}

TEST(UdpLink, ResetsThenCarriesMessagesToCamsim) {
    Camsim camsim("udp:0");
    ASSERT_NE(camsim.port, 0u);
    ptzhost::UdpLink link;
    std::string error;
    ASSERT_TRUE(link.open({"127.0.0.1", static_cast<std::uint16_t>(camsim.port), 0, 1000}, error)) << error;
    EXPECT_TRUE(link.resetAnswered());
    EXPECT_NE(link.localPort(), 0);
    ASSERT_TRUE(link.send(manualFocus, error)) << error;
    ASSERT_TRUE(link.send(modeInquiry, error)) << error;
    EXPECT_EQ(replies(link, 3), (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 50 03 FF"}));
    EXPECT_EQ(link.ignored(), 0u);
    link.close();
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_NE(camsim.process.output().find("sequence number reset"), std::string::npos);
}

// Every reply from the camera is handed up with the sequence number it
// carries: which message it answers, or that it answers none, is the
// session's to decide. Datagrams that are no reply are dropped.
TEST(UdpLink, NumbersMessagesAndHandsUpEachReplyWithItsNumber) {
    Fd camera(camsimtest::udpSocket());
    const auto cameraPort = static_cast<std::uint16_t>(camsimtest::localPort(camera.get()));
    ptzhost::UdpLink link;
    std::string error;
    // No answer to the reset: the open still succeeds, and says so.
    ASSERT_TRUE(link.open({"127.0.0.1", cameraPort, 0, 200}, error)) << error;
    EXPECT_FALSE(link.resetAnswered());
    const unsigned hostPort = link.localPort();
    EXPECT_EQ(hex(camsimtest::receiveDatagram(camera.get(), waitMs).value_or(Bytes{})),
              "02 00 00 01 00 00 00 00 01");

    ASSERT_TRUE(link.send(manualFocus, error)) << error;
    EXPECT_EQ(link.lastSequence(), std::optional<std::uint32_t>(1));
    ASSERT_TRUE(link.send(modeInquiry, error)) << error;
    EXPECT_EQ(link.lastSequence(), std::optional<std::uint32_t>(2));
    EXPECT_EQ(hex(camsimtest::receiveDatagram(camera.get(), waitMs).value_or(Bytes{})),
              "01 00 00 06 00 00 00 01 81 01 04 38 03 FF");
    EXPECT_EQ(hex(camsimtest::receiveDatagram(camera.get(), waitMs).value_or(Bytes{})),
              "01 10 00 05 00 00 00 02 81 09 04 38 FF");

    // Out of turn: a sequence number never sent, a bad length, then the
    // real answers, the inquiry's first.
    Bytes badLength = datagram(0x0111, 1, {0x90, 0x41, 0xFF});
    badLength[3] = 7;
    for (const Bytes &d : {datagram(0x0111, 9, {0x90, 0x51, 0xFF}), badLength,
                           datagram(0x0111, 2, {0x90, 0x50, 0x03, 0xFF}),
                           datagram(0x0111, 1, {0x90, 0x41, 0xFF}), datagram(0x0111, 1, {0x90, 0x51, 0xFF}),
                           datagram(0x0111, 2, {0x90, 0x50, 0x02, 0xFF})}) {
        ASSERT_TRUE(camsimtest::sendDatagram(camera.get(), hostPort, d));
    }
    std::vector<std::string> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (got.size() < 5 && std::chrono::steady_clock::now() < until) {
        std::vector<ptzhost::Incoming> pieces;
        ASSERT_TRUE(link.receiveNumbered(50, pieces, error)) << error;
        for (const ptzhost::Incoming &p : pieces) {
            got.push_back(std::to_string(p.sequence.value_or(0)) + ": " + hex(p.bytes));
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"9: 90 51 FF", "2: 90 50 03 FF", "1: 90 41 FF", "1: 90 51 FF",
                                             "2: 90 50 02 FF"}));
    EXPECT_EQ(link.ignored(), 1u);
}

TEST(UdpLink, ATakenLocalPortIsAnErrorNamingIt) {
    Fd taken(camsimtest::udpSocket());
    const auto port = static_cast<std::uint16_t>(camsimtest::localPort(taken.get()));
    ptzhost::UdpLink link;
    std::string error;
    EXPECT_FALSE(link.open({"127.0.0.1", 9, port, 200}, error));
    EXPECT_NE(error.find("local UDP port " + std::to_string(port)), std::string::npos) << error;
}

} // namespace
