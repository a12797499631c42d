// The camsim executable, started and stopped by each test, reached as a
// controller reaches it: over its pseudo-terminal, over TCP, and over UDP
// with the VISCA-over-IP header checked byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "camsim_process.h"
#include "messages.h"
#include "support/json_lines.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Fd;
using camsimtest::hex;
using namespace camsimtest::messages;

using camsimtest::waitMs;

// In these drives the fifth byte is the pan speed, here 0xA6, and the last two before FF the
// direction: 02 03 pans right with no tilt, 03 03 stops both axes.
const Bytes panRightA6 = {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
const Bytes stop = {0x81, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF};

using camsimtest::Camsim;
using camsimtest::datagram;
using testsupport::findEvent;
using testsupport::Json;

// What camsim's --json listening line says of the endpoint.
Json listening(const Camsim &camsim) {
    // With exceptions off, text that is not JSON parses to a discarded value, which is no object.
    // The caller then gets an empty object, so value() returns its default and the expectation
    // fails with the line printed, where a throw would hide it.
    const Json line = Json::parse(camsim.line, nullptr, false);
    return line.is_object() ? line : Json::object();
}

// Camera's final state in camsim's --json output; null when there is none.
Json finalState(const std::string &out, int camera) {
    return findEvent(out, "camera_state", {{"camera", camera}});
}

// The preset goes in as given; 0xFF would read as the terminator and end the message a byte early.
Bytes recall(std::uint8_t preset) { return {0x81, 0x01, 0x04, 0x3F, 0x02, preset, 0xFF}; }

TEST(CamsimPty, AnswersOnTheLineAndPrintsTheFinalStateOnSigterm) {
    // The process id keeps the links of test runs side by side apart.
    const std::string link = ::testing::TempDir() + "camsim-test-" + std::to_string(::getpid());
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "pty", "--link", link});
    // rfind from position 0 is a prefix test: it yields 0 only when the address starts with /dev/.
    // A missing address becomes an empty string and fails.
    ASSERT_EQ(listening(camsim).value("address", "").rfind("/dev/", 0), 0u) << camsim.line;
    Fd line(camsimtest::openLine(link)); // through the link
    ASSERT_TRUE(line.ok());

    // A frame without a readable header gets nothing; the inquiry after it
    // is answered, so the silence is not a lost line.
    ASSERT_TRUE(camsimtest::writeAll(line.get(), {0x01, 0x04, 0x38, 0x02, 0xFF}));
    ASSERT_TRUE(camsimtest::writeAll(line.get(), modeInquiry));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 1, waitMs), (std::vector<std::string>{"90 50 02 FF"}));

    // Two recalls hold both sockets; a third command gets buffer full.
    ASSERT_TRUE(camsimtest::writeAll(line.get(), panRightA6));
    // The drive is acknowledged and completed in socket 1 straight away while the camera goes on
    // panning, so both sockets are free again for the recalls. The pause after it gives them a
    // distance to travel.
    EXPECT_EQ(camsimtest::readMessages(line.get(), 2, waitMs),
              (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    ::usleep(300 * 1000);
    // Stop, two recalls and a mode command go out in one write, so the last arrives while the
    // recalls are still travelling.
    Bytes burst = stop;
    for (const Bytes &m : {recall(1), recall(2), Bytes{0x81, 0x01, 0x04, 0x38, 0x03, 0xFF}}) {
        burst.insert(burst.end(), m.begin(), m.end());
    }
    ASSERT_TRUE(camsimtest::writeAll(line.get(), burst));
    // Stop takes and frees socket 1 (41, 51), recall 1 takes it again (41), recall 2 gets socket 2
    // (42), and the mode command finds none left (60 03).
    EXPECT_EQ(camsimtest::readMessages(line.get(), 5, waitMs),
              (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 41 FF", "90 42 FF", "90 60 03 FF"}));
    // Both complete once the camera is back home (some 200 ms at 60 deg/s).
    EXPECT_EQ(camsimtest::readMessages(line.get(), 2, waitMs),
              (std::vector<std::string>{"90 51 FF", "90 52 FF"}));

    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = camsim.process.output();
    const Json state = finalState(out, 1);
    // The default of -1 makes a missing field fail; 0 would pass for a camera at home.
    EXPECT_EQ(state.value("pan_degrees", -1.0), 0.0) << out;
    EXPECT_EQ(state.value("last_recalled", Json()), 2) << out;
    EXPECT_FALSE(findEvent(out, "message", {{"bytes", "81 01 04 3F 02 01 FF"}, {"meaning", "preset recall: 1"}}).is_null())
        << out;
    // lstat looks at the link itself. stat would follow it and also fail on a link left behind
    // whose terminal is gone.
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link is removed at the end";
}

// The name serves twice, in the link's path and as the test's suffix, so it must keep to letters,
// digits and underscores.
struct StopSignal {
    int number;
    const char *name;
};

class CamsimStops : public testing::TestWithParam<StopSignal> {};

TEST_P(CamsimStops, OnTheSignalWithTheFinalStateAndRemovesTheLink) {
    const std::string link = ::testing::TempDir() + "camsim-stop-" + GetParam().name + "-" + std::to_string(::getpid());
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "pty", "--link", link});
    ASSERT_EQ(listening(camsim).value("transport", ""), "pty") << camsim.line;
    Fd line(camsimtest::openLine(link));
    ASSERT_TRUE(line.ok());
    ASSERT_TRUE(camsimtest::writeAll(line.get(), modeInquiry));
    EXPECT_EQ(camsimtest::readMessages(line.get(), 1, waitMs), (std::vector<std::string>{"90 50 02 FF"}));

    // Status 0 means camsim handled the signal and exited by itself.
    EXPECT_EQ(camsim.process.stop(GetParam().number, waitMs), 0);
    const std::string &out = camsim.process.output();
    EXPECT_FALSE(finalState(out, 1).is_null()) << out;
    // The one message counted is the inquiry sent above.
    EXPECT_EQ(testsupport::lastEvent(out, "end").value("messages", -1), 1) << out;
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link is removed at the end";
}

INSTANTIATE_TEST_SUITE_P(Signals, CamsimStops,
                         testing::Values(StopSignal{SIGHUP, "SIGHUP"}, StopSignal{SIGQUIT, "SIGQUIT"},
                                         StopSignal{SIGINT, "SIGINT"}, StopSignal{SIGTERM, "SIGTERM"}),
                         [](const testing::TestParamInfo<StopSignal> &signal) { return std::string(signal.param.name); });

TEST(CamsimTcp, CutsTheStreamIntoMessagesAndAnswersEachConnection) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0", "--cameras", "2"});
    // Port 0 lets the system choose a free port, so the real one has to be read from the listening
    // line.
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd a(camsimtest::connectTcp(*port));
    Fd b(camsimtest::connectTcp(*port));
    ASSERT_TRUE(a.ok() && b.ok());

    // One message in two writes, and two messages in one.
    ASSERT_TRUE(camsimtest::writeAll(a.get(), {0x82, 0x09, 0x04}));
    ::usleep(50 * 1000);
    // The first two bytes finish 82 09 04 38 FF, an inquiry to camera 2; the rest is a whole
    // inquiry to camera 1. Replies start with the camera's address plus 8 in the high half: A0 for
    // 2, 90 for 1.
    ASSERT_TRUE(camsimtest::writeAll(a.get(), {0x38, 0xFF, 0x81, 0x09, 0x00, 0x02, 0xFF}));
    EXPECT_EQ(camsimtest::readMessages(a.get(), 2, waitMs),
              (std::vector<std::string>{"A0 50 02 FF", "90 50 4B 58 07 80 01 10 02 FF"}));

    // Longer than 16 bytes: message length error; each reply on its own connection.
    Bytes longMessage(20, 0x00);
    longMessage.front() = 0x81;
    longMessage.back() = 0xFF;
    ASSERT_TRUE(camsimtest::writeAll(b.get(), longMessage));
    EXPECT_EQ(camsimtest::readMessages(b.get(), 1, waitMs), (std::vector<std::string>{"90 60 01 FF"}));
    // Silence can only be shown by waiting, so this read is kept to 200 ms. The reply to b has
    // already been read, so a copy sent to a would be due by now.
    EXPECT_TRUE(camsimtest::readBytes(a.get(), 1, 200).empty());

    EXPECT_EQ(camsim.process.stop(SIGINT, waitMs), 0);
    EXPECT_FALSE(finalState(camsim.process.output(), 2).is_null()) << camsim.process.output();
}

TEST(CamsimTcp, MakesTheFaultAndTheDelayItIsAskedFor) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0", "--fault", "busy", "--reply-delay", "50"});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd a(camsimtest::connectTcp(*port));
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(camsimtest::writeAll(a.get(), panRightA6));
    // The busy fault lets the ACK through, then ends socket 1 with error 41, not executable, in
    // place of the completion 51.
    EXPECT_EQ(camsimtest::readMessages(a.get(), 2, waitMs), (std::vector<std::string>{"90 41 FF", "90 61 41 FF"}));
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    // Not carried out: the camera never moved.
    EXPECT_EQ(finalState(camsim.process.output(), 1).value("pan_degrees", -1.0), 0.0) << camsim.process.output();
    EXPECT_EQ(listening(camsim).value("fault", ""), "busy") << camsim.line;
    EXPECT_EQ(listening(camsim).value("reply_delay_ms", -1), 50) << camsim.line;
}

// A timeout turns into text, so a missing reply shows up as a readable mismatch.
std::string nextDatagram(int fd) {
    const auto d = camsimtest::receiveDatagram(fd, waitMs);
    return d ? hex(*d) : "(nothing)";
}

TEST(CamsimUdp, AnswersWithTheHeaderAndTheSequenceNumberAndDropsBadDatagrams) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "udp:127.0.0.1:0", "--cameras", "3", "--json"});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd udp(camsimtest::udpSocket());

    // The header is two bytes of type, two of payload length and four of sequence number, high
    // byte first. Control type 02 00 with payload 01 is RESET, answered by type 02 01.
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, datagram(0x0200, 0, {0x01})));
    EXPECT_EQ(nextDatagram(udp.get()), "02 01 00 01 00 00 00 00 01");

    // Address Set goes in with 1 and each of the three cameras takes a number, so it comes back
    // with 4.
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, datagram(0x0100, 1, {0x88, 0x30, 0x01, 0xFF})));
    EXPECT_EQ(nextDatagram(udp.get()), "01 11 00 04 00 00 00 01 88 30 04 FF");

    // Four different bytes in the number would expose a swapped byte order. The ACK and the
    // completion both repeat it.
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, datagram(0x0100, 0x01020304, panRightA6)));
    EXPECT_EQ(nextDatagram(udp.get()), "01 11 00 03 01 02 03 04 90 41 FF");
    EXPECT_EQ(nextDatagram(udp.get()), "01 11 00 03 01 02 03 04 90 51 FF");

    // A length that does not match: dropped, not answered. An unknown type:
    // answered with the control reply 0F 02. Both counted.
    Bytes badLength = datagram(0x0110, 5, modeInquiry);
    // This is the low byte of the length field.
    badLength[3] = 9;
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, badLength));
    Bytes badType = datagram(0x0110, 6, modeInquiry);
    badType[1] = 0x55;
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, badType));
    // The next datagram to arrive carries number 6, which shows that number 5 went unanswered
    // without waiting out a silence.
    EXPECT_EQ(nextDatagram(udp.get()), "02 01 00 02 00 00 00 06 0F 02");
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, datagram(0x0110, 7, {0x83, 0x09, 0x04, 0x38, 0xFF})));
    EXPECT_EQ(nextDatagram(udp.get()), "01 11 00 04 00 00 00 07 B0 50 02 FF");

    ::usleep(500 * 1000);
    ASSERT_TRUE(camsimtest::sendDatagram(udp.get(), *port, datagram(0x0100, 8, stop)));
    EXPECT_EQ(nextDatagram(udp.get()), "01 11 00 03 00 00 00 08 90 41 FF");
    EXPECT_EQ(nextDatagram(udp.get()), "01 11 00 03 00 00 00 08 90 51 FF");

    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = camsim.process.output();
    EXPECT_EQ(testsupport::lastEvent(out, "end").value("datagrams_dropped", -1), 2) << out;
    // Camera 1 panned for the half second before the stop; camera 3 never.
    const Json panned = finalState(out, 1);
    EXPECT_EQ(panned.value("address", 0), 1) << out;
    // Over half a second these bounds admit 40 to just under 60 degrees a second, with some room
    // for a sleep that overruns.
    EXPECT_GE(panned.value("pan_degrees", -1.0), 20.0) << out;
    EXPECT_LT(panned.value("pan_degrees", -1.0), 30.0) << out;
    const Json still = finalState(out, 3);
    EXPECT_EQ(still.value("address", 0), 3) << out;
    EXPECT_EQ(still.value("pan_degrees", -1.0), 0.0) << out;
}

TEST(CamsimUdp, ATakenPortIsAClearError) {
    // This socket has to stay open to the end of the test, since it is what holds the port.
    Fd taken(camsimtest::udpSocket());
    const std::string port = std::to_string(camsimtest::localPort(taken.get()));
    testsupport::ChildProcess camsim;
    ASSERT_TRUE(camsim.start({CAMSIM_PATH, "--listen", "udp:" + port}));
    // Signal 0 asks for no signal: camsim has to end by itself, with status 1.
    EXPECT_EQ(camsim.stop(0, waitMs), 1);
    // The argument named only a port, so the message also shows the host defaulting to 127.0.0.1.
    EXPECT_NE(camsim.errors().find("cannot bind UDP 127.0.0.1:" + port), std::string::npos) << camsim.errors();
}

} // namespace
