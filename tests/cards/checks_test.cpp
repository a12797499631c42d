// The checks that need only a message and the way it came, as a table: each
// message breaks the one rule its row names, with that detail, or none; and
// a card as text and JSON, the members camsim's records and pages carry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cards/card.h"
#include "cards/card_text.h"
#include "cards/checks.h"
#include "support/frames.h"
#include "visca/catalogue.h"
#include "visca/hex.h"

namespace {

using cards::Card;
using cards::Rule;
using Bytes = std::vector<std::uint8_t>;
namespace ip = visca::ip;

// The shared helper returns more than the bytes. Only its data is kept here, a plain vector that
// decode and the checks take.
Bytes hex(const std::string &text) { return testing_support::hex(text).data; }

// One row is one message. The bytes are written as the card prints them, in upper case with single
// spaces, because the test also compares this text with the bytes the card recorded.
struct MessageCase {
    const char *bytes;
    bool overIp;
    std::optional<Rule> rule; // none: a clean message
    // Looked for as a part of the recorded detail. An empty text is found in any detail, so the
    // row 81 01 FF pins the rule but not its words.
    const char *detailHas;
};

// A chain of two cameras.
const MessageCase messageCases[] = {
    {"81 01 04 07 02 FF", false, std::nullopt, ""},
    {"82 09 04 47 FF", true, std::nullopt, ""},
    {"81 01 04 99 02 FF", false, Rule::unknownMessage, "unknown command"},
    {"81 09 04 99 FF", false, Rule::unknownMessage, "unknown inquiry"},
    {"81 01 FF", false, Rule::unknownMessage, ""},
    {"81 01 04 47 FF", false, Rule::wrongLength, "zoom-direct has 9 bytes, not 5"},
    {"81 01 04 39 02 FF", false, Rule::badParameter, "ae-mode-set: a parameter out of its range"},
    {"81 01 04 47 00 00 00 00 00 00 00 00 00 00 00 00 FF", false, Rule::tooLong, "17 bytes, 16 at most"},
    {"83 09 04 00 FF", false, Rule::noSuchCamera, "no camera of the chain has address 3"},
    {"88 01 04 07 02 FF", false, Rule::broadcastCommand, "zoom-tele to every camera"},
    {"88 30 01 FF", false, std::nullopt, ""}, // Address Set on a serial line
    {"88 30 01 FF", true, Rule::broadcastOverIp, "address-set to every camera over IP"},
    {"88 01 04 07 02 FF", true, Rule::broadcastOverIp, "zoom-tele to every camera over IP"},
};

// Each row goes through decode and checkMessage, then the card is read back: first how many rules
// were broken in all, then what was kept about the expected one.
TEST(CardChecks, EachMessageBreaksTheRuleOfItsRowOrNone) {
    for (const MessageCase &c : messageCases) {
        // A new card for each row, since tallies add up: with a shared one, the count of 1
        // expected below would fail from the second broken row on.
        Card card("tcp 127.0.0.1:1");
        const Bytes b = hex(c.bytes);
        const visca::Decoded d = visca::decode(b);
        // The header is given only for a message over IP, and the check on the recorded header
        // below relies on that. A serial message has none to record.
        const cards::Arrival how{c.overIp ? std::optional(cards::IpHeader{4, "01 00"}) : std::nullopt, c.overIp};
        // The lambda stands for the chain and knows addresses 1 and 2 only, so 83, which is 80
        // plus address 3, is refused. The 250 is the time in milliseconds that the tally must give
        // back.
        const bool clean =
            cards::checkMessage(card, 250, b, b.size(), d, how, [](std::uint8_t a) { return a <= 2; });
        EXPECT_EQ(clean, !c.rule) << c.bytes;
        // The sum runs over every rule, not just the expected one, so a message that also trips a
        // second rule fails its row.
        std::size_t broken = 0;
        for (const cards::RuleInfo &info : cards::rules()) {
            broken += card.tally(info.rule).count;
        }
        EXPECT_EQ(broken, c.rule ? 1u : 0u) << c.bytes;
        if (!c.rule) {
            continue;
        }
        const cards::Tally &t = card.tally(*c.rule);
        // An ASSERT, because the lines after it read the first occurrence, which means nothing
        // unless one was counted.
        ASSERT_EQ(t.count, 1u) << c.bytes << ": " << cards::ruleInfo(*c.rule).name;
        EXPECT_EQ(t.first.bytes, c.bytes);
        EXPECT_EQ(t.first.ms, 250u);
        EXPECT_NE(t.first.detail.find(c.detailHas), std::string::npos) << t.first.detail;
        EXPECT_EQ(t.first.header.has_value(), c.overIp) << c.bytes;
    }
}

// These checks return an optional text: the detail when the rule is broken, nothing when the
// message passes. That is why the passing cases are written as EXPECT_FALSE.
TEST(CardChecks, TheHeadersRulesSayWhatWasWrong) {
    // payload-type-mismatch: a command as an inquiry, an inquiry as a command; the right types pass.
    EXPECT_EQ(cards::payloadTypeMismatch(ip::PayloadType::inquiry, hex("81 01 04 07 02 FF")),
              "a command sent with payload type 01 10 (01 00 carries it)");
    EXPECT_EQ(cards::payloadTypeMismatch(ip::PayloadType::command, hex("81 09 04 47 FF")),
              "an inquiry sent with payload type 01 00 (01 10 carries it)");
    EXPECT_FALSE(cards::payloadTypeMismatch(ip::PayloadType::command, hex("81 01 04 07 02 FF")));
    EXPECT_FALSE(cards::payloadTypeMismatch(ip::PayloadType::inquiry, hex("81 09 04 47 FF")));
    // The check tells only commands from inquiries, so the device-setting type draws no complaint
    // even around a command.
    EXPECT_FALSE(cards::payloadTypeMismatch(ip::PayloadType::deviceSetting, hex("81 01 04 07 02 FF")));

    // header-length: too short, or a length field that differs; a sound datagram is none.
    const Bytes shortOne = hex("01 00 00 05 00 00 00");
    // A header of 8 bytes and one more make 9. With 7 the size itself is reported, and the 5 in
    // the length field is not mentioned.
    EXPECT_EQ(cards::headerLength(ip::decodeDatagram(shortOne), shortOne.size()),
              "7 bytes, shorter than a header and one byte");
    const Bytes longer = hex("01 00 00 09 00 00 00 01 81 01 04 07 02 FF");
    // The datagram has 14 bytes, so 6 follow the 8-byte header, while its length field 00 09 says
    // 9.
    EXPECT_EQ(cards::headerLength(ip::decodeDatagram(longer), longer.size()), "the header says 9 bytes, 6 follow");
    const Bytes sound = ip::encodeDatagram(ip::PayloadType::command, 1, hex("81 01 04 07 02 FF"));
    EXPECT_FALSE(cards::headerLength(ip::decodeDatagram(sound), sound.size()));

    EXPECT_EQ(cards::unknownPayloadType(hex("01 30")), "payload type 01 30");
    // The number received comes first, the expected one second.
    EXPECT_EQ(cards::sequenceOrder(9, 5), "sequence number 9 out of order (5 expected)");
    EXPECT_EQ(cards::bareOnHeaderPort(52381), "a bare message on port 52381, which takes the 8-byte header");
    EXPECT_EQ(cards::payloadTypeText(ip::PayloadType::deviceSetting), "01 20");
}

// The three calls share one variable, in which the check keeps the time of the latest inquiry, in
// microseconds. The order of the calls therefore matters.
TEST(CardChecks, AnInquiryWithinAFrameOfTheLastIsTooSoon) {
    std::optional<std::uint64_t> last;
    EXPECT_FALSE(cards::fasterThanFrames(last, 100'000)) << "the first";
    // A gap of exactly one frame is allowed.
    EXPECT_FALSE(cards::fasterThanFrames(last, 100'000 + cards::frameUs)) << "a frame later";
    // Measured from the second call, not the first: 10,000 microseconds, given as 10 ms. Had the
    // second call not stored its time, the gap would be more than a frame and would pass.
    EXPECT_EQ(cards::fasterThanFrames(last, 100'000 + cards::frameUs + 10'000),
              "sent 10 ms after the inquiry before it");
}

// The groups are 0 for pan/tilt, 1 for zoom and 2 for focus. A command that moves nothing has no
// group.
TEST(CardChecks, DrivesAndTheKindsOfCommands) {
    const auto decoded = [](const char *text) { return visca::decode(hex(text)); };
    EXPECT_EQ(cards::driveGroup(decoded("81 01 06 01 18 14 02 01 FF")), 0u);
    EXPECT_EQ(cards::driveGroup(decoded("81 01 06 04 FF")), 0u) << "home moves pan/tilt";
    EXPECT_EQ(cards::driveGroup(decoded("81 01 04 47 04 00 00 00 FF")), 1u);
    EXPECT_EQ(cards::driveGroup(decoded("81 01 04 08 02 FF")), 2u);
    // This tests for an empty optional, not for zero: group 0 would count as present and fail
    // here.
    EXPECT_FALSE(cards::driveGroup(decoded("81 01 04 39 00 FF")));
    EXPECT_TRUE(cards::startsDrive(decoded("81 01 06 01 18 14 02 01 FF")));
    // Direction 03 03 halts both axes, so the message belongs to the pan/tilt drives but does not
    // start one.
    EXPECT_FALSE(cards::startsDrive(decoded("81 01 06 01 18 14 03 03 FF"))) << "the stop";
    EXPECT_TRUE(cards::startsDrive(decoded("81 01 04 07 02 FF")));
    // The last parameter decides: 02 starts the zoom, 00 stops it.
    EXPECT_FALSE(cards::startsDrive(decoded("81 01 04 07 00 FF")));
    EXPECT_EQ(cards::commandKind(decoded("81 01 04 07 02 FF")), cards::commandKind(decoded("81 01 04 47 04 00 00 00 FF")))
        << "a zoom drive and a zoom position are one kind";
    EXPECT_NE(cards::commandKind(decoded("81 01 04 07 02 FF")), cards::commandKind(decoded("81 01 04 08 02 FF")));
}

TEST(CardText, ACardAsTextAndAsJson) {
    Card card("udp 127.0.0.1:5555");
    card.noteMessage();
    card.noteMessage();
    const Bytes zoom = hex("81 01 04 07 02 FF");
    // Noted with an IP header, so both outputs carry a sequence number and a payload type. The
    // next note has no header, and its JSON leaves those two members out.
    card.noteRule(Rule::beforeAck, 1250, zoom, "sent 0 ms after 81 09 04 47 FF, which had no answer yet",
                  cards::IpHeader{7, "01 00"});
    card.noteRule(Rule::noReset, 1000, zoom, "no RESET");
    // Faults are counted by name, apart from the rules, and do not enter the summary's numbers.
    card.noteFault("garbage", 2);
    EXPECT_EQ(cards::cardSummary(card), "1 rule broken, 1 time; advice on 1 rule, 1 time");
    const std::vector<std::string> lines = cards::cardLines(card, "bad input");
    // One heading, four lines for the two rules and one for the bad input. The label of that last
    // line is the text passed to cardLines.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "report card: udp 127.0.0.1:5555, 2 messages: 1 rule broken, 1 time; advice on 1 rule, 1 time");
    // The time is kept in milliseconds and shown in seconds: 1250 becomes 1.250.
    EXPECT_EQ(lines[1], "  before-ack              1    breach  first at 1.250: 81 01 04 07 02 FF, sequence 7, "
                        "payload type 01 00: sent 0 ms after 81 09 04 47 FF, which had no answer yet");
    EXPECT_EQ(lines[5], "  bad input: garbage 2");
    // Compared as a whole string, so the order of the members counts too. The entries do not go by
    // time: before-ack at 1250 ms stands ahead of no-reset at 1000.
    EXPECT_EQ(cards::cardJson(card),
              "{\"controller\":\"udp 127.0.0.1:5555\",\"messages\":2,\"rules_broken\":1,\"times_broken\":1,"
              "\"advice_rules\":1,\"advice_times\":1,\"rules\":[{\"rule\":\"before-ack\",\"severity\":\"breach\","
              "\"count\":1,\"first\":{\"time_ms\":1250,\"bytes\":\"81 01 04 07 02 FF\",\"sequence\":7,"
              "\"payload_type\":\"01 00\",\"detail\":\"sent 0 ms after 81 09 04 47 FF, which had no answer yet\"},"
              "\"examples\":[{\"time_ms\":1250,\"bytes\":\"81 01 04 07 02 FF\",\"sequence\":7,\"payload_type\":"
              "\"01 00\",\"detail\":\"sent 0 ms after 81 09 04 47 FF, which had no answer yet\"}],\"advice\":"
              "\"wait for each message's ACK, error or answer (or a timeout) before the next message to that "
              "camera\"},{\"rule\":\"no-reset\",\"severity\":\"advice\",\"count\":1,\"first\":{\"time_ms\":1000,"
              "\"bytes\":\"81 01 04 07 02 FF\",\"detail\":\"no RESET\"},\"examples\":[{\"time_ms\":1000,\"bytes\":"
              "\"81 01 04 07 02 FF\",\"detail\":\"no RESET\"}],\"advice\":\"send 02 00 00 01 00 00 00 00 01 and "
              "wait for its answer before the first message\"}],\"faults\":{\"garbage\":2}}");
    EXPECT_TRUE(card.broken());
    EXPECT_TRUE(card.broken(cards::Severity::advice));
    // A card that noted nothing has this one word for its summary instead of zero counts.
    EXPECT_EQ(cards::cardSummary(Card("x")), "clean");
}

} // namespace
