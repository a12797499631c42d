// camsim's report cards, graded from outside: a controller of the test's
// own, plain bytes over TCP and UDP, breaks each rule once and is graded
// with each rule named, counted once, with its first example (and --grade
// exits 1); a careful one over the pty is graded clean (exit 0), also on
// SIGUSR1 while camsim runs. The record of the run holds every message and
// reply.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "camsim_process.h"
#include "messages.h"
#include "reference_link.h"
#include "wire.h"
#include "record/record_reader.h"
#include "support/child_process.h"
#include "support/json_lines.h"

namespace {

using camsimtest::Bytes;
using camsimtest::bytesOf;
using camsimtest::Camsim;
using camsimtest::Fd;
using namespace camsimtest::messages;

using camsimtest::waitMs;

// The report_card event of the controller, from camsim's JSON output.
std::string cardOf(const std::string &out, const std::string &controller) {
    // Scans line by line and returns the first matching card whole, or an empty string, which the
    // callers' checks treat as a failure. The match needs event, type and controller next to each
    // other in that order, and the quote after the name stops port 4012 from matching 40123.
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("\"event\":\"report_card\",\"controller\":\"" + controller + "\"") != std::string::npos) {
            return line;
        }
    }
    return "";
}

// The test's own local port is the peer port camsim sees, so this gives the name camsim prints for
// the connection. It needs the socket still open, and holds for IPv4 loopback only.
std::string tcpName(int fd) { return "tcp 127.0.0.1:" + std::to_string(camsimtest::localPort(fd)); }
std::string udpName(int fd) { return "udp 127.0.0.1:" + std::to_string(camsimtest::localPort(fd)); }

// Sends the message and reads the replies it brings, count of them.
std::vector<std::string> exchange(int fd, const std::string &hex, std::size_t count) {
    // A marker instead of an empty list, so a failed write cannot pass where no reply is expected.
    if (!camsimtest::writeAll(fd, bytesOf(hex))) {
        return {"(not sent)"};
    }
    // For a count of 0 the call waits 200 ms to show that nothing comes. Otherwise it may wait up
    // to waitMs, but a passing test gets its replies sooner.
    return camsimtest::readMessages(fd, count, count == 0 ? 200 : waitMs);
}

// One expected entry of a card; firstBytes is the example in hex, as the card prints it.
struct Broken {
    const char *rule;
    const char *severity;
    const char *firstBytes;
};

// The messages depend on their order: sockets are filled, then cleared, and camera 2 goes into
// standby and back. Each step is meant to break its rule once, so an extra message or a changed
// order can alter the counts, the examples and the record totals checked at the end.
TEST(CamsimReportCard, AControllerThatBreaksEachRuleOnceIsGradedWithEachRuleAndItsFirstExample) {
    // The process id keeps runs in parallel from writing to the same record.
    const std::string record = ::testing::TempDir() + "card-record-" + std::to_string(::getpid()) + ".jsonl";
    // Port 0 lets the system choose a free port, which is then read back from the listening line.
    // Two cameras leave address 3 unused for the no-such-camera rule.
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0", "--cameras", "2", "--grade", "--json", "--record", record});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    EXPECT_NE(camsim.line.find(",\"port\":" + camsim.port()), std::string::npos) << camsim.line;
    Fd c(camsimtest::connectTcp(static_cast<unsigned>(std::stoul(camsim.port()))));
    ASSERT_TRUE(c.ok());
    const std::string me = tcpName(c.get());

    // Two messages in one write: the inquiry goes before the command's ACK.
    EXPECT_EQ(exchange(c.get(), "81 01 04 38 02 FF 81 09 04 38 FF", 3).size(), 3u);
    // This message and the next two get the same syntax error reply, although they break three
    // different rules: an unknown message, a wrong length and a parameter out of range. Only the
    // card tells them apart.
    EXPECT_EQ(exchange(c.get(), "81 01 04 99 02 FF", 1), std::vector<std::string>{"90 60 02 FF"});
    EXPECT_EQ(exchange(c.get(), "81 01 04 47 FF", 1), std::vector<std::string>{"90 60 02 FF"});
    EXPECT_EQ(exchange(c.get(), "81 01 04 39 02 FF", 1), std::vector<std::string>{"90 60 02 FF"});
    std::string overlong = "81";
    // The header, 200 bytes and the terminator make 202 bytes, the length the JSON output is
    // searched for below.
    for (int i = 0; i < 200; ++i) {
        overlong += " 01";
    }
    EXPECT_EQ(exchange(c.get(), overlong + " FF", 1), std::vector<std::string>{"90 60 01 FF"});
    // Nothing answers for address 3, and a broadcast drive command brings no reply either, so both
    // exchanges expect silence.
    EXPECT_TRUE(exchange(c.get(), "83 09 04 00 FF", 0).empty());
    EXPECT_TRUE(exchange(c.get(), "88 01 04 07 02 FF", 0).empty());
    // Cancels socket 1 while no command holds it, which gives the no-socket error.
    EXPECT_EQ(exchange(c.get(), "81 21 FF", 1), std::vector<std::string>{"90 61 05 FF"});
    // Only the ACK is read for this move and the next, so both sockets stay held when the third
    // move arrives and is refused with buffer full. That refusal is the example for two rules:
    // buffer-full as advice, and refused-not-sent-again because the move is never repeated.
    EXPECT_EQ(exchange(c.get(), "81 01 04 47 04 00 00 00 FF", 1), std::vector<std::string>{"90 41 FF"});
    EXPECT_EQ(exchange(c.get(), "81 01 04 48 0C 00 00 00 FF", 1), std::vector<std::string>{"90 42 FF"});
    EXPECT_EQ(exchange(c.get(), "81 01 04 47 01 00 00 00 FF", 1), std::vector<std::string>{"90 60 03 FF"});
    // IF_Clear drops both running moves, so their completions do not turn up among the replies of
    // the later exchanges.
    EXPECT_EQ(exchange(c.get(), "81 01 00 01 FF", 1), std::vector<std::string>{"90 50 FF"});
    EXPECT_EQ(exchange(c.get(), "82 01 04 00 03 FF", 2).size(), 2u);
    // Camera 2 is in standby here: it acknowledges the command and then reports it as not
    // executable. The power is switched on again right after, so the rule is broken once.
    EXPECT_EQ(exchange(c.get(), "82 01 04 33 02 FF", 2), (std::vector<std::string>{"A0 41 FF", "A0 61 41 FF"}));
    EXPECT_EQ(exchange(c.get(), "82 01 04 00 02 FF", 2).size(), 2u);
    EXPECT_EQ(exchange(c.get(), "81 01 06 01 10 10 01 03 FF", 2).size(), 2u);
    ::shutdown(c.get(), SHUT_RDWR); // disconnected with the pan drive running
    // Stopping before the connection is seen to close could end the run without the disconnect
    // having been graded.
    ASSERT_TRUE(camsim.process.waitForLine(" closed", waitMs)) << camsim.process.output();

    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 1) << "--grade with rules broken";
    const std::string &out = camsim.process.output();
    const std::string card = cardOf(out, me);
    ASSERT_FALSE(card.empty()) << out;
    // Eleven breaches and one advice. The sums below take one from the size of this table for the
    // advice, so a new advice row needs that changed too. The overlong message is expected with
    // its leading bytes only.
    const Broken broken[] = {
        {"before-ack", "breach", "81 09 04 38 FF"},
        {"refused-not-sent-again", "breach", "81 01 04 47 01 00 00 00 FF"},
        {"unknown-message", "breach", "81 01 04 99 02 FF"},
        {"wrong-length", "breach", "81 01 04 47 FF"},
        {"bad-parameter", "breach", "81 01 04 39 02 FF"},
        {"too-long", "breach", "81 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01"},
        {"standby-command", "breach", "82 01 04 33 02 FF"},
        {"cancel-empty", "breach", "81 21 FF"},
        {"drive-left-running", "breach", "81 01 06 01 10 10 01 03 FF"},
        {"no-such-camera", "breach", "83 09 04 00 FF"},
        {"broadcast-command", "breach", "88 01 04 07 02 FF"},
        {"buffer-full", "advice", "81 01 04 47 01 00 00 00 FF"},
    };
    for (const Broken &b : broken) {
        // Rule, severity and a count of 1 sit in one string, so a rule that was counted twice is
        // not found.
        const std::string entry = std::string("{\"rule\":\"") + b.rule + "\",\"severity\":\"" + b.severity +
                                  "\",\"count\":1,\"first\":{\"time_ms\":";
        const std::size_t at = card.find(entry);
        ASSERT_NE(at, std::string::npos) << b.rule << "\n" << card;
        // Compares two positions: that of the expected bytes and that of the first bytes member
        // after the entry. They are equal only when this rule's own example has those bytes, not
        // when a later rule's does.
        EXPECT_EQ(card.find(std::string("\"bytes\":\"") + b.firstBytes + "\"", at), card.find("\"bytes\"", at))
            << b.rule << "\n" << card;
    }
    EXPECT_NE(card.find("\"rules_broken\":" + std::to_string(std::size(broken) - 1) + ",\"times_broken\":" +
                        std::to_string(std::size(broken) - 1) + ",\"advice_rules\":1,\"advice_times\":1"),
              std::string::npos)
        << card;
    EXPECT_NE(card.find("disconnected: pan/tilt drive of camera 1 still running"), std::string::npos) << card;
    EXPECT_NE(card.find("both sockets held 81 01 04 47 04 00 00 00 FF (socket 1) and 81 01 04 48 0C 00 00 00 FF "
                        "(socket 2)"),
              std::string::npos)
        << card;
    EXPECT_NE(card.find("never sent again: the controller disconnected"), std::string::npos) << card;
    // Message events name the controller, with its port as a number.
    EXPECT_NE(out.find("\"controller\":\"" + me + "\",\"controller_port\":" +
                       std::to_string(camsimtest::localPort(c.get()))),
              std::string::npos);
    // The overlong message is reported with its full length but with its bytes cut.
    EXPECT_NE(out.find("\"length\":202,\"cut\":true"), std::string::npos);

    // The record: a line for every message (17) and reply (20).
    const std::string text = testsupport::readFile(record);
    std::size_t bad = 0;
    // Lines that cannot be read are counted in bad instead of ending the reading, so damage is
    // reported with the whole text.
    const std::vector<record::Line> lines = record::readLines(text, &bad);
    EXPECT_EQ(bad, 0u) << text;
    std::size_t messages = 0;
    std::size_t replies = 0;
    for (const record::Line &line : lines) {
        messages += line.direction == "message" ? 1 : 0;
        replies += line.direction == "reply" ? 1 : 0;
        EXPECT_EQ(line.controller, me) << record::writeLine(line);
        EXPECT_EQ(line.fault, "") << record::writeLine(line);
    }
    EXPECT_EQ(messages, 17u);
    EXPECT_EQ(replies, 20u);
    // Stops the test before the first two lines are indexed.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].camera, 1u);
    EXPECT_EQ(lines[0].bytes, "81 01 04 38 02 FF");
    EXPECT_EQ(lines[0].length, 6u);
    EXPECT_EQ(lines[0].name, "focus-auto");
    EXPECT_EQ(lines[1].name, "focus-mode");
    // The members in the order of the format, as camsim always wrote them.
    EXPECT_NE(text.find("\"camera\":1,\"bytes\":\"81 01 04 38 02 FF\",\"length\":6,\"name\":\"focus-auto\""),
              std::string::npos)
        << text;
    std::remove(record.c_str());
}

// Overwrites the low byte of the header's length field, leaving the payload as it is. The datagram
// is taken by value, so the caller's stays unchanged; it needs at least four bytes.
Bytes withLength(Bytes d, std::uint8_t length) {
    d[3] = length;
    return d;
}

// Two sockets talk to one camsim, so faults of the careless sender must not appear on the card of
// the careful one, nor disturb its sequence numbers.
TEST(CamsimReportCard, OverUdpTheHeaderRulesAreGradedPerSender) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0", "--grade", "--json"});
    const auto port = camsimtest::listeningPort(camsim.line);
    ASSERT_TRUE(port) << camsim.line;
    Fd careless(camsimtest::udpSocket());
    Fd careful(camsimtest::udpSocket());
    // Waits for each answer before the next datagram goes, so replies cannot be mistaken for one
    // another. A failed ASSERT here leaves only the lambda, and the test goes on.
    const auto send = [&](const Fd &from, const Bytes &d, bool answered) {
        ASSERT_TRUE(camsimtest::sendDatagram(from.get(), *port, d));
        EXPECT_EQ(camsimtest::receiveDatagram(from.get(), answered ? waitMs : 200).has_value(), answered);
    };
    // The first number is taken as it comes: starting at 1 without a RESET earns only the no-reset
    // advice.
    send(careless, camsimtest::datagram(0x0110, 1, modeInquiry), true);
    send(careless, camsimtest::datagram(0x0110, 5, modeInquiry), true); // 5 after 1
    // The header claims 9 bytes where 5 follow. The datagram goes unanswered and does not use up
    // number 6, which is sent twice more below.
    send(careless, withLength(camsimtest::datagram(0x0110, 6, modeInquiry), 9), false);
    send(careless, camsimtest::datagram(0x0155, 6, modeInquiry), true); // 0F 02
    send(careless, camsimtest::datagram(0x0110, 6, modeInquiry), true); // in order after 5
    // The careful sender starts with a RESET and then counts 1, 2.
    send(careful, camsimtest::datagram(0x0200, 0, {0x01}), true);
    send(careful, camsimtest::datagram(0x0110, 1, modeInquiry), true);
    send(careful, camsimtest::datagram(0x0110, 2, modeInquiry), true);
    send(careful, modeInquiry, true); // bare: no number

    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 1);
    const std::string &out = camsim.process.output();
    const std::string bad = cardOf(out, udpName(careless.get()));
    // Three messages, those numbered 1, 5 and the last 6. The datagrams with the wrong length and
    // the unknown type break rules but are not counted as messages.
    EXPECT_NE(bad.find("\"messages\":3,\"rules_broken\":3,\"times_broken\":3,\"advice_rules\":1"), std::string::npos)
        << bad;
    for (const char *rule : {"sequence-order", "header-length", "unknown-payload-type"}) {
        EXPECT_NE(bad.find(std::string("{\"rule\":\"") + rule + "\",\"severity\":\"breach\",\"count\":1,"),
                  std::string::npos)
            << rule << bad;
    }
    // It sent no RESET first; the example carries its number and type.
    EXPECT_NE(bad.find("{\"rule\":\"no-reset\",\"severity\":\"advice\",\"count\":1,\"first\":{\"time_ms\":"),
              std::string::npos)
        << bad;
    // After number 1 the expected one is 2, so 5 is the example. Counting goes on from 5, which is
    // why the later 6 is in order.
    EXPECT_NE(bad.find("\"bytes\":\"81 09 04 38 FF\",\"sequence\":5,\"payload_type\":\"01 10\",\"detail\":\"sequence "
                       "number 5 out of order (2 expected)\""),
              std::string::npos)
        << bad;
    // The two inquiries with a header and the bare one make three; the RESET is not counted. The
    // bare one is advice, not a breach.
    const std::string good = cardOf(out, udpName(careful.get()));
    EXPECT_NE(good.find("\"messages\":3,\"rules_broken\":0,\"times_broken\":0,\"advice_rules\":1,\"advice_times\":1,"
                        "\"rules\":[{\"rule\":\"bare-on-header-port\""),
              std::string::npos)
        << out;
    // Message events name the sender and the sequence number.
    EXPECT_NE(out.find("\"controller\":\"" + udpName(careless.get()) + "\",\"controller_port\":" +
                       std::to_string(camsimtest::localPort(careless.get())) +
                       ",\"sequence\":5,\"payload_type\":\"01 10\"}"),
              std::string::npos)
        << out;
}

// The controller finishes everything it starts, so nothing is open when the card is asked for, and
// the exit code has to be 0.
TEST(CamsimReportCard, ACarefulControllerOnThePtyIsGradedCleanAlsoOnSigusr1) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "pty", "--grade", "--idle-after", "1"});
    const auto path = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(path) << camsim.line;
    Fd line(camsimtest::openLine(*path));
    ASSERT_TRUE(line.ok());
    // A chain is set up first, as the command lists ask.
    EXPECT_EQ(exchange(line.get(), "88 30 01 FF", 1), std::vector<std::string>{"88 30 02 FF"});
    EXPECT_EQ(exchange(line.get(), "88 01 00 01 FF", 1), std::vector<std::string>{"88 01 00 01 FF"});
    EXPECT_EQ(exchange(line.get(), "81 09 04 38 FF", 1), std::vector<std::string>{"90 50 02 FF"});
    EXPECT_EQ(exchange(line.get(), "81 01 04 08 02 FF", 2).size(), 2u);
    // Stops the focus drive started just before, so it cannot be graded as left running.
    EXPECT_EQ(exchange(line.get(), "81 01 04 08 00 FF", 2).size(), 2u);
    EXPECT_EQ(exchange(line.get(), "81 01 04 47 01 00 00 00 FF", 1), std::vector<std::string>{"90 41 FF"});
    // The move's completion is read before the card is asked for, so no command is still under
    // way.
    EXPECT_EQ(camsimtest::readMessages(line.get(), 1, 5000), std::vector<std::string>{"90 51 FF"});
    const std::string me = "pty " + *path;
    camsim.process.signal(SIGUSR1);
    // The card has to appear while camsim runs; stopping first would not show that the signal
    // alone brings it.
    const auto card = camsim.process.waitForLine("report card: " + me, waitMs);
    ASSERT_TRUE(card) << camsim.process.output();
    // The whole line is compared. The six messages are the two set-up broadcasts, the inquiry, the
    // two focus drives and the zoom move.
    EXPECT_EQ(*card, "report card: " + me + ", 6 messages: clean");
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0) << camsim.process.output();
    const std::string &out = camsim.process.output();
    EXPECT_NE(out.find("message  81 09 04 38 FF               focus mode inquiry  from " + me), std::string::npos)
        << out;
    EXPECT_NE(out.find("reply    90 50 02 FF                  completion with 1 data byte  to " + me),
              std::string::npos)
        << out;
}

} // namespace

namespace {

// The rules that an endpoint sees, each broken alone by a controller that
// is careful otherwise (a RESET first over UDP, Address Set and IF_Clear
// first on the pty, each answer read before the next message): its card
// names that rule once and nothing else, and --grade=strict, which fails
// on advice too, exits 1.
struct AloneCase {
    const char *rule;
    const char *severity;
    bool udp;
    std::vector<Bytes> sent; // datagrams, or bytes on the line
};

// Number 0 with the one-byte payload 01. It is defined ahead of the table, which copies it while
// being initialised.
const Bytes reset = camsimtest::datagram(0x0200, 0, {0x01});

// A case without reset breaks only the rule it names. The mismatch case sends a command under the
// inquiry type 0x0110, and the sequence case jumps from 0 to 5 under the matching command type
// 0x0100.
const AloneCase aloneCases[] = {
    {"no-reset", "advice", true, {camsimtest::datagram(0x0110, 0, modeInquiry)}},
    {"bare-on-header-port", "advice", true, {modeInquiry}},
    {"payload-type-mismatch", "breach", true, {reset, camsimtest::datagram(0x0110, 0, manualFocus)}},
    {"sequence-order", "breach", true,
     {reset, camsimtest::datagram(0x0110, 0, modeInquiry), camsimtest::datagram(0x0100, 5, manualFocus)}},
    {"header-length", "breach", true, {reset, withLength(camsimtest::datagram(0x0110, 0, modeInquiry), 9)}},
    {"unknown-payload-type", "breach", true, {reset, camsimtest::datagram(0x0155, 0, modeInquiry)}},
    {"broadcast-over-ip", "breach", true, {reset, camsimtest::datagram(0x0100, 0, {0x88, 0x30, 0x01, 0xFF})}},
    {"no-address-set", "advice", false, {modeInquiry}},
};

TEST(CamsimReportCard, EachRuleAnEndpointSeesIsGradedAloneWhenBrokenAlone) {
    for (const AloneCase &c : aloneCases) {
        // A new camsim for each case, so the exit code and the card depend on that case alone.
        Camsim camsim(CAMSIM_PATH, {"--listen", c.udp ? "udp:0" : "pty", "--grade=strict", "--json", "--profile",
                                    "instant"});
        std::string me;
        if (c.udp) {
            const auto port = camsimtest::listeningPort(camsim.line);
            ASSERT_TRUE(port) << camsim.line;
            Fd s(camsimtest::udpSocket());
            me = udpName(s.get());
            for (const Bytes &d : c.sent) {
                ASSERT_TRUE(camsimtest::sendDatagram(s.get(), *port, d));
                // The answer is read but not checked, since a wrong header length brings none; the
                // wait then ends after 200 ms.
                camsimtest::receiveDatagram(s.get(), 200);
            }
        } else {
            // The false makes a line that is not JSON give a value without members instead of an
            // exception, so the next check fails with the line shown.
            const testsupport::Json listening = testsupport::Json::parse(camsim.line, nullptr, false);
            ASSERT_TRUE(listening.contains("address")) << camsim.line;
            me = "pty " + listening["address"].get<std::string>();
            Fd line(camsimtest::openLine(listening["address"].get<std::string>()));
            for (const Bytes &m : c.sent) {
                EXPECT_EQ(exchange(line.get(), camsimtest::hex(m), 1).size(), 1u) << c.rule;
            }
        }
        // Advice alone also has to give 1 here, which is what strict adds to a plain --grade.
        EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 1) << c.rule << ": --grade=strict fails on it";
        const std::string card = cardOf(camsim.process.output(), me);
        const bool breach = std::string(c.severity) == "breach";
        // A breach expects totals of 1, 1, 0, 0 and an advice 0, 0, 1, 1. The rule list has to
        // follow directly and open with the named rule, so with those totals no second rule can be
        // on the card.
        EXPECT_NE(card.find(std::string(",\"rules_broken\":") + (breach ? "1" : "0") + ",\"times_broken\":" +
                            (breach ? "1" : "0") + ",\"advice_rules\":" + (breach ? "0" : "1") +
                            ",\"advice_times\":" + (breach ? "0" : "1") + ",\"rules\":[{\"rule\":\"" + c.rule +
                            "\",\"severity\":\"" + c.severity + "\",\"count\":1,"),
                  std::string::npos)
            << c.rule << "\n" << camsim.process.output();
    }
}

} // namespace
