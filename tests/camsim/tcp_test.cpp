// camsim over TCP with several controllers: replies given together leave
// together, a controller that stops reading is let go while the others are
// served, and a ninth is turned away while eight are busy. And netio's TCP
// sockets, camsim's and ptzhost's, send without waiting for an ACK.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "netio/socket.h"
#include "camsim_process.h"
#include "messages.h"
#include "support/json_lines.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Camsim;
using camsimtest::Fd;
using namespace camsimtest::messages;

using camsimtest::waitMs;

// One answer on fd.
std::string answerOn(int fd) {
    // The deadline covers the whole answer, not each byte, so bytes that trickle in cannot stretch
    // the wait past waitMs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    Bytes answer;
    while (camsimtest::msLeft(until) > 0) {
        // Asking for one byte at a time takes nothing after the terminating FF off the socket; a
        // message behind it stays there for the next read. An empty read just goes round again
        // until the deadline.
        const Bytes one = camsimtest::readBytes(fd, 1, 5);
        answer.insert(answer.end(), one.begin(), one.end());
        if (!one.empty() && one[0] == 0xFF) {
            return camsimtest::hex(answer);
        }
    }
    // A partial answer is dropped here. The text can never equal a hex string, so the caller's
    // comparison fails and shows it.
    return "(nothing)";
}

TEST(CamsimTcp, AnAtOnceCommandsAckAndCompletionBothArriveInOrder) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0"});
    // Port 0 lets the system choose a free port, so the number has to come from the line camsim
    // printed.
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd a(camsimtest::connectTcp(*port));
    ASSERT_TRUE(a.ok());
    // Each round reads both replies before the next command goes out, so no two commands overlap
    // and the ACK and completion carry socket 1 in all twenty rounds.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(camsimtest::writeAll(a.get(), panTiltStop));
        ASSERT_EQ(camsimtest::readMessages(a.get(), 2, waitMs), (std::vector<std::string>{"90 41 FF", "90 51 FF"}))
            << "command " << i;
    }
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

TEST(CamsimTcp, AControllerThatStopsReadingIsLetGoWhileAnotherIsServed) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0"});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd reader(camsimtest::connectTcp(*port));
    Fd flooder(camsimtest::connectTcp(*port, 4096));
    ASSERT_TRUE(reader.ok() && flooder.ok());

    Bytes burst;
    // One burst holds 100 version inquiries. Each answer is 10 bytes, so a burst asks for 1000
    // bytes of replies and a round of eight bursts for up to 8000, none of which the flooder
    // reads.
    for (int i = 0; i < 100; ++i) {
        burst.insert(burst.end(), versionInquiry.begin(), versionInquiry.end());
    }
    // The flooder writes inquiries as fast as camsim takes them and never
    // reads an answer; the reader asks once a round and must be answered
    // every time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool letGo = false;
    int rounds = 0;
    while (!letGo && camsimtest::msLeft(until) > 0) {
        for (int i = 0; i < 8; ++i) {
            // MSG_DONTWAIT keeps a full send buffer from blocking the test, which also has to play
            // the reader. MSG_NOSIGNAL turns a write to a closed connection into an error instead
            // of a SIGPIPE that would end the test process.
            if (::send(flooder.get(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                break; // full (camsim reads slower than this), or already let go
            }
        }
        // The reader asks right after the flood, so a camsim stuck on the flooder's unread replies
        // would show here as "(nothing)".
        ASSERT_TRUE(camsimtest::writeAll(reader.get(), modeInquiry));
        ASSERT_EQ(answerOn(reader.get()), "90 50 02 FF") << "round " << rounds;
        ++rounds;
        // A wait of 0 only polls for the note, so the rounds follow each other without a pause.
        letGo = camsim.process.waitForLine("disconnected: it does not read its replies", 0).has_value();
    }
    const std::string &notes = camsim.process.output();
    EXPECT_FALSE(
        testsupport::findEventHolding(notes, "note", "text", "disconnected: it does not read its replies").is_null())
        << notes;
    ASSERT_TRUE(letGo) << "after " << rounds << " rounds";
    // The note is only camsim's word for it; this checks from the flooder's own end that the
    // connection was closed.
    EXPECT_TRUE(camsimtest::closedByPeer(flooder.get(), waitMs));
    ASSERT_TRUE(camsimtest::writeAll(reader.get(), modeInquiry));
    EXPECT_EQ(answerOn(reader.get()), "90 50 02 FF");

    // A bound on behaviour, not a benchmark: stopping must not wait on any controller.
    EXPECT_EQ(camsim.process.stop(SIGTERM, 1000), 0);
    // Looked for only after the process has stopped, since this event closes the run's output.
    EXPECT_FALSE(testsupport::findEvent(camsim.process.output(), "end").is_null()) << camsim.process.output();
}

TEST(CamsimTcp, ANinthControllerIsRefusedWhileEightAreActive) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0"});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    // The vector keeps all eight connections open until the test ends; closing one would free a
    // place.
    std::vector<std::unique_ptr<Fd>> eight;
    for (int i = 0; i < 8; ++i) {
        eight.push_back(std::make_unique<Fd>(camsimtest::connectTcp(*port)));
        ASSERT_TRUE(eight.back()->ok());
        // An answer proves that camsim has accepted this controller and heard from it, so all
        // eight count as active before the ninth connects.
        ASSERT_TRUE(camsimtest::writeAll(eight.back()->get(), modeInquiry));
        ASSERT_EQ(camsimtest::readMessages(eight.back()->get(), 1, waitMs), std::vector<std::string>{"90 50 02 FF"});
    }
    // The kernel completes the handshake before camsim decides anything, so connecting succeeds
    // and the refusal shows as a close afterwards.
    Fd ninth(camsimtest::connectTcp(*port));
    ASSERT_TRUE(ninth.ok());
    EXPECT_TRUE(camsimtest::closedByPeer(ninth.get(), waitMs));
    ASSERT_TRUE(camsim.process.waitForLine("refused", waitMs));
    const testsupport::Json note =
        testsupport::findEventHolding(camsim.process.output(), "note", "text", "refused");
    EXPECT_NE(note.value("text", "").find("8 controllers connected, none silent for over 60 s"), std::string::npos)
        << note;
    // Turning the ninth away must not cost any of the eight its connection.
    for (const auto &c : eight) {
        ASSERT_TRUE(camsimtest::writeAll(c->get(), modeInquiry));
        EXPECT_EQ(camsimtest::readMessages(c->get(), 1, waitMs), std::vector<std::string>{"90 50 02 FF"});
    }
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

// Reads the option back from the kernel. With TCP_NODELAY off, a small write can be held until
// earlier data is acknowledged. A failed getsockopt counts as false.
bool sendsAtOnce(const netio::Socket &s) {
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(static_cast<int>(s.handle()), IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

TEST(NetioTcp, AcceptedAndConnectedSocketsSendWithoutDelay) {
    std::string error;
    netio::Socket listener = netio::listenTcp(netio::Address::loopback(netio::Family::ipv4, 0), error);
    ASSERT_TRUE(listener.valid()) << error;
    // Connecting before accepting works in one thread because the kernel queues the finished
    // connection on the listener.
    netio::Socket connected = netio::connectTcp(listener.localAddress(), 1000, error);
    ASSERT_TRUE(connected.valid()) << error;
    netio::Address peer;
    netio::Socket accepted = netio::acceptTcp(listener, peer, error);
    ASSERT_TRUE(accepted.valid()) << error;
    // The option belongs to each socket and governs only what that end sends, so both ends are
    // checked.
    EXPECT_TRUE(sendsAtOnce(connected));
    EXPECT_TRUE(sendsAtOnce(accepted));
}

} // namespace
