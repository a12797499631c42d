// The report card's rules on the virtual clock: a controller of the test's
// own sends to a chain of two cameras at given moments, the replies leave
// as the chain gives them, and each rule must be broken exactly once by the
// case written for it, with its first example; a careful controller breaks
// none.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim_app/report_card.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace {

using camsim::app::Card;
using camsim::app::CardOptions;
using camsim::app::Cards;
using camsim::app::Rule;
using camsim::app::Severity;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string &text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size() + 1; i += 3) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A chain and the cards, with the replies leaving when due, as camsim's loop
// hands them on.
struct Bench {
    explicit Bench(CardOptions options = {}, std::uint32_t replyDelayMs = 0)
        : chain({2, replyDelayMs, camsim::Fault::none}), cards(options) {}

    void leaveUntil(std::uint64_t ms) {
        for (const camsim::TimedReply &r : given) {
            cards.reply(r.atMs, who, r);
        }
        given.clear();
        while (const auto next = chain.nextEventMs()) {
            if (*next > ms) {
                break;
            }
            while (const auto r = chain.takeDue(*next)) {
                cards.reply(*next, who, *r);
            }
        }
        chain.advanceTo(ms);
        cards.idle(ms, chain);
    }
    // The message at ms, after every reply due before it has left.
    void send(std::uint64_t ms, const std::string &text, const camsim::app::Via &via = {}) {
        leaveUntil(ms);
        take(ms, text, via);
        // The camera answers at once; a careful controller reads it first.
        leaveUntil(ms);
    }
    // Two messages at one moment, the second before the first's answer.
    void sendTogether(std::uint64_t ms, const std::string &first, const std::string &second) {
        leaveUntil(ms);
        for (const std::string &text : {first, second}) {
            take(ms, text, {});
        }
        leaveUntil(ms);
    }
    // The chain takes the message, and the card is told what the camera
    // decided on it at once, as camsim's fault stage tells it; the replies
    // given now wait for leaveUntil.
    void take(std::uint64_t ms, const std::string &text, camsim::app::Via via) {
        const Bytes b = bytes(text);
        const std::uint64_t before = chain.unanswered();
        const visca::Decoded d = chain.receive(ms, b);
        while (const auto r = chain.takeDue(ms)) {
            via.refusal = r->refusal != camsim::Refusal::none ? r->refusal : via.refusal;
            given.push_back(*r);
        }
        cards.message(ms, who, b, b.size(), d, chain.unanswered() == before, chain, via);
    }
    const Card &card() { return cards.of(who); }

    std::string who = "tcp 127.0.0.1:40000";
    std::vector<camsim::TimedReply> given; // taken from the chain, yet to leave
    camsim::Chain chain;
    Cards cards;
};

struct RuleCase {
    Rule rule;
    void (*play)(Bench &);
    std::uint64_t firstMs;
    const char *firstBytes;
    const char *detailHas;
};

const RuleCase cases[] = {
    {Rule::beforeAck,
     [](Bench &b) { b.sendTogether(100, "81 01 04 07 02 FF", "81 09 04 47 FF"); }, 100, "81 09 04 47 FF",
     "after 81 01 04 07 02 FF"},
    {Rule::bufferFull,
     [](Bench &b) {
         b.send(100, "81 01 04 47 04 00 00 00 FF");
         b.send(200, "81 01 04 48 0C 00 00 00 FF");
         b.send(300, "81 01 04 47 01 00 00 00 FF");
     },
     300, "81 01 04 47 01 00 00 00 FF",
     "90 60 03 FF: both sockets held 81 01 04 47 04 00 00 00 FF (socket 1) and 81 01 04 48 0C 00 00 00 FF (socket 2)"},
    {Rule::refusedNotResent,
     [](Bench &b) {
         b.send(100, "81 01 04 47 04 00 00 00 FF");
         b.send(200, "81 01 04 48 0C 00 00 00 FF");
         b.send(300, "81 01 04 47 01 00 00 00 FF"); // refused
         b.leaveUntil(5000);                        // both arrived
         b.send(5000, "81 01 04 07 02 FF");         // another zoom instead: the refused one is left behind
     },
     5000, "81 01 04 47 01 00 00 00 FF", "another zoom-tele was sent instead"},
    {Rule::broadcastOverIp, [](Bench &b) { b.send(100, "88 30 01 FF", {{}, true}); }, 100, "88 30 01 FF",
     "address-set to every camera over IP"},
    {Rule::fasterThanFrames,
     [](Bench &b) {
         b.send(100, "81 09 04 47 FF");
         b.send(117, "81 09 04 48 FF"); // a frame later: no fault
         b.send(127, "81 09 06 12 FF");
     },
     127, "81 09 06 12 FF", "sent 10 ms after the inquiry before it"},
    {Rule::unknownMessage, [](Bench &b) { b.send(100, "81 01 04 99 02 FF"); }, 100, "81 01 04 99 02 FF",
     "unknown command"},
    {Rule::wrongLength, [](Bench &b) { b.send(100, "81 01 04 47 FF"); }, 100, "81 01 04 47 FF",
     "zoom-direct has 9 bytes, not 5"},
    {Rule::badParameter, [](Bench &b) { b.send(100, "81 01 04 39 02 FF"); }, 100, "81 01 04 39 02 FF",
     "ae-mode-set"},
    {Rule::tooLong,
     [](Bench &b) { b.send(100, "81 01 04 47 00 00 00 00 00 00 00 00 00 00 00 00 FF"); }, 100,
     "81 01 04 47 00 00 00 00 00 00 00 00 00 00 00 00 FF", "17 bytes"},
    {Rule::standbyCommand,
     [](Bench &b) {
         b.send(100, "82 01 04 00 03 FF");
         b.send(200, "82 01 04 00 03 FF"); // power in standby is no fault
         b.send(300, "82 09 04 33 FF");     // nor is an inquiry
         b.send(400, "82 01 04 33 02 FF");
     },
     400, "82 01 04 33 02 FF", "backlight-on to camera 2 in standby"},
    {Rule::cancelEmpty, [](Bench &b) { b.send(100, "81 22 FF"); }, 100, "81 22 FF", "socket 2 held no command"},
    {Rule::driveLeftRunning,
     [](Bench &b) {
         b.send(100, "81 01 04 08 02 FF");
         b.send(200, "81 01 04 08 00 FF"); // stopped: not left
         b.send(300, "82 01 06 01 10 10 01 03 FF");
         b.cards.departed(900, b.who, b.chain);
         b.cards.stopped(1000, b.chain); // already counted, and no longer its drive
     },
     900, "82 01 06 01 10 10 01 03 FF", "disconnected: pan/tilt drive of camera 2 still running"},
    {Rule::noSuchCamera, [](Bench &b) { b.send(100, "83 09 04 00 FF"); }, 100, "83 09 04 00 FF",
     "address 3"},
    {Rule::broadcastCommand, [](Bench &b) { b.send(100, "88 01 04 07 02 FF"); }, 100, "88 01 04 07 02 FF",
     "zoom-tele to every camera"},
};

TEST(ReportCard, EachRuleIsBrokenOnceByItsCaseWithItsFirstExample) {
    for (const RuleCase &c : cases) {
        Bench bench;
        c.play(bench);
        const Card &card = bench.card();
        const std::string name(camsim::app::ruleInfo(c.rule).name);
        EXPECT_EQ(card.tally(c.rule).count, 1u) << name;
        // A command left behind was refused first: buffer-full's advice goes with it.
        const std::size_t alone = c.rule == Rule::refusedNotResent ? 2 : 1;
        EXPECT_EQ(card.rulesBroken(Severity::breach) + card.rulesBroken(Severity::advice), alone)
            << name << ": that rule alone";
        EXPECT_EQ(card.tally(c.rule).first.ms, c.firstMs) << name;
        EXPECT_EQ(card.tally(c.rule).first.bytes, c.firstBytes) << name;
        EXPECT_NE(card.tally(c.rule).first.detail.find(c.detailHas), std::string::npos)
            << name << ": " << card.tally(c.rule).first.detail;
    }
}

TEST(ReportCard, ACarefulControllerIsClean) {
    Bench bench;
    const char *const script[] = {
        "81 01 06 01 18 14 02 01 FF", "81 09 06 12 FF", "81 01 06 01 00 00 03 03 FF", "81 01 04 47 04 00 00 00 FF",
        "81 09 04 47 FF", "81 21 FF", "81 01 04 07 25 FF", "81 01 04 07 00 FF", "88 30 01 FF", "88 01 00 01 FF",
        "82 01 04 00 03 FF", "82 09 04 00 FF", "82 01 04 00 02 FF", "81 01 00 01 FF",
    };
    std::uint64_t ms = 0;
    for (const char *m : script) {
        bench.send(ms += 50, m);
    }
    bench.cards.stopped(ms + 1000, bench.chain);
    EXPECT_EQ(bench.card().rulesBroken(), 0u);
    EXPECT_EQ(bench.card().messages(), std::size(script));
    EXPECT_FALSE(bench.cards.anyBroken());
}

TEST(ReportCard, AnAnswerLateByTheReplyDelayIsWaitedFor) {
    // With a reply delay of 300 ms the ACK leaves at 400: a message at 300
    // comes before it, one at 450 after it.
    Bench late({0, 300}, 300);
    late.send(100, "81 01 04 38 02 FF");
    late.send(450, "81 01 04 38 03 FF");
    EXPECT_EQ(late.card().rulesBroken(), 0u);
    late.send(500, "81 01 04 38 02 FF");
    EXPECT_EQ(late.card().tally(Rule::beforeAck).count, 1u);
    EXPECT_NE(late.card().tally(Rule::beforeAck).first.detail.find("sent 50 ms after"), std::string::npos);
}

TEST(ReportCard, AMessageNeverAnsweredIsWaitedForNoLongerThanAnAnswerTakes) {
    // The camera's answer never reaches the controller (taken away here, as
    // a lost datagram would be): a message sent after the wait is no fault.
    Bench bench;
    const Bytes zoom = bytes("81 01 04 07 02 FF");
    const visca::Decoded d = bench.chain.receive(100, zoom);
    bench.cards.message(100, bench.who, zoom, zoom.size(), d, true, bench.chain);
    bench.chain.advanceTo(100);
    while (bench.chain.takeDue(100)) {
    }
    bench.send(100 + camsim::app::answerWaitMs + 1, "81 01 04 07 00 FF");
    EXPECT_EQ(bench.card().tally(Rule::beforeAck).count, 0u);
}

TEST(ReportCard, AnInquirysAnswerThatOvertakesADrivesAckAnswersTheInquiry) {
    // At the measured pace a zoom position inquiry is answered in 37 ms, a
    // drive ACKed in 48 to 56: an inquiry sent before the drive's ACK (one
    // before-ack) is answered first. Each answer is the one to its own
    // message, so that the message sent after both is no fault.
    Bench bench;
    const Bytes drive = bytes("81 01 04 07 02 FF");
    const Bytes inquiry = bytes("81 09 04 47 FF");
    std::vector<camsim::TimedReply> replies;
    for (const Bytes *b : {&drive, &inquiry}) {
        const visca::Decoded d = bench.chain.receive(100, *b);
        while (const auto r = bench.chain.takeDue(100)) {
            replies.push_back(*r);
        }
        bench.cards.message(100, bench.who, *b, b->size(), d, true, bench.chain);
    }
    ASSERT_GE(replies.size(), 3u) << "the drive's ACK and completion, the inquiry's answer";
    const auto answer = std::find_if(replies.begin(), replies.end(), [](const camsim::TimedReply &r) {
        return r.message.view().size() > 3 && r.message.bytes[1] == 0x50;
    });
    ASSERT_NE(answer, replies.end());
    bench.cards.reply(137, bench.who, *answer);
    for (const camsim::TimedReply &r : replies) {
        if (&r != &*answer) {
            bench.cards.reply(152, bench.who, r);
        }
    }
    bench.send(300, "81 01 04 07 00 FF");
    EXPECT_EQ(bench.card().tally(Rule::beforeAck).count, 1u) << "the inquiry alone";
    EXPECT_EQ(bench.card().tally(Rule::beforeAck).first.bytes, "81 09 04 47 FF");
}

TEST(ReportCard, AReplyAFaultMadeUnreadableEndsTheWaitForTheAnswer) {
    // With the garbage fault every reply is 00 5A A5 FF: a controller that
    // sends its next message after it is no fault of its own.
    camsim::Chain chain({1, 0, camsim::Fault::garbage});
    Cards cards({});
    const std::string who = "pty /dev/pts/9";
    for (const char *text : {"81 01 04 07 02 FF", "81 01 04 07 00 FF", "81 09 04 47 FF"}) {
        const Bytes b = bytes(text);
        const visca::Decoded d = chain.receive(100, b);
        cards.message(100, who, b, b.size(), d, true, chain);
        while (const auto r = chain.takeDue(100)) {
            cards.reply(100, who, *r);
        }
    }
    EXPECT_EQ(cards.of(who).rulesBroken(), 0u);
}

// What camsim's own faults did is never charged: a copy the duplicate
// fault made, a datagram the reorder fault held back, a refusal the
// busy-inquiry fault made, a message sent after an unasked ACK of the flood.
TEST(ReportCard, WhatCamsimsOwnFaultsDidIsNeverCharged) {
    using camsim::app::Via;
    const auto message = [](Bench &b, std::uint64_t ms, const std::string &text, const Via &via) {
        const Bytes m = bytes(text);
        const std::uint64_t before = b.chain.unanswered();
        const visca::Decoded d = b.chain.receive(ms, m);
        b.cards.message(ms, b.who, m, m.size(), d, b.chain.unanswered() == before, b.chain, via);
    };
    {
        Bench copy;
        message(copy, 100, "81 01 04 38 02 FF", {});
        message(copy, 100, "81 01 04 38 02 FF", Via{{}, false, true, false, false, 0});
        copy.leaveUntil(100);
        EXPECT_EQ(copy.card().rulesBroken(), 0u) << "the copy came before the ACK of its original";
        EXPECT_EQ(copy.card().messages(), 1u) << "the controller sent it once";
    }
    {
        Bench held;
        message(held, 100, "81 01 04 38 02 FF", {});
        message(held, 100, "81 01 04 38 03 FF", Via{{}, false, false, true, false, 0});
        held.leaveUntil(100);
        EXPECT_EQ(held.card().rulesBroken(), 0u) << "held back, it came later than it was sent";
    }
    {
        // Both sockets held; the inquiry is refused by the fault, not the camera.
        Bench refused;
        refused.send(100, "81 01 04 47 04 00 00 00 FF");
        refused.send(200, "81 01 04 48 0C 00 00 00 FF");
        const Bytes inquiry = bytes("81 09 04 47 FF");
        refused.cards.message(300, refused.who, inquiry, inquiry.size(), visca::decode(inquiry), true, refused.chain,
                              Via{{}, false, false, false, true, 0});
        refused.cards.reply(300, refused.who, {300, visca::errorMessage(1, 0, visca::commandBufferFull), 0, 1});
        refused.cards.stopped(5000, refused.chain);
        EXPECT_EQ(refused.card().rulesBroken(Severity::breach) + refused.card().rulesBroken(Severity::advice), 0u);
    }
    {
        Bench flooded;
        message(flooded, 100, "81 01 04 38 02 FF", {});
        flooded.cards.unasked(101, flooded.who, 1); // 90 41 FF, unasked: the controller takes it for its ACK
        message(flooded, 102, "81 09 04 38 FF", {});
        flooded.leaveUntil(102);
        EXPECT_EQ(flooded.card().rulesBroken(), 0u);
    }
}

TEST(ReportCard, ADriveLeftPastTheQuietStretchIsCountedOnceAndNotAgainAtTheEnd) {
    Bench bench({5000, 0});
    bench.send(100, "81 01 04 07 25 FF");
    bench.leaveUntil(5099);
    EXPECT_EQ(bench.card().tally(Rule::driveLeftRunning).count, 0u);
    bench.leaveUntil(5100);
    ASSERT_EQ(bench.card().tally(Rule::driveLeftRunning).count, 1u);
    EXPECT_EQ(bench.card().tally(Rule::driveLeftRunning).first.detail,
              "no message for 5.0 s: zoom drive of camera 1 still running");
    bench.leaveUntil(20000);
    bench.cards.stopped(21000, bench.chain);
    EXPECT_EQ(bench.card().tally(Rule::driveLeftRunning).count, 1u);
    // A message starts a new stretch: left again, counted again.
    bench.send(22000, "81 01 04 08 02 FF");
    bench.cards.stopped(23000, bench.chain);
    EXPECT_EQ(bench.card().tally(Rule::driveLeftRunning).count, 2u);
}

TEST(ReportCard, ADriveStoppedByAnotherControllerOrAJobIsNotLeftRunning) {
    Bench bench;
    bench.send(100, "81 01 06 01 10 10 02 03 FF");
    bench.who = "tcp 127.0.0.1:40001";
    bench.send(200, "81 01 06 04 FF"); // home: a job stops the drive
    bench.cards.stopped(300, bench.chain);
    EXPECT_FALSE(bench.cards.anyBroken());
}

TEST(ReportCard, RulesAndFaultsNotedByAnEndpointAreCountedWithTheFirstExample) {
    Card card("udp 127.0.0.1:5555");
    const Bytes first = bytes("81 01 04 07 02 FF");
    const Bytes second = bytes("81 01 04 07 03 FF");
    const camsim::app::IpHeader header{7, "01 00"};
    card.noteRule(Rule::sequenceOrder, 1200, first, "sequence number 7 out of order (5 expected)", header);
    for (std::uint64_t ms : {1300u, 1400u, 1500u}) {
        card.noteRule(Rule::sequenceOrder, ms, second, "again", header);
    }
    card.noteRule(Rule::noReset, 1100, first, "no RESET");
    card.noteFault("loss");
    card.noteFault("loss");
    card.noteFault("latency");
    const auto &t = card.tally(Rule::sequenceOrder);
    EXPECT_EQ(t.count, 4u);
    EXPECT_EQ(t.first.ms, 1200u);
    EXPECT_EQ(t.first.bytes, "81 01 04 07 02 FF");
    ASSERT_EQ(t.examples.size(), camsim::app::mostExamples) << "the first three are kept";
    EXPECT_EQ(t.examples[2].ms, 1400u);
    EXPECT_EQ(t.examples[1].header->sequence, 7u);
    EXPECT_EQ(t.examples[1].header->payloadType, "01 00");
    EXPECT_EQ(card.timesBroken(), 4u) << "breaches alone";
    EXPECT_EQ(card.timesBroken(Severity::advice), 1u);
    EXPECT_EQ(card.rulesBroken(Severity::advice), 1u);
    EXPECT_EQ(card.faults().at("loss"), 2u);
    EXPECT_EQ(card.faults().at("latency"), 1u);
}

TEST(ReportCard, TheRuleTableNamesEveryRuleOnceInItsOrder) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < camsim::app::rules().size(); ++i) {
        const auto &info = camsim::app::rules()[i];
        EXPECT_EQ(static_cast<std::size_t>(info.rule), i);
        EXPECT_FALSE(info.meaning.empty());
        EXPECT_FALSE(info.why.empty());
        EXPECT_FALSE(info.source.empty());
        EXPECT_FALSE(info.advice.empty());
        for (const std::string &seen : names) {
            EXPECT_NE(seen, info.name);
        }
        names.emplace_back(info.name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(Rule::count));
}

} // namespace

namespace {

// The README lists the rules as the table has them, row for row.
TEST(ReportCard, TheReadmeListsEveryRuleAsTheTableHasIt) {
    std::ifstream in(CAMSIM_README);
    ASSERT_TRUE(in) << CAMSIM_README;
    std::stringstream text;
    text << in.rdbuf();
    for (const auto &info : camsim::app::rules()) {
        const std::string row = "| `" + std::string(info.name) + "` | " +
                                std::string(camsim::app::severityName(info.severity)) + " | " +
                                std::string(info.meaning) + " | " + std::string(info.why) + " | " +
                                std::string(info.source) + " | " + std::string(info.advice) + " |";
        EXPECT_NE(text.str().find(row), std::string::npos) << row;
    }
}

} // namespace
