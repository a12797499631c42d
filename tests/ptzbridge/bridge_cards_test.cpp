// The bridge's report cards on a virtual clock: the router with the cards
// watching its events, controllers of the test's own and a camera that
// answers by hand. Each rule the bridge decides is broken by the case
// written for it; a controller is never charged for what another
// controller, the camera or the bridge did.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge_cards.h"
#include "route/router.h"
#include "support/frames.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace bridge_cards_test {
namespace {

using cards::Rule;
using ptzbridge::app::BridgeCards;
using ptzbridge::app::Grade;
using ptzbridge::route::ControllerId;
using ptzbridge::route::Framing;
using ptzbridge::route::Router;
using Bytes = std::vector<std::uint8_t>;
namespace ip = visca::ip;

Bytes hex(const std::string &text) { return testing_support::hex(text).data; }

class Bench {
public:
    explicit Bench(std::uint8_t cameras = 0, bool json = false)
        : router({16, 8, 64, 1000}), cards({1000, cameras}, json, [this](const std::string &l) { out.push_back(l); }) {}

    ControllerId add(const std::string &name, Framing framing = Framing::stream, std::uint8_t camera = 0) {
        std::string why;
        const auto id = router.add({framing, camera, name}, why);
        EXPECT_TRUE(id) << why;
        names[id.value_or(0)] = name;
        return id.value_or(0);
    }
    void at(std::uint64_t ms) {
        now = ms;
        router.advanceTo(now);
        flush();
    }
    void send(ControllerId id, const std::string &message) { send(id, hex(message)); }
    void send(ControllerId id, const Bytes &bytes) {
        router.fromController(id, bytes, now);
        flush();
    }
    void datagram(ControllerId id, ip::PayloadType type, std::uint32_t sequence, const std::string &payload) {
        send(id, ip::encodeDatagram(type, sequence, hex(payload)));
    }
    // The next message onto the line, as text ("" for none).
    std::string line() {
        const auto m = router.nextForCamera(now);
        flush();
        return m ? visca::hexBytes(m->view()) : "";
    }
    void camera(const std::string &reply) {
        router.fromCamera(hex(reply), now);
        flush();
    }
    // The controller leaves as the bridge's loop tells it: the notice, then
    // what the router did meanwhile.
    void leave(ControllerId id) {
        router.remove(id);
        cards.notice({"disconnected", names[id], "closed", std::nullopt}, now);
        flush();
    }
    void flush() { cards.events(router, router.takeEvents()); }
    void stop() {
        flush();
        cards.stopped(router, now);
    }
    cards::Card card(ControllerId id) const {
        for (const cards::Card &c : cards.cards()) {
            if (c.controller() == names.at(id)) {
                return c;
            }
        }
        return cards::Card("none");
    }
    std::uint64_t count(ControllerId id, Rule rule) const { return card(id).tally(rule).count; }
    std::uint64_t broken(ControllerId id) const {
        const cards::Card c = card(id);
        return c.timesBroken(cards::Severity::breach) + c.timesBroken(cards::Severity::advice);
    }

    Router router;
    std::vector<std::string> out;
    BridgeCards cards;
    std::map<ControllerId, std::string> names;
    std::uint64_t now = 0;
};

TEST(BridgeCards, ACarefulControllerBesideOthersIsClean) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1"), other = b.add("tcp 127.0.0.1:2");
    b.send(a, "81 01 06 01 05 05 01 03 FF");
    b.send(other, "81 01 04 07 02 FF");
    EXPECT_EQ(b.line(), "81 01 06 01 05 05 01 03 FF");
    b.at(40);
    b.camera("90 41 FF");
    EXPECT_EQ(b.line(), "81 01 04 07 02 FF");
    b.at(90);
    b.camera("90 42 FF");
    b.at(100);
    b.send(a, "81 09 06 12 FF");
    b.line();
    b.camera("90 50 00 00 00 00 00 00 00 00 FF");
    b.at(200);
    b.send(a, "81 01 06 01 05 05 03 03 FF"); // the stop
    b.line();
    b.camera("90 41 FF");
    b.camera("90 51 FF");
    b.leave(a);
    EXPECT_EQ(b.broken(a), 0u);
    EXPECT_EQ(b.card(a).messages(), 3u);
    ASSERT_FALSE(b.out.empty());
    EXPECT_EQ(b.out.front(), "ptzbridge: report card: tcp 127.0.0.1:1, 3 messages: clean") << "printed as it leaves";
    EXPECT_FALSE(b.cards.failed(Grade::strict)) << "the other's zoom is still running, but the bridge goes on";
    b.stop();
    EXPECT_EQ(b.count(other, Rule::driveLeftRunning), 1u) << "the other leaves its zoom at the end";
    EXPECT_TRUE(b.cards.failed(Grade::breaches));
}

TEST(BridgeCards, AMessageBeforeTheAnswerIsChargedOnceTheAnswerComes) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1");
    b.send(a, "81 01 04 07 02 FF");
    b.line();
    b.at(5);
    b.send(a, "81 09 04 47 FF");
    EXPECT_EQ(b.count(a, Rule::beforeAck), 0u) << "decided when the answer comes";
    b.at(50);
    b.camera("90 41 FF");
    ASSERT_EQ(b.count(a, Rule::beforeAck), 1u);
    const cards::Example e = b.card(a).tally(Rule::beforeAck).first;
    EXPECT_EQ(e.ms, 5u);
    EXPECT_EQ(e.bytes, "81 09 04 47 FF");
    EXPECT_EQ(e.detail, "sent 5 ms after 81 01 04 07 02 FF, which had no answer yet (the camera took 50 ms)");
}

// The wait counts on the camera's time, not the bridge's: a message that
// waited in the queue behind another controller's is answered late, and
// the controller that sent again after the camera's own time is no fault.
struct QueueCase {
    std::uint64_t againAfterMs;
    bool charged;
};

class QueueTime : public ::testing::TestWithParam<QueueCase> {};

TEST_P(QueueTime, IsNeverTheControllers) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1"), slow = b.add("tcp 127.0.0.1:2");
    b.send(slow, "81 09 06 12 FF");
    b.line();
    b.at(10);
    b.send(a, "81 01 04 07 02 FF"); // waits 390 ms behind the other's inquiry
    b.at(10 + GetParam().againAfterMs);
    b.send(a, "81 01 04 07 00 FF");
    b.at(400);
    b.camera("90 50 00 00 00 00 00 00 00 00 FF");
    EXPECT_EQ(b.line(), "81 01 04 07 02 FF");
    b.at(450);
    b.camera("90 41 FF"); // the camera took 50 ms
    EXPECT_EQ(b.count(a, Rule::beforeAck), GetParam().charged ? 1u : 0u);
    EXPECT_EQ(b.broken(slow), 0u);
}

INSTANTIATE_TEST_SUITE_P(BridgeCards, QueueTime,
                         ::testing::Values(QueueCase{20, true}, QueueCase{50, true}, QueueCase{51, false},
                                           QueueCase{300, false}));

TEST(BridgeCards, AMessageNeverAnsweredIsWaitedForAsLongAsTheLineHoldsIt) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1"), c = b.add("tcp 127.0.0.1:2");
    b.send(a, "81 09 04 47 FF");
    b.line();
    b.at(1001); // the timeout
    b.send(a, "81 09 04 47 FF");
    b.line();
    b.at(1100);
    b.send(c, "81 09 04 47 FF"); // another's message after a's, which had no answer
    b.camera("90 50 01 02 03 04 FF");
    b.line();
    b.camera("90 50 01 02 03 04 FF");
    b.at(1200);
    b.send(a, "81 01 04 07 00 FF");
    EXPECT_EQ(b.count(a, Rule::beforeAck), 0u);
    EXPECT_EQ(b.broken(c), 0u);
    // Sent again before the timeout: early.
    b.line();
    b.at(1300);
    b.send(a, "81 01 04 07 00 FF");
    b.at(2300);
    EXPECT_EQ(b.count(a, Rule::beforeAck), 1u);
}

TEST(BridgeCards, AReplyGivenToEveryoneChargesNobodyAndMayPassForTheAnswer) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1"), c = b.add("tcp 127.0.0.1:2");
    b.camera("90 60 03 FF"); // nothing on the line: everyone gets it, and nobody's command was refused
    b.send(a, "81 09 04 47 FF");
    b.line();
    b.at(10);
    b.camera("90 42 FF"); // an ACK nobody waits for, while a's inquiry waits: it may pass for a's answer
    b.at(20);
    b.send(a, "81 09 04 48 FF");
    b.at(60);
    b.camera("90 50 01 02 03 04 FF");
    EXPECT_EQ(b.broken(a), 0u);
    EXPECT_EQ(b.broken(c), 0u);
    EXPECT_EQ(b.router.counts(c)->unowned, 2u) << "c had both";
}

TEST(BridgeCards, BufferFullOnlyWhenItsOwnCommandsHoldBothSockets) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1"), c = b.add("tcp 127.0.0.1:2");
    const auto command = [&](ControllerId who, const char *message, const char *answer) {
        b.send(who, message);
        b.line();
        b.at(b.now + 40);
        b.camera(answer);
        b.at(b.now + 60);
    };
    command(a, "81 01 04 47 04 00 00 00 FF", "90 41 FF");
    command(a, "81 01 04 48 0C 00 00 00 FF", "90 42 FF");
    command(a, "81 01 06 04 FF", "90 60 03 FF");
    command(c, "81 01 04 39 03 FF", "90 60 03 FF"); // a's commands are in the way
    EXPECT_EQ(b.count(a, Rule::bufferFull), 1u);
    EXPECT_NE(b.card(a).tally(Rule::bufferFull).first.detail.find("both sockets held by its own commands"),
              std::string::npos);
    EXPECT_EQ(b.count(c, Rule::bufferFull), 0u) << "another controller's commands held them";
    b.camera("90 51 FF");
    command(a, "81 01 06 04 FF", "90 41 FF"); // sent again
    b.leave(a);
    EXPECT_EQ(b.count(a, Rule::refusedNotResent), 0u);
    // c never sends its command again: that is its own doing.
    b.leave(c);
    EXPECT_EQ(b.count(c, Rule::refusedNotResent), 1u);
    EXPECT_NE(b.card(c).tally(Rule::refusedNotResent).first.detail.find("the controller disconnected"),
              std::string::npos);
}

TEST(BridgeCards, AnotherCommandOfTheSameKindLeavesTheRefusedOneBehind) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1");
    b.send(a, "81 01 04 47 01 00 00 00 FF");
    b.line();
    b.at(40);
    b.camera("90 60 03 FF");
    b.at(100);
    b.send(a, "81 01 04 07 02 FF"); // a zoom drive instead of the zoom position refused
    EXPECT_EQ(b.count(a, Rule::refusedNotResent), 1u);
    EXPECT_NE(b.card(a).tally(Rule::refusedNotResent).first.detail.find("another zoom-tele was sent instead"),
              std::string::npos);
}

TEST(BridgeCards, ACancelOfAnEmptySocket) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1"), c = b.add("tcp 127.0.0.1:2");
    b.send(a, "81 21 FF");
    b.line();
    b.at(30);
    b.camera("90 61 05 FF");
    EXPECT_EQ(b.count(a, Rule::cancelEmpty), 1u);
    EXPECT_EQ(b.broken(c), 0u);
}

TEST(BridgeCards, ADriveLeftRunningIsDecidedFromTheCommands) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1"), c = b.add("tcp 127.0.0.1:2"), d = b.add("tcp 127.0.0.1:3");
    const auto command = [&](ControllerId who, const char *message, const char *answer) {
        b.send(who, message);
        b.line();
        b.at(b.now + 40);
        b.camera(answer);
        b.at(b.now + 60);
    };
    command(a, "81 01 06 01 05 05 01 03 FF", "90 41 FF"); // a pans
    command(c, "81 01 06 01 05 05 03 03 FF", "90 42 FF"); // c stops it
    command(a, "81 01 04 07 02 FF", "90 41 FF");          // a zooms
    command(d, "81 01 04 07 03 FF", "90 42 FF");          // d zooms the other way: the zoom is d's now
    command(a, "81 01 04 08 02 FF", "90 60 03 FF");       // a's focus drive refused: it never ran
    b.leave(a);
    EXPECT_EQ(b.count(a, Rule::driveLeftRunning), 0u) << "its pan stopped by another, its zoom taken over";
    b.leave(d);
    ASSERT_EQ(b.count(d, Rule::driveLeftRunning), 1u);
    EXPECT_EQ(b.card(d).tally(Rule::driveLeftRunning).first.detail,
              "disconnected: zoom drive of camera 1 still running (no stop sent after it)");
    EXPECT_EQ(b.card(d).tally(Rule::driveLeftRunning).first.bytes, "81 01 04 07 03 FF");
    EXPECT_EQ(b.broken(c), 0u);
    // A drive and its stop in one go, before any answer: the stop is what it sent.
    const ControllerId e = b.add("tcp 127.0.0.1:4");
    b.send(e, "81 01 06 01 05 05 02 03 FF 81 01 06 01 05 05 03 03 FF");
    b.leave(e);
    EXPECT_EQ(b.count(e, Rule::driveLeftRunning), 0u);
}

TEST(BridgeCards, TheBridgesOwnAnswersWhileTheCameraIsAwayChargeNothing) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1");
    b.send(a, "81 01 06 01 05 05 01 03 FF"); // on the line when the camera goes
    b.line();
    b.router.cameraLost(10);
    b.cards.line("camera-lost", "camera gone", 10);
    b.flush();
    b.at(20);
    b.send(a, "81 01 04 07 02 FF"); // answered "not executable" at once
    b.send(a, "81 01 04 07 03 FF");
    b.send(a, "81 09 04 47 FF");
    b.leave(a);
    EXPECT_EQ(b.broken(a), 0u) << b.out.front();
}

TEST(BridgeCards, TheMessageChecksAsTheControllerSentThem) {
    Bench b(2);
    const ControllerId a = b.add("tcp 127.0.0.1:1"), one = b.add("udp 127.0.0.1:2", Framing::datagram, 2);
    b.send(a, "81 01 04 99 02 FF");
    b.send(a, "81 01 04 47 00 00 00 00 00 00 00 00 00 00 00 00 FF");
    b.send(a, "83 09 04 00 FF");       // the chain has two cameras
    b.send(a, "88 01 04 07 02 FF");    // a broadcast command on a serial-like line
    b.send(a, "88 30 01 FF");          // Address Set is no fault there, though the bridge does not forward it
    b.datagram(one, ip::PayloadType::controlCommand, 0, "01");
    b.datagram(one, ip::PayloadType::command, 0, "82 01 04 07 02 FF"); // camera 2 is address 1 here
    b.datagram(one, ip::PayloadType::command, 1, "88 30 01 FF");
    const cards::Card card = b.card(a);
    EXPECT_EQ(card.tally(Rule::unknownMessage).count, 1u);
    EXPECT_EQ(card.tally(Rule::tooLong).count, 1u);
    EXPECT_EQ(card.tally(Rule::noSuchCamera).count, 1u);
    EXPECT_EQ(card.tally(Rule::broadcastCommand).count, 1u);
    EXPECT_EQ(b.broken(a), 4u);
    EXPECT_EQ(b.count(one, Rule::noSuchCamera), 1u);
    EXPECT_EQ(b.card(one).tally(Rule::noSuchCamera).first.detail, "no camera of the chain has address 2");
    EXPECT_EQ(b.count(one, Rule::broadcastOverIp), 1u);
    EXPECT_EQ(b.broken(one), 2u);
    EXPECT_EQ(b.card(one).faults().at("garbage"), 1u) << "the bridge dropped the message for address 2";
}

TEST(BridgeCards, TheHeaderOverIp) {
    Bench b;
    const ControllerId u = b.add("udp 127.0.0.1:2", Framing::datagram), bare = b.add("udp-bare 127.0.0.1:3", Framing::datagram);
    b.datagram(u, ip::PayloadType::command, 5, "81 09 04 47 FF");         // no RESET first; an inquiry as a command
    b.line();
    b.camera("90 50 01 02 03 04 FF");
    b.datagram(u, ip::PayloadType::command, 5, "81 09 04 47 FF");         // a re-send: no fault
    b.line();
    b.camera("90 50 01 02 03 04 FF");
    b.datagram(u, ip::PayloadType::inquiry, 9, "81 09 04 47 FF");         // a jump
    b.line();
    b.camera("90 50 01 02 03 04 FF");
    b.send(u, hex("01 30 00 05 00 00 00 0A 81 09 04 47 FF"));             // no such type
    b.send(u, hex("01 10 00 09 00 00 00 0B 81 09 04 47 FF"));             // the length is wrong
    b.send(u, hex("81 09 04 47 FF"));                                     // bare, on the header's port
    b.line();
    b.camera("90 50 01 02 03 04 FF");
    b.send(bare, hex("81 09 04 47 FF"));                                  // bare on its own port: fine
    b.line();
    b.camera("90 50 01 02 03 04 FF");
    const cards::Card card = b.card(u);
    EXPECT_EQ(card.tally(Rule::noReset).count, 1u);
    EXPECT_EQ(card.tally(Rule::payloadTypeMismatch).count, 1u) << "the first, not its re-send";
    EXPECT_EQ(card.tally(Rule::sequenceOrder).count, 1u);
    EXPECT_EQ(card.tally(Rule::sequenceOrder).first.detail, "sequence number 9 out of order (6 expected)");
    EXPECT_EQ(card.tally(Rule::sequenceOrder).first.header->payloadType, "01 10");
    EXPECT_EQ(card.tally(Rule::unknownPayloadType).count, 1u);
    EXPECT_EQ(card.tally(Rule::unknownPayloadType).first.detail, "payload type 01 30");
    EXPECT_EQ(card.tally(Rule::headerLength).count, 1u);
    EXPECT_EQ(card.tally(Rule::bareOnHeaderPort).count, 1u);
    EXPECT_EQ(b.broken(bare), 0u);
    // A RESET first: no advice.
    const ControllerId r = b.add("udp 127.0.0.1:4", Framing::datagram);
    b.datagram(r, ip::PayloadType::controlCommand, 0, "01");
    b.datagram(r, ip::PayloadType::inquiry, 0, "81 09 04 47 FF");
    EXPECT_EQ(b.broken(r), 0u);
}

TEST(BridgeCards, FloodsAndGarbageAreCountedOnTheCard) {
    Bench b;
    const ControllerId a = b.add("tcp 127.0.0.1:1");
    b.send(a, "05 06 07");
    b.send(a, "FF");
    for (int i = 0; i < 10; ++i) {
        b.send(a, "81 09 04 47 FF");
    }
    const cards::Card card = b.card(a);
    EXPECT_EQ(card.faults().at("garbage"), 1u);
    EXPECT_EQ(card.faults().at("overflow"), 2u) << "two past the queue of 8";
    EXPECT_GE(card.tally(Rule::unknownMessage).count, 1u) << "the garbage is no message of the camera's";
}

TEST(BridgeCards, EveryCardAsJsonAndAsTheEndsEvents) {
    Bench b(0, true);
    const ControllerId a = b.add("tcp 127.0.0.1:1"), c = b.add("tcp 127.0.0.1:2");
    b.send(a, "81 01 04 99 02 FF");
    b.send(c, "81 09 04 47 FF");
    b.leave(a);
    ASSERT_EQ(b.out.size(), 1u);
    EXPECT_EQ(b.out[0].rfind("{\"event\":\"card\",\"t_ms\":0,\"controller\":\"tcp 127.0.0.1:1\",\"messages\":1,"
                             "\"rules_broken\":1,",
                             0),
              0u)
        << b.out[0];
    b.stop();
    EXPECT_EQ(b.out.size(), 3u) << "every card at the end";
    const std::string json = b.cards.cardsJson();
    EXPECT_EQ(json.front(), '[');
    EXPECT_NE(json.find("{\"controller\":\"tcp 127.0.0.1:1\""), std::string::npos);
    EXPECT_NE(json.find("},{\"controller\":\"tcp 127.0.0.1:2\",\"messages\":1,\"rules_broken\":0"), std::string::npos);
    EXPECT_TRUE(b.cards.failed(Grade::breaches));
    EXPECT_FALSE(b.cards.failed(Grade::none));
}

// The README says how the bridge grades each rule of the shared table, row
// for row as the code has it.
TEST(BridgeCards, TheReadmeSaysHowEachRuleIsGraded) {
    std::ifstream in(PTZBRIDGE_README);
    ASSERT_TRUE(in) << PTZBRIDGE_README;
    std::stringstream text;
    text << in.rdbuf();
    std::size_t i = 0;
    for (const ptzbridge::app::GradedRule &g : ptzbridge::app::gradedRules()) {
        EXPECT_EQ(static_cast<std::size_t>(g.rule), i++);
        const cards::RuleInfo &info = cards::ruleInfo(g.rule);
        const std::string row = "| `" + std::string(info.name) + "` | " +
                                (g.graded ? std::string(cards::severityName(info.severity)) : "not graded") + " | " +
                                std::string(g.how) + " |";
        EXPECT_NE(text.str().find(row), std::string::npos) << row;
    }
    EXPECT_EQ(i, static_cast<std::size_t>(Rule::count));
}

} // namespace
} // namespace bridge_cards_test
