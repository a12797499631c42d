// The connects a loop waits on with its other sockets: a TCP connect that
// is started and finished apart, and a UDP socket tied to one peer, which
// hears that peer alone and is told when the peer's port refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "netio/socket.h"

namespace {

constexpr int waitMs = 5000;

netio::Address loopback(std::uint16_t port) { return netio::Address::loopback(netio::Family::ipv4, port); }

// Waits (bounded) until the socket is ready, then finishes the connect.
netio::Connecting finishWhenReady(netio::Socket &s, const netio::Address &to, std::string &error) {
    const netio::Watch watches[] = {{&s, true}};
    std::vector<netio::Readiness> ready;
    netio::Connecting state = netio::finishConnect(s, to, error);
    for (int i = 0; i < 50 && state == netio::Connecting::underWay; ++i) {
        if (!netio::waitReady(watches, waitMs / 50, ready, error)) {
            return netio::Connecting::failed;
        }
        state = netio::finishConnect(s, to, error);
    }
    return state;
}

class Netio : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(netio::startup(error)) << error; }
    std::string error;
};

TEST_F(Netio, AConnectStartedApartIsFinishedOnceWritableAndThenCarriesBytes) {
    netio::Socket listener = netio::listenTcp(loopback(0), error);
    ASSERT_TRUE(listener.valid()) << error;
    const netio::Address to = listener.localAddress();
    netio::Socket s = netio::startConnectTcp(to, error);
    ASSERT_TRUE(s.valid()) << error;
    ASSERT_EQ(finishWhenReady(s, to, error), netio::Connecting::connected) << error;
    netio::Address peer;
    netio::Socket accepted = netio::acceptTcp(listener, peer, error);
    ASSERT_TRUE(accepted.valid()) << error;
    // Blocking again: a send of every byte goes through whole.
    const std::vector<std::uint8_t> bytes = {0x81, 0x09, 0x04, 0x00, 0xFF};
    ASSERT_TRUE(netio::sendAll(s, bytes, error)) << error;
    std::vector<std::uint8_t> got(16);
    netio::Socket *const sockets[] = {&accepted};
    std::vector<bool> ready;
    ASSERT_TRUE(netio::waitReadable(sockets, waitMs, ready, error) && ready[0]) << error;
    const std::ptrdiff_t n = netio::receiveSome(accepted, got, error);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, bytes);
}

TEST_F(Netio, AConnectToAPortNobodyListensOnFailsWithTheReason) {
    netio::Address to;
    {
        netio::Socket listener = netio::listenTcp(loopback(0), error);
        ASSERT_TRUE(listener.valid()) << error;
        to = listener.localAddress();
    }
    netio::Socket s = netio::startConnectTcp(to, error);
    // Refused at once, or once the wait finds it.
    if (s.valid()) {
        EXPECT_EQ(finishWhenReady(s, to, error), netio::Connecting::failed);
        EXPECT_FALSE(s.valid()) << "a connect that failed is closed";
    }
    EXPECT_NE(error.find("cannot connect to TCP " + netio::formatAddress(to) + ": "), std::string::npos) << error;
}

#ifndef _WIN32
// A listener whose queue of connections not yet accepted is full drops each
// new connection's first packet (Linux), so a connect to it goes unanswered,
// as one to a camera host that is switched off: the call returns at once,
// and the connect is still under way when looked at.
TEST_F(Netio, AConnectToAHostThatDoesNotAnswerReturnsAtOnceUnderWay) {
    netio::Socket listener = netio::listenTcp(loopback(0), error);
    ASSERT_TRUE(listener.valid()) << error;
    const netio::Address to = listener.localAddress();
    std::vector<netio::Socket> queued;
    for (int i = 0; i < 32; ++i) {
        std::string why;
        netio::Socket s = netio::connectTcp(to, 200, why);
        if (!s.valid()) {
            ASSERT_NE(why.find("no answer within"), std::string::npos) << why;
            break;
        }
        queued.push_back(std::move(s));
    }
    ASSERT_LT(queued.size(), 32u) << "the listener's queue never filled";
    netio::Socket s = netio::startConnectTcp(to, error);
    ASSERT_TRUE(s.valid()) << error;
    EXPECT_EQ(netio::finishConnect(s, to, error), netio::Connecting::underWay) << error;
    EXPECT_TRUE(s.valid());
}
#endif

TEST_F(Netio, AConnectedUdpSocketHearsItsPeerAlone) {
    netio::Socket peer = netio::bindUdp(loopback(0), error);
    netio::Socket stranger = netio::bindUdp(loopback(0), error);
    netio::Socket s = netio::bindUdp(loopback(0), error);
    ASSERT_TRUE(peer.valid() && stranger.valid() && s.valid()) << error;
    ASSERT_TRUE(netio::connectUdp(s, peer.localAddress(), error)) << error;
    const std::vector<std::uint8_t> hello = {0x81, 0x09, 0x04, 0x00, 0xFF};
    ASSERT_TRUE(netio::sendDatagram(s, hello, error)) << error;
    std::uint8_t buffer[64];
    netio::Address from;
    netio::Socket *const atPeer[] = {&peer};
    std::vector<bool> ready;
    ASSERT_TRUE(netio::waitReadable(atPeer, waitMs, ready, error) && ready[0]) << error;
    EXPECT_EQ(netio::receiveFrom(peer, buffer, from, error), 5);
    EXPECT_EQ(from, s.localAddress());

    const std::vector<std::uint8_t> other = {0x90, 0x60, 0x02, 0xFF};
    const std::vector<std::uint8_t> answer = {0x90, 0x50, 0x02, 0xFF};
    ASSERT_TRUE(netio::sendTo(stranger, s.localAddress(), other, error)) << error;
    ASSERT_TRUE(netio::sendTo(peer, s.localAddress(), answer, error)) << error;
    netio::Socket *const atS[] = {&s};
    ASSERT_TRUE(netio::waitReadable(atS, waitMs, ready, error) && ready[0]) << error;
    ASSERT_EQ(netio::receiveFrom(s, buffer, from, error), 4) << error;
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), answer) << "the stranger's datagram is not heard";
    EXPECT_EQ(from, peer.localAddress());
    ASSERT_TRUE(netio::waitReadable(atS, 50, ready, error)) << error;
    EXPECT_FALSE(ready[0]);
}

#ifndef _WIN32
// A port that was free a moment ago and that nobody holds now.
std::uint16_t closedUdpPort() {
    std::string error;
    netio::Socket s = netio::bindUdp(loopback(0), error);
    return s.localAddress().port;
}

// Nothing listens on the peer's port: the datagram is refused, and the
// socket says so on the next receive. (Winsock reports it as WSAECONNRESET
// on a socket that asks for it, as a connected one does here; Wine passes
// no refusal on to a UDP socket at all.)
TEST_F(Netio, AConnectedUdpSocketIsToldWhenThePeersPortRefuses) {
    netio::Socket s = netio::bindUdp(loopback(0), error);
    ASSERT_TRUE(s.valid()) << error;
    ASSERT_TRUE(netio::connectUdp(s, loopback(closedUdpPort()), error)) << error;
    ASSERT_TRUE(netio::sendDatagram(s, std::vector<std::uint8_t>{0x81, 0x09, 0x04, 0x00, 0xFF}, error)) << error;
    netio::Socket *const sockets[] = {&s};
    std::vector<bool> ready;
    ASSERT_TRUE(netio::waitReadable(sockets, waitMs, ready, error)) << error;
    ASSERT_TRUE(ready[0]) << "the refusal wakes a wait";
    std::uint8_t buffer[64];
    netio::Address from;
    error.clear();
    EXPECT_LT(netio::receiveFrom(s, buffer, from, error), 0);
    EXPECT_NE(error.find("cannot receive: "), std::string::npos) << error;
}
#endif

} // namespace
