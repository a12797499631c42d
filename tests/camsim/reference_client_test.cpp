// A controller written from the common VISCA command set alone, with none
// of the project's VISCA code: each group of the reference table is sent to
// a camsim of its own, over its pseudo-terminal and over UDP with the
// VISCA-over-IP header, and every reply is checked as a controller would.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <tuple>

#include "camsim_process.h"
#include "reference_link.h"
#include "reference_table.h"

namespace {

using camsimtest::Bytes;
using camsimtest::bytesOf;
using camsimtest::Expect;
using camsimtest::ReferenceLink;
using camsimtest::Step;

// The longest wait for one reply. It is also the limit given to the sequence number reset and to
// the stop of camsim.
constexpr int replyMs = 3000;
// Travelling commands complete on arrival; the targets are close.
constexpr int arrivalMs = 20000;

// The socket is the low nibble of the second byte and must not be 0: "90 41 FF" passes, "90 40 FF"
// and "90 51 FF" do not. The size is tested first, so a short reply is never indexed past its end.
bool isAck(const std::string &reply) {
    const Bytes b = bytesOf(reply);
    return b.size() == 3 && b[0] == 0x90 && (b[1] & 0xF0) == 0x40 && (b[1] & 0x0F) != 0 && b[2] == 0xFF;
}

// "90 4y FF" -> "90 5y FF" or "90 6y 41 FF", y kept.
std::string onSocketOf(const std::string &ack, const std::string &kind, const std::string &tail) {
    // Each byte is two digits and a space, so index 4 is the socket digit: "90 41 FF" gives "90 51
    // FF" or "90 61 41 FF". Call it only with a reply isAck accepted.
    return "90 " + kind + ack.substr(4, 1) + tail;
}

// False when nothing came back at all: the rest of the group would only
// read the replies out of step.
bool runStep(ReferenceLink &link, const Step &step) {
    SCOPED_TRACE(step.name + ", sent " + step.message);
    if (!link.send(bytesOf(step.message))) {
        ADD_FAILURE() << "cannot send";
        return false;
    }
    switch (step.expect) {
    // Both kinds begin with an ACK and differ only in the second reply.
    case Expect::done:
    case Expect::refused: {
        const auto ack = link.next(replyMs);
        if (!ack) {
            ADD_FAILURE() << "no reply, an ACK 90 4y FF expected";
            return false;
        }
        // Something did arrive, so the step fails but the group goes on, and no second reply is
        // waited for.
        if (!isAck(*ack)) {
            ADD_FAILURE() << "got " << *ack << ", an ACK 90 4y FF expected";
            return true;
        }
        const std::string want =
            step.expect == Expect::done ? onSocketOf(*ack, "5", " FF") : onSocketOf(*ack, "6", " 41 FF");
        // Only this second reply gets the longer wait; the ACK of a travelling command is still
        // due within replyMs.
        const auto end = link.next(step.travels ? arrivalMs : replyMs);
        if (!end) {
            ADD_FAILURE() << "ACK " << *ack << ", then nothing; " << want << " expected";
            return false;
        }
        EXPECT_EQ(*end, want) << "after ACK " << *ack;
        return true;
    }
    case Expect::answer: {
        const auto answer = link.next(replyMs);
        if (!answer) {
            ADD_FAILURE() << "no answer";
            return false;
        }
        if (!step.replies.empty()) {
            EXPECT_EQ(*answer, step.replies.front());
            return true;
        }
        const Bytes b = bytesOf(*answer);
        // The 3 are 90, 50 and FF: four data bytes make a reply of 7. The size comparison comes
        // first and guards the indexing.
        EXPECT_TRUE(b.size() == step.dataBytes + 3 && b[0] == 0x90 && b[1] == 0x50 && b.back() == 0xFF)
            << "got " << *answer << ", 90 50 with " << step.dataBytes << " data bytes expected";
        return true;
    }
    case Expect::replies:
        // A wrong text does not end the loop, so the remaining replies are still read and the next
        // step starts in step.
        for (const std::string &want : step.replies) {
            const auto got = link.next(replyMs);
            if (!got) {
                ADD_FAILURE() << "nothing, " << want << " expected";
                return false;
            }
            EXPECT_EQ(*got, want);
        }
        return true;
    }
    return true;
}

void runGroup(ReferenceLink &link, const camsimtest::StepGroup &group) {
    for (const Step &step : group.steps) {
        if (!runStep(link, step)) {
            return;
        }
    }
    // When every step has read its replies, anything arriving in these 300 ms is one too many,
    // such as a second completion.
    const auto stray = link.next(300);
    EXPECT_FALSE(stray) << "a reply nothing asked for: " << *stray;
}

void expectEverythingAnswered(camsimtest::Camsim &camsim) {
    EXPECT_EQ(camsim.process.stop(SIGTERM, replyMs), 0);
    const std::string &out = camsim.process.output();
    // The leading blank matters: without it "10 not answered" would match as well.
    EXPECT_NE(out.find(" 0 not answered, 0 datagrams dropped"), std::string::npos) << out;
}

// The parameter is the link's name and an index into referenceGroups().
class ReferenceClient : public ::testing::TestWithParam<std::tuple<std::string, std::size_t>> {
protected:
    const camsimtest::StepGroup &group() const { return camsimtest::referenceGroups()[std::get<1>(GetParam())]; }
    bool overUdp() const { return std::get<0>(GetParam()) == "Udp"; }
};

TEST_P(ReferenceClient, GetsTheAnswersOfTheReference) {
    if (overUdp()) {
        // A fresh camsim per test keeps the settings one group leaves behind from reaching
        // another.
        camsimtest::Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0"});
        const auto port = camsimtest::listeningPort(camsim.line);
        ASSERT_TRUE(port) << camsim.line;
        camsimtest::UdpReferenceLink link(*port);
        // Has to precede the first step, which then goes out with sequence number 1.
        ASSERT_TRUE(link.resetSequence(replyMs));
        runGroup(link, group());
        // Reached even when the group stopped early, as runGroup records failures without ending
        // the test.
        expectEverythingAnswered(camsim);
    } else {
        camsimtest::Camsim camsim(CAMSIM_PATH, {"--listen", "pty"});
        const auto path = camsimtest::listeningPty(camsim.line);
        ASSERT_TRUE(path) << camsim.line;
        camsimtest::PtyReferenceLink link(*path);
        ASSERT_TRUE(link.ok());
        runGroup(link, group());
        expectEverythingAnswered(camsim);
    }
}

// Two links times seven groups give 14 tests, with names ending in Pty_Lens or Udp_Power.
INSTANTIATE_TEST_SUITE_P(
    Table, ReferenceClient,
    ::testing::Combine(::testing::Values(std::string("Pty"), std::string("Udp")),
                       ::testing::Range(std::size_t{0}, camsimtest::referenceGroups().size())),
    [](const ::testing::TestParamInfo<ReferenceClient::ParamType> &param) {
        // gtest accepts only letters, digits and underscores here, and each name once, which binds
        // the group names too.
        return std::get<0>(param.param) + "_" + camsimtest::referenceGroups()[std::get<1>(param.param)].name;
    });

// The header as the reference client writes it, byte for byte.
TEST(ReferenceLink, WritesTheViscaOverIpHeaderItself) {
    EXPECT_EQ(camsimtest::hex(camsimtest::UdpReferenceLink::datagram(0x0110, 0x01020304, bytesOf("81 09 04 00 FF"))),
              "01 10 00 05 01 02 03 04 81 09 04 00 FF");
    // The address byte plays no part in the type: 81 and 88 give the same result.
    EXPECT_EQ(camsimtest::UdpReferenceLink::payloadType(bytesOf("81 01 00 01 FF")), 0x0120);
    EXPECT_EQ(camsimtest::UdpReferenceLink::payloadType(bytesOf("88 01 00 01 FF")), 0x0120);
    EXPECT_EQ(camsimtest::UdpReferenceLink::payloadType(bytesOf("81 09 00 02 FF")), 0x0120);
    EXPECT_EQ(camsimtest::UdpReferenceLink::payloadType(bytesOf("81 09 06 12 FF")), 0x0110);
    EXPECT_EQ(camsimtest::UdpReferenceLink::payloadType(bytesOf("81 01 04 07 02 FF")), 0x0100);
    EXPECT_EQ(camsimtest::UdpReferenceLink::payloadType(bytesOf("88 30 01 FF")), 0x0100);
}

} // namespace
