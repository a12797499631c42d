// The camsim executable with the faults of its endpoints (the network's
// over UDP, the line's on the pty, the closing connection over TCP), each
// shown by what a controller sees and by its count in the end line; and
// one camsim on a pty, TCP and UDP at once, with one chain behind them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "camsim_process.h"
#include "messages.h"
#include "record/record_reader.h"
#include "support/child_process.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Camsim;
using camsimtest::datagram;
using camsimtest::Fd;
using camsimtest::hex;
using namespace camsimtest::messages;

using camsimtest::waitMs;
constexpr std::uint16_t inquiryType = 0x0110;

const Bytes panTiltInquiry = {0x81, 0x09, 0x06, 0x12, 0xFF};
// Pan to 40 degrees, tilt 0.
const Bytes absoluteTo40 = {0x81, 0x01, 0x06, 0x02, 0x28, 0x28, 0x00, 0x0F, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
const std::string at40 = "90 50 00 0F 0A 00 00 00 00 00 FF";

// The end line once camsim stopped: "end: ... faults: loss 3".
std::string endLine(Camsim &camsim) {
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = camsim.process.output();
    const std::size_t at = out.rfind("\nend: ");
    return at == std::string::npos ? out : out.substr(at + 1);
}

std::vector<std::string> datagramsWithin(int fd, int timeoutMs) {
    std::vector<std::string> got;
    while (const auto d = camsimtest::receiveDatagram(fd, timeoutMs)) {
        got.push_back(hex(*d));
    }
    return got;
}

struct Udp {
    explicit Udp(std::vector<std::string> faults) {
        std::vector<std::string> args = {"--listen", "udp:0", "--seed", "1"};
        for (const std::string &f : faults) {
            args.insert(args.end(), {"--fault", f});
        }
        camsim = std::make_unique<Camsim>(CAMSIM_PATH, args);
        port = camsimtest::listeningPort(camsim->line).value_or(0);
    }
    bool inquire(const Bytes &message, std::uint32_t sequence) {
        return camsimtest::sendDatagram(socket.get(), port, datagram(inquiryType, sequence, message));
    }
    std::unique_ptr<Camsim> camsim;
    unsigned port = 0;
    Fd socket{camsimtest::udpSocket()};
};

TEST(UdpFaults, LossLosesEveryDatagramAtCertainty) {
    Udp udp({"loss=1"});
    ASSERT_NE(udp.port, 0u) << udp.camsim->line;
    EXPECT_NE(udp.camsim->line.find("fault loss=1, seed 1"), std::string::npos) << udp.camsim->line;
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(udp.inquire(modeInquiry, i));
    }
    EXPECT_TRUE(datagramsWithin(udp.socket.get(), 300).empty());
    const std::string end = endLine(*udp.camsim);
    EXPECT_NE(end.find("end: 0 messages"), std::string::npos) << end;
    EXPECT_NE(end.find("faults: loss 3"), std::string::npos) << end;
    // The controller's report card has them too.
    EXPECT_NE(udp.camsim->process.output().find("  faults met: loss 3\n"), std::string::npos)
        << udp.camsim->process.output();
}

// Duplicated on the way in, the inquiry is answered twice; each answer is
// duplicated on the way out.
TEST(UdpFaults, DuplicateCarriesOutTwiceAndAnswersTwice) {
    Udp udp({"duplicate=1"});
    ASSERT_NE(udp.port, 0u) << udp.camsim->line;
    ASSERT_TRUE(udp.inquire(modeInquiry, 5));
    const std::string answer = "01 11 00 04 00 00 00 05 90 50 02 FF";
    EXPECT_EQ(datagramsWithin(udp.socket.get(), 300), (std::vector<std::string>(4, answer)));
    const std::string end = endLine(*udp.camsim);
    EXPECT_NE(end.find("end: 2 messages"), std::string::npos) << end;
    EXPECT_NE(end.find("faults: duplicate 3"), std::string::npos) << end;
}

// The first datagram is held back until the second has passed: camsim
// carries out the version inquiry before the mode inquiry sent first.
TEST(UdpFaults, ReorderHoldsADatagramBehindTheNext) {
    Udp udp({"reorder=1"});
    ASSERT_NE(udp.port, 0u) << udp.camsim->line;
    ASSERT_TRUE(udp.inquire(modeInquiry, 1));
    ASSERT_TRUE(udp.inquire(versionInquiry, 2));
    const auto got = datagramsWithin(udp.socket.get(), 300);
    EXPECT_EQ(got.size(), 2u);
    const std::string end = endLine(*udp.camsim);
    const std::string &out = udp.camsim->process.output();
    const std::size_t version = out.find("message  81 09 00 02 FF");
    const std::size_t mode = out.find("message  81 09 04 38 FF");
    ASSERT_NE(version, std::string::npos) << out;
    ASSERT_NE(mode, std::string::npos) << out;
    EXPECT_LT(version, mode) << out;
    // Held on the way in, the mode inquiry; on the way out, the version's answer.
    EXPECT_NE(end.find("faults: reorder 2"), std::string::npos) << end;
}

TEST(UdpFaults, ReplyPortSendsTheRepliesToAnotherPortOfTheSender) {
    Fd other(camsimtest::udpSocket());
    const unsigned otherPort = camsimtest::localPort(other.get());
    Udp udp({"reply-port=" + std::to_string(otherPort)});
    ASSERT_NE(udp.port, 0u) << udp.camsim->line;
    ASSERT_TRUE(udp.inquire(modeInquiry, 9));
    EXPECT_EQ(datagramsWithin(other.get(), 300), (std::vector<std::string>{"01 11 00 04 00 00 00 09 90 50 02 FF"}));
    EXPECT_TRUE(datagramsWithin(udp.socket.get(), 100).empty());
    EXPECT_NE(endLine(*udp.camsim).find("faults: reply-port 1"), std::string::npos);
}

TEST(UdpFaults, DisconnectAfterHearsASenderNoMore) {
    Udp udp({"disconnect-after=1"});
    ASSERT_NE(udp.port, 0u) << udp.camsim->line;
    ASSERT_TRUE(udp.inquire(modeInquiry, 1));
    EXPECT_EQ(datagramsWithin(udp.socket.get(), 300).size(), 1u);
    ASSERT_TRUE(udp.inquire(modeInquiry, 2));
    EXPECT_TRUE(datagramsWithin(udp.socket.get(), 300).empty());
    Fd other(camsimtest::udpSocket());
    ASSERT_TRUE(camsimtest::sendDatagram(other.get(), udp.port, datagram(inquiryType, 1, modeInquiry)));
    EXPECT_EQ(datagramsWithin(other.get(), 300).size(), 1u) << "each sender has its own count";
    const std::string end = endLine(*udp.camsim);
    EXPECT_NE(end.find("end: 2 messages"), std::string::npos) << end;
    EXPECT_NE(end.find("faults: disconnect-after 2"), std::string::npos) << end;
}

// Also when the replies are late (a reply delay, the measured pace): the
// connection waits for them, so that each reply logged as sent was sent.
TEST(TcpFaults, DisconnectAfterClosesTheConnectionOnceItsRepliesLeft) {
    for (const std::vector<std::string> &late :
         {std::vector<std::string>{}, {"--reply-delay", "700"}, {"--profile", "measured"}}) {
        std::vector<std::string> args = {"--listen", "tcp:0", "--fault", "disconnect-after=2"};
        args.insert(args.end(), late.begin(), late.end());
        Camsim camsim(CAMSIM_PATH, args);
        const auto port = camsimtest::listeningPort(camsim.line);
        ASSERT_TRUE(port) << camsim.line;
        Fd tcp(camsimtest::connectTcp(*port));
        ASSERT_TRUE(camsimtest::writeAll(tcp.get(), modeInquiry));
        ASSERT_TRUE(camsimtest::writeAll(tcp.get(), panTiltStop));
        EXPECT_EQ(camsimtest::readMessages(tcp.get(), 3, waitMs),
                  (std::vector<std::string>{"90 50 02 FF", "90 41 FF", "90 51 FF"}))
            << late.size();
        EXPECT_TRUE(camsimtest::closedByPeer(tcp.get(), waitMs));
        const std::string end = endLine(camsim);
        EXPECT_NE(camsim.process.output().find("closed after 2 messages (disconnect-after)"), std::string::npos)
            << camsim.process.output();
        EXPECT_NE(end.find("end: 2 messages, 0 not answered"), std::string::npos) << end;
        EXPECT_NE(end.find("faults: disconnect-after 1"), std::string::npos) << end;
    }
}

// A message lost on the way in is recorded, as lost, though no camera saw it.
TEST(UdpFaults, AMessageLostOnTheWayInIsRecordedAsLost) {
    const std::string record = ::testing::TempDir() + "lost-record-" + std::to_string(::getpid()) + ".jsonl";
    Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0", "--fault", "loss=1", "--record", record});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd s(camsimtest::udpSocket());
    ASSERT_TRUE(camsimtest::sendDatagram(s.get(), *port, datagram(inquiryType, 7, modeInquiry)));
    EXPECT_FALSE(camsimtest::receiveDatagram(s.get(), 300));
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::vector<record::Line> lines = record::readLines(testsupport::readFile(record));
    std::remove(record.c_str());
    ASSERT_EQ(lines.size(), 1u) << camsim.process.output();
    EXPECT_EQ(lines[0].direction, "message");
    EXPECT_EQ(lines[0].sequence, 7u);
    EXPECT_EQ(lines[0].payloadType, "01 10");
    EXPECT_EQ(lines[0].bytes, "81 09 04 38 FF");
    EXPECT_EQ(lines[0].fault, "loss");
}

// A travel job's completion due after its connection closed is not logged
// as sent: a note says it was not.
TEST(TcpFaults, ACompletionDueAfterTheConnectionClosedIsNotLoggedAsSent) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0", "--fault", "disconnect-after=1"});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd tcp(camsimtest::connectTcp(*port));
    const Bytes zoomHalfASecond = {0x81, 0x01, 0x04, 0x47, 0x00, 0x04, 0x00, 0x00, 0xFF};
    ASSERT_TRUE(camsimtest::writeAll(tcp.get(), zoomHalfASecond));
    EXPECT_EQ(camsimtest::readMessages(tcp.get(), 1, waitMs), std::vector<std::string>{"90 41 FF"});
    EXPECT_TRUE(camsimtest::closedByPeer(tcp.get(), waitMs));
    ASSERT_TRUE(camsim.process.waitForLine("not sent: ", waitMs)) << camsim.process.output();
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = camsim.process.output();
    EXPECT_NE(out.find("note     reply 90 51 FF not sent: tcp connection 1 is closed"), std::string::npos) << out;
    EXPECT_EQ(out.find("reply    90 51 FF"), std::string::npos) << out;
}

// --fault garbage replaces every reply: each one is on the card's faults.
TEST(TcpFaults, GarbageIsCountedOnTheCard) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0", "--fault", "garbage"});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd tcp(camsimtest::connectTcp(*port));
    ASSERT_TRUE(camsimtest::writeAll(tcp.get(), panTiltStop));
    EXPECT_EQ(camsimtest::readMessages(tcp.get(), 2, waitMs), (std::vector<std::string>{"00 5A A5 FF", "00 5A A5 FF"}));
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_NE(camsim.process.output().find(" messages: clean\n  faults met: garbage 2\n"), std::string::npos)
        << camsim.process.output();
}

// The faults of the message path over TCP, with their counts in the text
// end line and in the JSON end event.
TEST(TcpFaults, MessagePathFaultsAreCountedInTextAndJson) {
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"--listen", "tcp:0", "--fault", "latency=1", "--fault", "no-completion",
                                         "--fault", "slow-inquiry=1"};
        if (json) {
            args.push_back("--json");
        }
        Camsim camsim(CAMSIM_PATH, args);
        const auto port = camsimtest::listeningPort(camsim.line);
        ASSERT_TRUE(port) << camsim.line;
        Fd tcp(camsimtest::connectTcp(*port));
        ASSERT_TRUE(camsimtest::writeAll(tcp.get(), panTiltStop));
        EXPECT_EQ(camsimtest::readMessages(tcp.get(), 1, waitMs), (std::vector<std::string>{"90 41 FF"}));
        ASSERT_TRUE(camsimtest::writeAll(tcp.get(), modeInquiry));
        EXPECT_EQ(camsimtest::readMessages(tcp.get(), 1, waitMs), (std::vector<std::string>{"90 50 02 FF"}));
        const std::string end = endLine(camsim);
        if (json) {
            EXPECT_NE(end.find("\"faults\":{\"latency\":2,\"no-completion\":1,\"slow-inquiry\":1}"), std::string::npos)
                << end;
        } else {
            EXPECT_NE(end.find("faults: latency 2, no-completion 1, slow-inquiry 1"), std::string::npos) << end;
        }
    }
}

// Every reply garbled: one byte of the four differs.
TEST(PtyFaults, GarbleChangesAByteOfEachReply) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "pty", "--fault", "garble=1", "--seed", "5"});
    const auto path = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(path) << camsim.line;
    Fd line(camsimtest::openLine(*path));
    ASSERT_TRUE(camsimtest::writeAll(line.get(), modeInquiry));
    const Bytes got = camsimtest::readBytes(line.get(), 4, waitMs);
    const Bytes clean = {0x90, 0x50, 0x02, 0xFF};
    ASSERT_EQ(got.size(), 4u);
    int changed = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        changed += got[i] != clean[i] ? 1 : 0;
    }
    EXPECT_EQ(changed, 1) << hex(got);
    EXPECT_NE(endLine(camsim).find("faults: garble 1"), std::string::npos);
}

TEST(PtyFaults, NetworkChangeIsTheFirstThingOnTheLineAndDisconnectAfterSilencesIt) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "pty", "--cameras", "2", "--fault", "network-change", "--fault",
                                "disconnect-after=1"});
    const auto path = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(path) << camsim.line;
    Fd line(camsimtest::openLine(*path));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 2, waitMs), (std::vector<std::string>{"90 38 FF", "A0 38 FF"}));
    ASSERT_TRUE(camsimtest::writeAll(line.get(), modeInquiry));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 1, waitMs), (std::vector<std::string>{"90 50 02 FF"}));
    ASSERT_TRUE(camsimtest::writeAll(line.get(), modeInquiry));
    EXPECT_TRUE(camsimtest::readBytes(line.get(), 1, 300).empty());
    const std::string end = endLine(camsim);
    EXPECT_NE(end.find("end: 1 messages"), std::string::npos) << end;
    EXPECT_NE(end.find("faults: disconnect-after 1, network-change 2"), std::string::npos) << end;
}

// At 9600 baud a frame written in one write is on time; a second one
// written right behind it came faster than the line carries: its bytes are
// taken at the line's pace and counted, and the controller, which wrote it
// before the first one's answer, breaks before-ack.
TEST(PacedPty, CountsTheBytesOfAFrameWrittenBehindAnotherAndGradesThem) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "pty"});
    const auto path = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(path) << camsim.line;
    Fd line(camsimtest::openLine(*path));
    ASSERT_TRUE(camsimtest::writeAll(line.get(), modeInquiry));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 1, waitMs), (std::vector<std::string>{"90 50 02 FF"}));
    Bytes two = modeInquiry;
    two.insert(two.end(), versionInquiry.begin(), versionInquiry.end());
    ASSERT_TRUE(camsimtest::writeAll(line.get(), two));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 2, waitMs),
              (std::vector<std::string>{"90 50 02 FF", "90 50 4B 58 07 80 01 10 02 FF"}));
    const std::string end = endLine(camsim);
    EXPECT_NE(end.find("end: 3 messages, 0 not answered, 0 datagrams dropped, 5 bytes faster than the line"),
              std::string::npos)
        << end;
    EXPECT_NE(camsim.process.output().find("\n  before-ack              1    breach  first at "), std::string::npos)
        << camsim.process.output();
    EXPECT_NE(camsim.process.output().find(": 81 09 00 02 FF: sent 0 ms after 81 09 04 38 FF, which had no answer yet"),
              std::string::npos)
        << camsim.process.output();
}

// One camsim on a pty, TCP and UDP: a move sent over TCP is read back over
// UDP and over the pty, and each endpoint gets only its own replies.
TEST(SeveralEndpoints, ShareOneChainOfCameras) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "pty", "--listen", "tcp:0", "--listen", "udp:0", "--instant"});
    const auto path = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(path) << camsim.line;
    const auto tcpLine = camsim.process.waitForLine("listening on tcp", waitMs);
    const auto udpLine = camsim.process.waitForLine("listening on udp", waitMs);
    ASSERT_TRUE(tcpLine && udpLine) << camsim.process.output();
    const auto tcpPort = camsimtest::listeningPort(*tcpLine);
    const auto udpPort = camsimtest::listeningPort(*udpLine);
    ASSERT_TRUE(tcpPort && udpPort) << camsim.process.output();
    Fd line(camsimtest::openLine(*path));
    Fd tcp(camsimtest::connectTcp(*tcpPort));
    Fd udp(camsimtest::udpSocket());

    ASSERT_TRUE(camsimtest::writeAll(tcp.get(), absoluteTo40));
    EXPECT_EQ(camsimtest::readMessages(tcp.get(), 2, waitMs), (std::vector<std::string>{"90 41 FF", "90 51 FF"}))
        << "with --instant the move completes at once";
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *udpPort, datagram(inquiryType, 3, panTiltInquiry)));
    EXPECT_EQ(datagramsWithin(udp.get(), 500), (std::vector<std::string>{"01 11 00 0B 00 00 00 03 " + at40}));
    ASSERT_TRUE(camsimtest::writeAll(line.get(), panTiltInquiry));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 1, waitMs), (std::vector<std::string>{at40}));
    // A stop from the pty ends a drive started over UDP.
    const Bytes panLeft = {0x81, 0x01, 0x06, 0x01, 0x28, 0x28, 0x01, 0x03, 0xFF};
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *udpPort, Bytes(panLeft)));
    EXPECT_EQ(datagramsWithin(udp.get(), 300), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    ASSERT_TRUE(camsimtest::writeAll(line.get(), panTiltStop));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 2, waitMs), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    EXPECT_TRUE(camsimtest::readBytes(tcp.get(), 1, 200).empty()) << "the other endpoints' replies stay theirs";

    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = camsim.process.output();
    EXPECT_NE(out.find("end: 5 messages, 0 not answered"), std::string::npos) << out;
    EXPECT_NE(out.find("pan/tilt            pan stop speed 01"), std::string::npos) << out;
}

} // namespace
