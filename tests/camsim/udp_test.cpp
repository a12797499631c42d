// camsim's VISCA over IP, byte for byte on the wire: device setting
// commands, the control replies for an unknown type and (with
// --strict-sequence) a number out of order, datagrams dropped and counted,
// and bare messages answered bare on the same port.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "camsim_process.h"
#include "messages.h"
#include "record/record_reader.h"
#include "support/child_process.h"
#include "support/json_lines.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Camsim;
using camsimtest::datagram;
using camsimtest::Fd;
using camsimtest::hex;
using namespace camsimtest::messages;

using camsimtest::waitMs;
constexpr std::uint16_t command = 0x0100;
constexpr std::uint16_t inquiry = 0x0110;
constexpr std::uint16_t deviceSetting = 0x0120;
constexpr std::uint16_t control = 0x0200;

// camsim on UDP with a socket of the test's own to talk to it.
struct Udp {
    explicit Udp(std::vector<std::string> extra = {}) : camsim(CAMSIM_PATH, withListen(std::move(extra))) {}
    static std::vector<std::string> withListen(std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--listen", "udp:0"});
        return extra;
    }
    bool ok() const { return port != 0 && socket.ok(); }
    // Sends, and returns the answers that come within the wait, count of them.
    std::vector<std::string> exchange(const Bytes &sent, std::size_t count, const Fd &from) {
        std::vector<std::string> got;
        if (!camsimtest::sendDatagram(from.get(), port, sent)) {
            return {"(not sent)"};
        }
        while (got.size() < count) {
            const auto d = camsimtest::receiveDatagram(from.get(), waitMs);
            if (!d) {
                break;
            }
            got.push_back(hex(*d));
        }
        return got;
    }
    std::vector<std::string> exchange(const Bytes &sent, std::size_t count = 1) {
        return exchange(sent, count, socket);
    }
    // Nothing more arrives within a short while.
    bool quiet() { return !camsimtest::receiveDatagram(socket.get(), 200); }

    Camsim camsim;
    unsigned port = camsimtest::listeningPort(camsim.line).value_or(0);
    Fd socket{camsimtest::udpSocket()};
};

using Answers = std::vector<std::string>;

TEST(CamsimUdp, CarriesOutDeviceSettingCommandsAsCommandsAndInquiries) {
    Udp udp;
    ASSERT_TRUE(udp.ok()) << udp.camsim.line;
    EXPECT_EQ(udp.exchange(datagram(deviceSetting, 3, ifClear)), Answers{"01 11 00 03 00 00 00 03 90 50 FF"});
    // The version answer, whatever the camera's values, is the one a
    // command-typed inquiry gets, under the device setting's number.
    const Answers asInquiry = udp.exchange(datagram(inquiry, 4, versionInquiry));
    const Answers asSetting = udp.exchange(datagram(deviceSetting, 5, versionInquiry));
    ASSERT_EQ(asInquiry.size(), 1u);
    ASSERT_EQ(asSetting.size(), 1u);
    EXPECT_EQ(asInquiry[0].substr(0, 30), "01 11 00 0A 00 00 00 04 90 50 ");
    EXPECT_EQ(asSetting[0].substr(0, 30), "01 11 00 0A 00 00 00 05 90 50 ");
    EXPECT_EQ(asSetting[0].substr(24), asInquiry[0].substr(24));
    EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
}

struct Refused {
    const char *what;
    Bytes sent;
    Answers answer; // empty: dropped without an answer
};

Bytes withLength(Bytes d, std::uint8_t length) {
    d[3] = length;
    return d;
}

TEST(CamsimUdp, AnswersAnUnknownTypeAndDropsBadHeadersCountingBoth) {
    const Refused cases[] = {
        {"shorter than a header", {0x01, 0x10, 0x00, 0x05, 0x00, 0x00, 0x00}, {}},
        {"a header and no payload", datagram(inquiry, 9, {}), {}},
        {"length says more", withLength(datagram(inquiry, 10, modeInquiry), 6), {}},
        {"length says less", withLength(datagram(command, 11, manualFocus), 5), {}},
        {"a reply sent to the camera", datagram(0x0111, 12, {0x90, 0x41, 0xFF}), {}},
        {"unknown type 01 55", datagram(0x0155, 0x0A0B0C0D, modeInquiry), {"02 01 00 02 0A 0B 0C 0D 0F 02"}},
        {"unknown type 03 00", datagram(0x0300, 14, {0x01}), {"02 01 00 02 00 00 00 0E 0F 02"}},
        {"unknown type, length wrong too", withLength(datagram(0x0101, 15, manualFocus), 2),
         {"02 01 00 02 00 00 00 0F 0F 02"}},
    };
    Udp udp({"--json"});
    ASSERT_TRUE(udp.ok()) << udp.camsim.line;
    std::uint32_t probe = 100;
    for (const Refused &c : cases) {
        EXPECT_EQ(udp.exchange(c.sent, c.answer.size()), c.answer) << c.what;
        // The next message's answer comes next: nothing else was sent back,
        // and what was refused was not carried out.
        ++probe;
        EXPECT_EQ(udp.exchange(datagram(inquiry, probe, modeInquiry)),
                  Answers{"01 11 00 04 00 00 00 " + hex({static_cast<std::uint8_t>(probe)}) + " 90 50 02 FF"})
            << c.what;
    }
    EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = udp.camsim.process.output();
    EXPECT_EQ(testsupport::lastEvent(out, "end").value("datagrams_dropped", 0u), std::size(cases)) << out;
    EXPECT_FALSE(testsupport::findEventHolding(out, "note", "text", "payload type 01 55 not known").is_null()) << out;
}

TEST(CamsimUdp, StrictSequenceRefusesANumberOutOfOrderAndDoesNotCarryItOut) {
    Udp udp({"--json", "--strict-sequence"});
    ASSERT_TRUE(udp.ok()) << udp.camsim.line;
    // The first number sets the order.
    EXPECT_EQ(udp.exchange(datagram(inquiry, 10, modeInquiry)), Answers{"01 11 00 04 00 00 00 0A 90 50 02 FF"});
    // 12 skips 11: refused, and the focus stays auto.
    EXPECT_EQ(udp.exchange(datagram(command, 12, manualFocus)), Answers{"02 01 00 02 00 00 00 0C 0F 01"});
    EXPECT_EQ(udp.exchange(datagram(inquiry, 11, modeInquiry)), Answers{"01 11 00 04 00 00 00 0B 90 50 02 FF"});
    // In order now: carried out.
    EXPECT_EQ(udp.exchange(datagram(command, 12, manualFocus), 2),
              (Answers{"01 11 00 03 00 00 00 0C 90 41 FF", "01 11 00 03 00 00 00 0C 90 51 FF"}));
    EXPECT_EQ(udp.exchange(datagram(deviceSetting, 13, modeInquiry)), Answers{"01 11 00 04 00 00 00 0D 90 50 03 FF"});
    // A repeat is out of order too.
    EXPECT_EQ(udp.exchange(datagram(inquiry, 13, modeInquiry)), Answers{"02 01 00 02 00 00 00 0D 0F 01"});
    // Each sender has its own order.
    Fd other(camsimtest::udpSocket());
    EXPECT_EQ(udp.exchange(datagram(inquiry, 1, modeInquiry), 1, other), Answers{"01 11 00 04 00 00 00 01 90 50 03 FF"});
    // After a reset the next message sets the order again.
    EXPECT_EQ(udp.exchange(datagram(control, 0, {0x01})), Answers{"02 01 00 01 00 00 00 00 01"});
    EXPECT_EQ(udp.exchange(datagram(inquiry, 700, modeInquiry)), Answers{"01 11 00 04 00 00 02 BC 90 50 03 FF"});
    EXPECT_EQ(udp.exchange(datagram(inquiry, 701, modeInquiry)), Answers{"01 11 00 04 00 00 02 BD 90 50 03 FF"});
    // Bare messages carry no number and are not checked.
    EXPECT_EQ(udp.exchange(modeInquiry), Answers{"90 50 03 FF"});
    EXPECT_TRUE(udp.quiet());

    EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = udp.camsim.process.output();
    EXPECT_FALSE(
        testsupport::findEventHolding(out, "note", "text", "sequence number 12 out of order (11 expected)").is_null())
        << out;
    EXPECT_EQ(testsupport::lastEvent(out, "end").value("datagrams_dropped", -1), 2) << out;
}

TEST(CamsimUdp, WithoutStrictSequenceAnyOrderIsCarriedOut) {
    Udp udp({"--json"});
    ASSERT_TRUE(udp.ok()) << udp.camsim.line;
    EXPECT_EQ(udp.exchange(datagram(inquiry, 9, modeInquiry)), Answers{"01 11 00 04 00 00 00 09 90 50 02 FF"});
    EXPECT_EQ(udp.exchange(datagram(command, 3, manualFocus), 2),
              (Answers{"01 11 00 03 00 00 00 03 90 41 FF", "01 11 00 03 00 00 00 03 90 51 FF"}));
    EXPECT_EQ(udp.exchange(datagram(inquiry, 3, modeInquiry)), Answers{"01 11 00 04 00 00 00 03 90 50 03 FF"});
    EXPECT_EQ(udp.exchange(datagram(inquiry, 0xFFFFFFFF, modeInquiry)),
              Answers{"01 11 00 04 FF FF FF FF 90 50 03 FF"});
    EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_EQ(testsupport::lastEvent(udp.camsim.process.output(), "end").value("datagrams_dropped", -1), 0)
        << udp.camsim.process.output();
}

TEST(CamsimUdp, AnswersBareMessagesBareOnTheSamePort) {
    Udp udp;
    ASSERT_TRUE(udp.ok()) << udp.camsim.line;
    const Answers bare = udp.exchange(versionInquiry);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].substr(0, 6), "90 50 ");
    EXPECT_EQ(bare[0].size(), 10u * 3 - 1) << bare[0];
    // The same answer as behind a header.
    const Answers headed = udp.exchange(datagram(inquiry, 7, versionInquiry));
    ASSERT_EQ(headed.size(), 1u);
    EXPECT_EQ(headed[0], "01 11 00 0A 00 00 00 07 " + bare[0]);
    // A command: ACK and completion, a datagram each.
    EXPECT_EQ(udp.exchange(panTiltStop, 2), (Answers{"90 41 FF", "90 51 FF"}));
    EXPECT_EQ(udp.exchange(ifClear), Answers{"90 50 FF"});
    EXPECT_TRUE(udp.quiet());
    EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
}

} // namespace

namespace {

// A controller that lost an ACK sends the message again with the same
// number, as the makers' manuals prescribe: camsim, a camera that checks
// the order, answers as they say, and nobody is charged. The seed makes
// --fault loss=0.5 lose, of the datagrams either way in the order they
// pass, the 4th (the zoom's ACK) and the 8th (the inquiry's answer) only.
TEST(CamsimUdp, AReSendAfterALostAckIsAnsweredAsCamerasDoAndBreaksNothing) {
    const std::string record = ::testing::TempDir() + "resend-record-" + std::to_string(::getpid()) + ".jsonl";
    Udp udp({"--json", "--grade", "--strict-sequence", "--fault", "loss=0.5", "--seed", "323", "--record", record});
    ASSERT_TRUE(udp.ok()) << udp.camsim.line;
    EXPECT_EQ(udp.exchange(datagram(control, 0, {0x01})), Answers{"02 01 00 01 00 00 00 00 01"});
    const Bytes zoom = {0x81, 0x01, 0x04, 0x47, 0x00, 0x08, 0x00, 0x00, 0xFF}; // 1 s of travel
    // Its ACK is lost: nothing within the controller's wait.
    EXPECT_TRUE(camsimtest::sendDatagram(udp.socket.get(), udp.port, datagram(command, 0, zoom)));
    EXPECT_FALSE(camsimtest::receiveDatagram(udp.socket.get(), 300));
    // Sent again: not carried out twice; only the completion was still to come, and it comes.
    EXPECT_EQ(udp.exchange(datagram(command, 0, zoom)), Answers{"01 11 00 03 00 00 00 00 90 51 FF"});
    // The inquiry's answer is lost; sent again, it was carried out: 0F 01.
    EXPECT_TRUE(camsimtest::sendDatagram(udp.socket.get(), udp.port, datagram(inquiry, 1, modeInquiry)));
    EXPECT_FALSE(camsimtest::receiveDatagram(udp.socket.get(), 300));
    EXPECT_EQ(udp.exchange(datagram(inquiry, 1, modeInquiry)), Answers{"02 01 00 02 00 00 00 01 0F 01"});
    EXPECT_TRUE(udp.quiet());

    EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0) << udp.camsim.process.output();
    const std::string &out = udp.camsim.process.output();
    const auto card = testsupport::lastEvent(out, "report_card");
    EXPECT_EQ(card.value("rules_broken", -1), 0) << out;
    EXPECT_EQ(card.value("advice_rules", -1), 0) << out;
    EXPECT_EQ(card["faults"].value("loss", 0), 2) << out;
    EXPECT_FALSE(testsupport::findEventHolding(out, "note", "text",
                                               "sequence number 0 from 127.0.0.1:" +
                                                   std::to_string(camsimtest::localPort(udp.socket.get())) +
                                                   " sent again before its answers: they are still to come")
                     .is_null())
        << out;
    // The zoom was carried out once.
    EXPECT_EQ(testsupport::lastEvent(out, "camera_state").value("frames_accepted", -1), 1) << out;
    // The record has the two replies lost on the way out, with the payload type of their messages.
    std::size_t lost = 0;
    for (const record::Line &line : record::readLines(testsupport::readFile(record))) {
        if (line.fault == "loss") {
            ++lost;
            EXPECT_EQ(line.direction, "reply") << record::writeLine(line);
            EXPECT_EQ(line.payloadType.value_or("").rfind("01 ", 0), 0u) << record::writeLine(line);
        }
    }
    EXPECT_EQ(lost, 2u);
    std::remove(record.c_str());
}

} // namespace

namespace {

// --profile ip-camera: five controllers at once, and a sixth is not heard;
// --profile raw-port: bare VISCA only, with no advice for it.
TEST(CamsimUdp, AnIpCameraTakesFiveControllersAndARawPortNoHeader) {
    {
        Udp udp({"--json", "--profile", "ip-camera"});
        ASSERT_TRUE(udp.ok()) << udp.camsim.line;
        std::vector<std::unique_ptr<Fd>> senders;
        for (int i = 0; i < 6; ++i) {
            senders.push_back(std::make_unique<Fd>(camsimtest::udpSocket()));
            const int s = senders.back()->get();
            ASSERT_TRUE(camsimtest::sendDatagram(s, udp.port, datagram(inquiry, 1, modeInquiry)));
            EXPECT_EQ(camsimtest::receiveDatagram(s, i < 5 ? waitMs : 300).has_value(), i < 5) << "sender " << i + 1;
        }
        EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
        const std::string &out = udp.camsim.process.output();
        EXPECT_FALSE(testsupport::findEventHolding(out, "note", "text", "the camera takes 5 controllers at once").is_null())
            << out;
        EXPECT_EQ(testsupport::lastEvent(out, "end").value("messages", -1), 5) << out;
    }
    {
        Udp udp({"--json", "--profile", "raw-port"});
        ASSERT_TRUE(udp.ok()) << udp.camsim.line;
        EXPECT_EQ(udp.exchange(modeInquiry), Answers{"90 50 02 FF"});
        ASSERT_TRUE(camsimtest::sendDatagram(udp.socket.get(), udp.port, datagram(inquiry, 1, modeInquiry)));
        EXPECT_TRUE(udp.quiet()) << "a header is no raw VISCA";
        EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
        const std::string &out = udp.camsim.process.output();
        EXPECT_EQ(testsupport::lastEvent(out, "end").value("datagrams_dropped", -1), 1) << out;
        EXPECT_EQ(testsupport::lastEvent(out, "report_card").value("advice_rules", -1), 0) << out;
    }
}

// camsim keeps 64 senders; one more takes the slot of the sender heard
// longest ago. A controller still talking keeps its own, and so the
// completion it is owed, however many senders came and went meanwhile (a
// controller library that opens a socket for each call makes many).
TEST(CamsimUdp, ASenderStillTalkingKeepsItsPlaceWhenSixtyFiveHaveCome) {
    Udp udp;
    ASSERT_TRUE(udp.ok()) << udp.camsim.line;
    EXPECT_EQ(udp.exchange(datagram(inquiry, 1, modeInquiry)).size(), 1u);
    std::vector<std::unique_ptr<Fd>> others;
    for (int i = 0; i < 63; ++i) { // the 64 slots full, this controller's first
        others.push_back(std::make_unique<Fd>(camsimtest::udpSocket()));
        ASSERT_TRUE(camsimtest::sendDatagram(others.back()->get(), udp.port, datagram(inquiry, 1, modeInquiry)));
    }
    // A zoom to the tele end: its completion comes on arrival, seconds later.
    const Bytes zoomTele = {0x81, 0x01, 0x04, 0x47, 0x04, 0x00, 0x00, 0x00, 0xFF};
    ASSERT_TRUE(camsimtest::sendDatagram(udp.socket.get(), udp.port, datagram(command, 2, zoomTele)));
    Fd late(camsimtest::udpSocket()); // the 65th sender, while the completion is owed
    ASSERT_TRUE(camsimtest::sendDatagram(late.get(), udp.port, datagram(inquiry, 1, modeInquiry)));
    std::vector<std::string> got;
    while (got.size() < 2) {
        const auto d = camsimtest::receiveDatagram(udp.socket.get(), 4 * waitMs);
        if (!d) {
            break;
        }
        got.push_back(hex(*d));
    }
    EXPECT_EQ(got, (Answers{"01 11 00 03 00 00 00 02 90 41 FF", "01 11 00 03 00 00 00 02 90 51 FF"}));
    std::vector<std::string> toLate;
    while (const auto d = camsimtest::receiveDatagram(late.get(), 300)) {
        toLate.push_back(hex(*d));
    }
    EXPECT_EQ(toLate, Answers{"01 11 00 04 00 00 00 01 90 50 02 FF"}) << "only the answer to its own inquiry";
    EXPECT_EQ(udp.camsim.process.stop(SIGTERM, waitMs), 0);
}

} // namespace
