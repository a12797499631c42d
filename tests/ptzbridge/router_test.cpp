// The routing core on a virtual clock: who gets which reply, what reaches
// the camera line and when, and what a controller's bad input costs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "route/router.h"
#include "support/frames.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace {

using ptzbridge::route::ControllerId;
using ptzbridge::route::ControllerSetup;
using ptzbridge::route::EventKind;
using ptzbridge::route::Framing;
using ptzbridge::route::Router;
using ptzbridge::route::RouterOptions;
using Bytes = std::vector<std::uint8_t>;
namespace ip = visca::ip;

Bytes hex(const std::string &text) { return testing_support::hex(text).data; }

std::string text(const Bytes &bytes) { return visca::hexBytes(bytes); }

// The payload is given as hex text and encodeDatagram puts the header in front: two bytes of type,
// two of payload length, four of sequence number. A command with number 7 thus starts 01 00, and a
// five-byte payload makes the next two bytes 00 05.
Bytes datagram(ip::PayloadType type, std::uint32_t sequence, const std::string &payload) {
    return ip::encodeDatagram(type, sequence, hex(payload));
}

// One router and a clock that the test moves by hand, with no sockets or threads. A message goes
// through in three steps that the test makes itself: send() hands it to the router, line() takes
// it out for the camera, camera() brings an answer back. What the controllers got is then read
// with replies().
class RouterTest : public ::testing::Test {
protected:
    // The default argument lets TEST_F build the fixture without arguments, while a derived
    // fixture can still pass its own limits.
    explicit RouterTest(RouterOptions options = {}) : router(options) {}

    // A refusal is reported with EXPECT, since ASSERT cannot be used in a function that returns a
    // value. The test then goes on with id 0, so its later failures may only be consequences of
    // this one.
    ControllerId add(Framing framing = Framing::stream, std::uint8_t camera = 0) {
        std::string why;
        const auto id = router.add({framing, camera, "controller"}, why);
        EXPECT_TRUE(id) << why;
        return id.value_or(0);
    }
    // Sends the bytes as written, with no header, even for a datagram controller. A message with a
    // header has to be built with datagram() and goes through the overload below.
    void send(ControllerId id, const std::string &message) { router.fromController(id, hex(message), now); }
    void send(ControllerId id, const Bytes &bytes) { router.fromController(id, bytes, now); }
    // The message the line carries next, as text; empty when the line holds none.
    std::string line() {
        const auto m = router.nextForCamera(now);
        return m ? visca::hexBytes(m->view()) : "";
    }
    void camera(const std::string &reply) { router.fromCamera(hex(reply), now); }
    // Everything waiting for a controller, taken.
    std::vector<std::string> replies(ControllerId id) {
        std::vector<std::string> out;
        auto *box = router.outbox(id);
        while (box != nullptr && !box->empty()) {
            out.push_back(text(box->front()));
            box->pop_front();
        }
        return out;
    }
    std::vector<std::string> none() { return {}; }
    std::string reply(ip::PayloadType type, std::uint32_t sequence, const std::string &payload) {
        return text(datagram(type, sequence, payload));
    }

    Router router;
    // Setting this does nothing by itself: the router learns the time only from the next call that
    // is given it. Tests of timeouts therefore set it and then call advanceTo().
    std::uint64_t now = 0;
};

using Routing = RouterTest;

// The low half of a reply's second byte is the socket. 90 41 is an ACK that gives A's command
// socket 1, 90 50 is an answer without a socket and so belongs to the inquiry on the line, and 90
// 51 completes socket 1. That is how the completion finds A although B's message went out in
// between.
TEST_F(Routing, OneMessageAtATimeAndEachReplyToItsSender) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 01 05 05 01 03 FF"); // pan left
    send(b, "81 09 04 47 FF");             // zoom position
    EXPECT_EQ(line(), "81 01 06 01 05 05 01 03 FF");
    EXPECT_EQ(line(), "") << "the inquiry waits for the command's ACK";
    now = 40;
    camera("90 41 FF");
    EXPECT_EQ(replies(a), std::vector<std::string>{"90 41 FF"});
    EXPECT_EQ(line(), "81 09 04 47 FF");
    camera("90 50 00 00 00 00 FF");
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 50 00 00 00 00 FF"});
    EXPECT_EQ(replies(a), none());
    camera("90 51 FF"); // the pan's completion, long after
    EXPECT_EQ(replies(a), std::vector<std::string>{"90 51 FF"});
    EXPECT_EQ(replies(b), none());
}

// Bridge time runs from a message's arrival to its going on the line, camera time from there to
// the reply. A's command arrives at 0 and goes out at 10, its ACK comes at 50 and its completion
// at 900: bridge 10, camera 40 and 890. B's inquiry arrives at 10, goes out at 50 and is answered
// at 60: bridge 40, camera 10.
TEST_F(Routing, EventsGiveTheTimeInTheBridgeAndTheCamerasOwnTime) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 04 FF");
    now = 10;
    send(b, "81 09 04 00 FF");
    line();
    now = 50;
    camera("90 41 FF");
    line(); // B's inquiry, after waiting 40 ms
    now = 60;
    camera("90 50 02 FF");
    now = 900;
    camera("90 51 FF");
    std::vector<std::string> seen;
    for (const auto &e : router.takeEvents()) {
        // The text keeps the space after the bytes when an event has neither time, which is why
        // the expected "received" strings below end in a space.
        seen.push_back(ptzbridge::route::describeEvent(e.kind) + " " + e.name + " " + text(e.bytes) + " " +
                       (e.bridgeMs ? "bridge " + std::to_string(*e.bridgeMs) : "") +
                       (e.cameraMs ? "camera " + std::to_string(*e.cameraMs) : ""));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "received controller 81 01 06 04 FF ",
                        "received controller 81 09 04 00 FF ",
                        "forwarded controller 81 01 06 04 FF bridge 10",
                        "reply controller 90 41 FF camera 40",
                        "forwarded controller 81 09 04 00 FF bridge 40",
                        "reply controller 90 50 02 FF camera 10",
                        "reply controller 90 51 FF camera 890", // since its command went on the line
                    }));
}

// A holds socket 1 and B socket 2, and B's command finishes first. Matching completions to
// commands in the order they were sent would swap the two replies.
TEST_F(Routing, CompletionsOutOfOrderFollowTheirSockets) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 04 FF"); // home
    send(b, "81 01 04 47 01 00 00 00 FF");
    line();
    camera("90 41 FF");
    line();
    camera("90 42 FF");
    camera("90 52 FF");
    camera("90 51 FF");
    EXPECT_EQ(replies(a), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    EXPECT_EQ(replies(b), (std::vector<std::string>{"90 42 FF", "90 52 FF"}));
}

// In 90 61 41 the 61 names socket 1, so the error ends A's command and leaves the line alone.
// Taking it as the answer to whatever is on the line would give B an error that is not its own and
// let the next message out too early.
TEST_F(Routing, AnErrorAfterTheAckGoesToTheSocketsOwner) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 04 FF");
    line();
    camera("90 41 FF");
    send(b, "81 09 04 00 FF");
    EXPECT_EQ(line(), "81 09 04 00 FF");
    camera("90 61 41 FF"); // not executable, socket 1: A's, although B's inquiry is on the line
    EXPECT_EQ(replies(a), (std::vector<std::string>{"90 41 FF", "90 61 41 FF"}));
    EXPECT_TRUE(router.lineBusy()) << "B's inquiry is still unanswered";
    camera("90 50 02 FF");
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 50 02 FF"});
}

// In 90 60 03 the socket is 0: the command got none, so the error can only be for the message on
// the line. Both controllers send the same bytes, so it is B's empty outbox, not the text on the
// line, that shows the error went to A alone.
TEST_F(Routing, AnErrorWithoutAckGoesToTheSenderAndFreesTheLine) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 04 FF");
    send(b, "81 01 06 04 FF");
    line();
    camera("90 60 03 FF"); // buffer full
    EXPECT_EQ(replies(a), std::vector<std::string>{"90 60 03 FF"});
    EXPECT_EQ(line(), "81 01 06 04 FF");
    EXPECT_EQ(replies(b), none());
}

// The cancel 81 21 names socket 1, which A's pan holds. One reply from the camera, 90 61 04, both
// answers B's cancel and ends A's command, so it is delivered twice, frees the line and empties
// the socket.
TEST_F(Routing, ACancelsReplyGoesToItsSenderAndToTheSocketsOwner) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 01 05 05 01 03 FF");
    line();
    camera("90 41 FF");
    // Takes the ACK out of the way, so that the check below sees only what the cancel brought.
    replies(a);
    send(b, "81 21 FF");
    EXPECT_EQ(line(), "81 21 FF");
    camera("90 61 04 FF");
    EXPECT_EQ(replies(a), std::vector<std::string>{"90 61 04 FF"});
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 61 04 FF"});
    EXPECT_FALSE(router.lineBusy());
    // The socket is free: a later completion on it is nobody's.
    camera("90 51 FF");
    EXPECT_EQ(router.unownedReplies(), 1u);
}

// What a record of both sides needs from the events: which camera reply
// each delivery came from (one reply given to two is one reply), the bytes
// as the controller got them, and the datagram's payload type.
TEST_F(Routing, EventsNameTheCameraReplyAndTheBytesTheControllerGot) {
    // Both controllers are bound to camera 2, which they address as 1. Messages leave with 82 in
    // place of 81, and replies that come as A0 are handed on as 90. The events carry both forms,
    // bytes from the camera and toController as delivered.
    const ControllerId a = add(Framing::datagram, 2), b = add(Framing::stream, 2);
    send(a, datagram(ip::PayloadType::command, 7, "81 01 06 01 05 05 01 03 FF"));
    EXPECT_EQ(line(), "82 01 06 01 05 05 01 03 FF");
    camera("A0 41 FF");
    send(b, "81 21 FF");
    EXPECT_EQ(line(), "82 21 FF");
    camera("A0 61 04 FF");
    send(a, "81 01 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E 7E FF"); // too long: the bridge's own answer
    std::vector<std::string> seen;
    for (const auto &e : router.takeEvents()) {
        // The optional parts are added only when the event has them, so their absence is checked
        // too. Type 256 is 0x0100, the command type of A's datagram, while B's stream message and
        // A's last message, sent without a header, have none. The bridge's own answer has no #
        // number because no camera reply lies behind it.
        std::string what = ptzbridge::route::describeEvent(e.kind);
        if (e.payloadType) {
            what += " type " + std::to_string(*e.payloadType);
        }
        if (e.cameraReply) {
            what += " #" + std::to_string(*e.cameraReply);
        }
        if (!e.toController.empty()) {
            what += " " + text(e.bytes) + " -> " + text(e.toController);
        }
        seen.push_back(what);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "received type 256",
                        "forwarded",
                        "reply #1 A0 41 FF -> 90 41 FF",
                        "received",
                        "forwarded",
                        "reply #2 A0 61 04 FF -> 90 61 04 FF",
                        "reply #2 A0 61 04 FF -> 90 61 04 FF",
                        "received",
                        "bridge-reply 90 60 01 FF -> 90 60 01 FF",
                    }));
}

// Socket 2 holds no command, so there is no owner to tell, and the error 90 62 05 goes back to the
// sender of the cancel only.
TEST_F(Routing, ACancelOfAnEmptySocketAnswersItsSenderAlone) {
    const ControllerId a = add(), b = add();
    send(b, "81 22 FF");
    line();
    camera("90 62 05 FF");
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 62 05 FF"});
    EXPECT_EQ(replies(a), none());
}

// A reply is unowned when neither a socket nor the message on the line accounts for it. It is then
// shown to the controllers that can see that camera. A datagram controller needs a sequence number
// for it, and the router uses that of its last message, here 7.
TEST_F(Routing, RepliesNobodyOwnsGoToEveryControllerOfTheCamera) {
    const ControllerId a = add(), b = add(), udp = add(Framing::datagram);
    send(udp, datagram(ip::PayloadType::command, 7, "81 01 04 00 02 FF"));
    line();
    camera("90 41 FF");
    replies(udp);
    camera("90 42 FF"); // an ACK nobody waits for
    EXPECT_EQ(replies(a), std::vector<std::string>{"90 42 FF"});
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 42 FF"});
    EXPECT_EQ(replies(udp), std::vector<std::string>{reply(ip::PayloadType::reply, 7, "90 42 FF")})
        << "with the number of its last message";
    camera("90 38 FF"); // Network Change: never over IP
    EXPECT_EQ(replies(a), std::vector<std::string>{"90 38 FF"});
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 38 FF"});
    EXPECT_EQ(replies(udp), none());
    // Counted once for each camera reply, not for each delivery: the stray ACK went to three
    // controllers and the Network Change to two, and the total is 2.
    EXPECT_EQ(router.unownedReplies(), 2u);
    EXPECT_EQ(router.counts(a)->unowned, 2u);
}

TEST_F(Routing, GarbageFromTheCameraIsCountedAndReachesNobody) {
    const ControllerId a = add();
    send(a, "81 09 04 00 FF");
    line();
    camera("00 5A A5 FF");
    EXPECT_EQ(replies(a), none());
    EXPECT_EQ(router.cameraGarbage(), 1u);
    // Garbage does not count as the answer, so the inquiry keeps the line until a real reply or
    // the timeout.
    EXPECT_TRUE(router.lineBusy());
}

// An IF_Clear sent to one camera is answered 90 50 with no ACK before it, and that answer makes
// the router forget who held the camera's sockets. A's completion on socket 1 is then unowned and
// goes to both controllers. An IF_Clear to the whole chain behaves differently, see the Broadcast
// tests.
TEST_F(Routing, InterfaceClearFreesTheCamerasSockets) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 04 FF");
    line();
    camera("90 41 FF");
    send(b, "81 01 00 01 FF");
    line();
    camera("90 50 FF");
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 50 FF"});
    camera("90 51 FF"); // the socket was emptied by IF_Clear: nobody owns this
    EXPECT_EQ(router.unownedReplies(), 1u);
    EXPECT_EQ(replies(a), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 51 FF"});
}

// VISCA over IP: each controller's numbers, RESET, the header's faults.
using OverIp = RouterTest;

// The number is kept with the command in its socket, not just with the line: x's completion still
// carries 100 although y's message 5 was sent and answered after the ACK.
TEST_F(OverIp, EachReplyCarriesTheNumberOfTheMessageItAnswers) {
    const ControllerId x = add(Framing::datagram), y = add(Framing::datagram);
    send(x, datagram(ip::PayloadType::command, 100, "81 01 06 04 FF"));
    send(y, datagram(ip::PayloadType::inquiry, 5, "81 09 06 12 FF"));
    line();
    camera("90 41 FF");
    line();
    camera("90 50 00 00 00 00 00 00 00 00 FF");
    camera("90 51 FF");
    EXPECT_EQ(replies(x), (std::vector<std::string>{reply(ip::PayloadType::reply, 100, "90 41 FF"),
                                                    reply(ip::PayloadType::reply, 100, "90 51 FF")}));
    EXPECT_EQ(replies(y),
              std::vector<std::string>{reply(ip::PayloadType::reply, 5, "90 50 00 00 00 00 00 00 00 00 FF")});
}

// Sender and owner are the same controller here, and it still gets the reply twice, because each
// of its two messages waits for an answer under its own number.
TEST_F(OverIp, ACancelOfItsOwnCommandAnswersBothNumbers) {
    const ControllerId x = add(Framing::datagram);
    send(x, datagram(ip::PayloadType::command, 10, "81 01 06 01 05 05 01 03 FF"));
    line();
    camera("90 41 FF");
    replies(x);
    send(x, datagram(ip::PayloadType::command, 11, "81 21 FF"));
    EXPECT_EQ(line(), "81 21 FF");
    camera("90 61 04 FF");
    EXPECT_EQ(replies(x), (std::vector<std::string>{reply(ip::PayloadType::reply, 11, "90 61 04 FF"),
                                                    reply(ip::PayloadType::reply, 10, "90 61 04 FF")}))
        << "the cancel's answer, then the end of the command it cancelled";
}

TEST_F(OverIp, TheBridgeAnswersResetItselfAndTheCameraNeverSeesIt) {
    const ControllerId x = add(Framing::datagram);
    send(x, datagram(ip::PayloadType::controlCommand, 42, "01"));
    EXPECT_EQ(replies(x), std::vector<std::string>{reply(ip::PayloadType::controlReply, 42, "01")});
    EXPECT_EQ(line(), "");
    EXPECT_EQ(router.counts(x)->resets, 1u);
}

// A datagram controller may leave the header out. The answer takes the form of the message it
// answers, so it comes without a header and has no number.
TEST_F(OverIp, BareDatagramsAreAnsweredBare) {
    const ControllerId x = add(Framing::datagram);
    send(x, "81 09 04 00 FF");
    EXPECT_EQ(line(), "81 09 04 00 FF");
    camera("90 50 02 FF");
    EXPECT_EQ(replies(x), std::vector<std::string>{"90 50 02 FF"});
}

// Two outcomes are kept apart. Garbage is dropped without a word, while a message that is refused
// gets an answer from the bridge under the sender's number. Each case raises exactly one of the
// two counters.
TEST_F(OverIp, BadDatagramsAreCountedAndNeverForwarded) {
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<std::string> answer; // from the bridge
        bool garbage;
    };
    Bytes wrongLength = datagram(ip::PayloadType::command, 1, "81 01 06 04 FF");
    // Byte 3 is the low byte of the header's length field. It now claims 9 bytes where 5 follow.
    wrongLength[3] = 9;
    const std::vector<Case> cases = {
        {"too short", hex("01 00 00 01"), {}, true},
        {"length differs", wrongLength, {}, true},
        {"a reply", datagram(ip::PayloadType::reply, 1, "90 41 FF"), {}, true},
        {"unknown type", hex("03 00 00 03 00 00 00 09 81 21 FF"), {reply(ip::PayloadType::controlReply, 9, "0F 02")},
         false},
        {"unknown control", datagram(ip::PayloadType::controlCommand, 3, "02"),
         {reply(ip::PayloadType::controlReply, 3, "0F 02")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new router for each case, so the counters start at zero and nothing waits from the
        // case before.
        Router fresh;
        std::string why;
        const ControllerId x = *fresh.add({Framing::datagram, 0, "x"}, why);
        fresh.fromController(x, c.bytes, 0);
        EXPECT_FALSE(fresh.nextForCamera(0));
        std::vector<std::string> got;
        for (const Bytes &b : *fresh.outbox(x)) {
            got.push_back(text(b));
        }
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(fresh.counts(x)->garbage, c.garbage ? 1u : 0u);
        EXPECT_EQ(fresh.counts(x)->refused, c.garbage ? 0u : 1u);
    }
}

// What a controller sends that no camera should see.
using BadInput = RouterTest;

// The answers copy what a camera would send: 90 60 01 for a message that is too long, here 18
// bytes where VISCA allows 16, and 90 60 02 for one that makes no sense. The reply header follows
// the address used, so a message to 83 is answered from B0. A message to 88 has no single camera
// behind it and is answered from 90.
TEST_F(BadInput, IsCountedOrAnsweredByTheBridgeAndNeverForwarded) {
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> answer;
    };
    const std::vector<Case> cases = {
        {"no camera address", "00 01 02 FF", {}},
        {"a reply header", "90 41 FF", {}},
        {"too long", "81 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 FF", {"90 60 01 FF"}},
        {"too short", "81 FF", {"90 60 02 FF"}},
        {"not a command", "81 07 FF", {"90 60 02 FF"}},
        {"address set", "88 30 01 FF", {"90 60 02 FF"}},
        {"IF_Clear to all", "88 01 00 01 FF", {"90 60 02 FF"}},
        {"too long to camera 3", "83 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 FF", {"B0 60 01 FF"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Router fresh;
        std::string why;
        const ControllerId a = *fresh.add({Framing::stream, 0, "a"}, why);
        // A second controller that sends nothing, there to show that the bridge's answer goes to
        // the offender alone.
        const ControllerId other = *fresh.add({Framing::stream, 0, "other"}, why);
        fresh.fromController(a, hex(c.bytes), 0);
        EXPECT_FALSE(fresh.nextForCamera(0));
        std::vector<std::string> got;
        for (const Bytes &b : *fresh.outbox(a)) {
            got.push_back(text(b));
        }
        EXPECT_EQ(got, c.answer);
        EXPECT_TRUE(fresh.outbox(other)->empty());
        // Garbage or refused, but only one of them and only once. The answer column shows which:
        // the cases without an answer are the ones that do not begin with a message header at all.
        EXPECT_EQ(fresh.counts(a)->garbage + fresh.counts(a)->refused, 1u);
    }
}

// The stream is cut at each FF, so the bad piece ends at its own terminator and costs one count.
// The inquiry that came in the same read is still forwarded.
TEST_F(BadInput, GarbageInAStreamDoesNotSpoilTheMessageAfterIt) {
    const ControllerId a = add();
    send(a, "12 34 FF 81 09 04 00 FF");
    EXPECT_EQ(line(), "81 09 04 00 FF");
    EXPECT_EQ(router.counts(a)->garbage, 1u);
}

// Flooding, silent and departed controllers.
class Fairness : public RouterTest {
protected:
    // In order: at most 4 controllers, 3 messages waiting for each, 2 replies in each outbox, and
    // 500 ms for the camera to answer. The numbers expected in the tests below follow from these,
    // and the values are set by position, so a new field in RouterOptions can shift them.
    Fairness() : RouterTest(RouterOptions{4, 3, 2, 500}) {}
};

TEST_F(Fairness, AFloodFillsOnlyItsOwnQueueAndTheOthersTakeTurns) {
    const ControllerId flood = add(), b = add();
    for (int i = 0; i < 10; ++i) {
        send(flood, "81 09 04 00 FF");
    }
    send(b, "81 09 04 47 FF");
    // Ten messages are sent before one is taken, the queue keeps three, and the other seven are
    // dropped and counted.
    EXPECT_EQ(router.counts(flood)->overflow, 7u);
    EXPECT_EQ(line(), "81 09 04 00 FF");
    camera("90 50 02 FF");
    EXPECT_EQ(line(), "81 09 04 47 FF") << "B's turn comes before the flood's second message";
    camera("90 50 00 00 00 00 FF");
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 50 00 00 00 00 FF"});
}

// The inquiry goes on the line at 0, so its deadline is 500. At 499 the line is still held, and at
// exactly 500 it is free, the timeout is charged to A, and B's message goes out.
TEST_F(Fairness, ASilentCameraHoldsTheLineOnlyUntilTheTimeout) {
    const ControllerId a = add(), b = add();
    send(a, "81 09 04 00 FF");
    send(b, "81 09 04 47 FF");
    line();
    now = 499;
    router.advanceTo(now);
    EXPECT_EQ(line(), "");
    EXPECT_EQ(router.nextDeadlineMs(), 500u);
    now = 500;
    router.advanceTo(now);
    EXPECT_EQ(line(), "81 09 04 47 FF");
    EXPECT_EQ(router.counts(a)->timeouts, 1u);
    camera("90 50 00 00 00 00 FF");
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 50 00 00 00 00 FF"});
    EXPECT_EQ(replies(a), none());
}

// The outbox is left unread on purpose: two replies fit and the third is dropped. The three have
// the same bytes, so this does not show which one was lost, only that the line kept moving and B
// was served.
TEST_F(Fairness, AControllerThatTakesNoRepliesLosesItsOwnAlone) {
    const ControllerId deaf = add(), b = add();
    for (int i = 0; i < 3; ++i) {
        send(deaf, "81 09 04 00 FF");
        line();
        camera("90 50 02 FF");
    }
    EXPECT_EQ(router.outbox(deaf)->size(), 2u);
    EXPECT_EQ(router.counts(deaf)->repliesDropped, 1u);
    send(b, "81 09 04 00 FF");
    line();
    camera("90 50 03 FF");
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 50 03 FF"});
}

// The socket still remembers its owner after remove(). If it were freed at that moment, the
// completion would count as unowned and be shown to B. Instead it becomes an undelivered event,
// with the name kept from before the controller left.
TEST_F(Fairness, RepliesOfADepartedControllerReachNobodyElse) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 06 04 FF");
    line();
    camera("90 41 FF");
    router.remove(a);
    camera("90 51 FF");
    EXPECT_EQ(replies(b), none());
    EXPECT_EQ(router.unownedReplies(), 0u);
    bool undelivered = false;
    for (const auto &e : router.takeEvents()) {
        if (e.kind == EventKind::undelivered) {
            undelivered = true;
            EXPECT_EQ(e.name, "controller") << "named although gone";
        }
    }
    EXPECT_TRUE(undelivered);
}

TEST_F(Fairness, MoreControllersThanTheLimitAreRefusedWithTheReason) {
    for (int i = 0; i < 4; ++i) {
        add();
    }
    std::string why;
    EXPECT_FALSE(router.add({Framing::stream, 0, "fifth"}, why));
    EXPECT_NE(why.find("4 controllers"), std::string::npos) << why;
}

// The broadcasts a serial controller sets its chain up with, answered by
// the bridge as the chain would; from an IP controller, and any other
// broadcast, refused.
using Broadcast = RouterTest;

// Address set, 88 30 01, comes back from a chain with the next free address, so a chain of 3
// answers 88 30 04. A controller bound to one camera sees a chain of one and gets 88 30 02,
// whether or not the real length is known. IF_Clear to the whole chain comes back unchanged. A
// refused message does not count in messages.
TEST_F(Broadcast, ASerialControllersSetUpIsAnsweredAsItsChainWouldAndNothingElse) {
    struct Case {
        const char *name;
        Framing framing;
        bool serial;
        std::uint8_t camera;            // the controller's: 0 the whole chain
        std::optional<std::uint8_t> chain; // the length the bridge knows
        std::string message;
        std::string answer;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"address set, a chain of 3", Framing::stream, true, 0, 3, "88 30 01 FF", "88 30 04 FF", false},
        {"address set, a chain of 7", Framing::stream, true, 0, 7, "88 30 01 FF", "88 30 08 FF", false},
        {"address set, one camera as address 1", Framing::stream, true, 2, 3, "88 30 01 FF", "88 30 02 FF", false},
        {"address set, one camera, no length known", Framing::stream, true, 1, std::nullopt, "88 30 01 FF",
         "88 30 02 FF", false},
        {"address set, no length known", Framing::stream, true, 0, std::nullopt, "88 30 01 FF", "90 60 02 FF", true},
        {"address set from address 2", Framing::stream, true, 0, 3, "88 30 02 FF", "90 60 02 FF", true},
        {"IF_Clear to all", Framing::stream, true, 0, 3, "88 01 00 01 FF", "88 01 00 01 FF", false},
        {"IF_Clear to all, one camera", Framing::stream, true, 3, 3, "88 01 00 01 FF", "88 01 00 01 FF", false},
        {"power on to all", Framing::stream, true, 0, 3, "88 01 04 00 02 FF", "90 60 02 FF", true},
        {"address set over TCP", Framing::stream, false, 0, 3, "88 30 01 FF", "90 60 02 FF", true},
        {"IF_Clear to all over TCP", Framing::stream, false, 0, 3, "88 01 00 01 FF", "90 60 02 FF", true},
        {"address set over UDP", Framing::datagram, false, 1, 1, "88 30 01 FF", "90 60 02 FF", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Router fresh;
        // Left unset for the cases without a length, since not knowing the length is what they
        // test.
        if (c.chain) {
            fresh.setChainLength(*c.chain);
        }
        std::string why;
        const ControllerId a = *fresh.add({c.framing, c.camera, "a", c.serial}, why);
        const ControllerId other = *fresh.add({Framing::stream, 0, "other"}, why);
        fresh.fromController(a, hex(c.message), 0);
        EXPECT_FALSE(fresh.nextForCamera(0)) << "a broadcast never reaches the line";
        std::vector<std::string> got;
        for (const Bytes &b : *fresh.outbox(a)) {
            got.push_back(text(b));
        }
        EXPECT_EQ(got, std::vector<std::string>{c.answer});
        EXPECT_TRUE(fresh.outbox(other)->empty());
        EXPECT_EQ(fresh.counts(a)->refused, c.refused ? 1u : 0u);
        EXPECT_EQ(fresh.counts(a)->messages, c.refused ? 0u : 1u);
        bool told = false;
        for (const auto &e : fresh.takeEvents()) {
            // The event must carry the same bytes as the answer and a reason that is not empty.
            // The loop looks for one such event among the others, such as the one for the
            // message's arrival.
            told = told || (e.kind == EventKind::bridgeReply && text(e.bytes) == c.answer && !e.detail.empty());
        }
        EXPECT_TRUE(told) << "the answer is the bridge's own, with why";
    }
}

// The bridge answers the broadcast IF_Clear itself and no camera is cleared, so commands under way
// must keep their owners. Both commands hold socket 1, one on camera 1 and one on camera 2, so an
// owner is found by camera and socket together. With a chain of 2 the address set is answered 88
// 30 03.
TEST_F(Broadcast, IfClearToAllEmptiesNobodysSocketsAndTheCompletionsStillComeHome) {
    router.setChainLength(2);
    const ControllerId ip = add();
    std::string why;
    const ControllerId serial = *router.add({Framing::stream, 0, "pty", true}, why);
    send(ip, "81 01 06 04 FF"); // home
    EXPECT_EQ(line(), "81 01 06 04 FF");
    camera("90 41 FF");
    send(serial, "82 01 04 07 02 FF"); // zoom tele on camera 2
    EXPECT_EQ(line(), "82 01 04 07 02 FF");
    camera("A0 41 FF");
    send(serial, "88 30 01 FF");
    send(serial, "88 01 00 01 FF");
    send(serial, "82 09 04 47 FF");
    EXPECT_EQ(line(), "82 09 04 47 FF") << "only the inquiry reaches the line";
    camera("A0 50 01 02 03 04 FF");
    camera("90 51 FF");
    camera("A0 51 FF");
    EXPECT_EQ(replies(ip), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    EXPECT_EQ(replies(serial), (std::vector<std::string>{"A0 41 FF", "88 30 03 FF", "88 01 00 01 FF",
                                                         "A0 50 01 02 03 04 FF", "A0 51 FF"}));
    EXPECT_EQ(router.unownedReplies(), 0u);
}

// A chain seen camera by camera, each as address 1.
using Chain = RouterTest;

// The address is changed both ways: 81 goes out as 83 for the controller of camera 3, and B0 comes
// back to it as 90. The reply header's first digit is the address plus 8, so camera 2 answers with
// A0 and camera 3 with B0.
TEST_F(Chain, EachCameraAppearsAsAddressOne) {
    const ControllerId two = add(Framing::datagram, 2), three = add(Framing::stream, 3);
    send(three, "81 01 06 04 FF");
    EXPECT_EQ(line(), "83 01 06 04 FF");
    camera("B0 41 FF");
    send(two, datagram(ip::PayloadType::inquiry, 1, "81 09 04 00 FF"));
    EXPECT_EQ(line(), "82 09 04 00 FF");
    camera("A0 50 02 FF");
    camera("B0 51 FF");
    EXPECT_EQ(replies(three), (std::vector<std::string>{"90 41 FF", "90 51 FF"}));
    EXPECT_EQ(replies(two), std::vector<std::string>{reply(ip::PayloadType::reply, 1, "90 50 02 FF")});
}

// A controller bound to one camera may use address 1 only. Its 83 is counted as garbage instead of
// being passed on or changed to its own camera. In the other direction it gets neither camera 3's
// messages nor the answers to a broadcast, which go to the controller of the whole chain.
TEST_F(Chain, AControllerOfOneCameraHearsNoOtherAndReachesNoOther) {
    const ControllerId two = add(Framing::stream, 2), all = add();
    send(two, "83 09 04 00 FF");
    EXPECT_EQ(line(), "");
    EXPECT_EQ(router.counts(two)->garbage, 1u);
    camera("B0 38 FF");
    EXPECT_EQ(replies(two), none());
    EXPECT_EQ(replies(all), std::vector<std::string>{"B0 38 FF"}) << "addresses pass unchanged";
    camera("88 30 04 FF"); // a broadcast answer nobody asked for
    EXPECT_EQ(replies(two), none());
    EXPECT_EQ(replies(all), std::vector<std::string>{"88 30 04 FF"});
}

TEST_F(Chain, PassThroughKeepsTheAddresses) {
    const ControllerId all = add();
    send(all, "83 09 04 00 FF");
    EXPECT_EQ(line(), "83 09 04 00 FF");
    camera("B0 50 02 FF");
    EXPECT_EQ(replies(all), std::vector<std::string>{"B0 50 02 FF"});
}

// The answer has to come from the camera that was asked. A0 50 would fit an inquiry by its form,
// but the line waits for camera 1, so it stays busy and the reply goes to the controller of camera
// 2 as an unasked one.
TEST_F(Chain, ARepliesForAnotherCameraDoNotAnswerTheMessageOnTheLine) {
    const ControllerId a = add(Framing::stream, 1), b = add(Framing::stream, 2);
    send(a, "81 09 04 00 FF");
    line();
    camera("A0 50 02 FF"); // camera 2 speaks, unasked
    EXPECT_TRUE(router.lineBusy());
    EXPECT_EQ(replies(a), none());
    EXPECT_EQ(replies(b), std::vector<std::string>{"90 50 02 FF"});
}

// A camera line that goes away and comes back.
using CameraAway = RouterTest;

// A message still in the queue surely did nothing, so it can be answered as not executable. One
// already on the line may have been carried out, so it is abandoned without an answer. Of tcp's
// three messages, one is abandoned and two are unavailable: the one that was waiting and the one
// sent after the loss.
TEST_F(CameraAway, WhatNeverReachedTheCameraIsAnsweredNotExecutable) {
    const ControllerId tcp = add(), udp = add(Framing::datagram), one = add(Framing::stream, 2);
    send(tcp, "81 01 06 01 05 05 01 03 FF");
    send(tcp, "82 09 04 47 FF"); // waiting when the camera goes
    EXPECT_EQ(line(), "81 01 06 01 05 05 01 03 FF");
    router.cameraLost(now);
    EXPECT_TRUE(router.cameraAway());
    EXPECT_FALSE(router.lineBusy());
    // From the address each sent to, with the number of the message it answers.
    send(udp, datagram(ip::PayloadType::inquiry, 7, "81 09 04 00 FF"));
    send(one, "81 01 04 07 02 FF");
    send(tcp, "83 01 04 07 00 FF");
    EXPECT_EQ(line(), "") << "nothing goes on the line while the camera is away";
    EXPECT_EQ(replies(tcp), (std::vector<std::string>{"A0 60 41 FF", "B0 60 41 FF"}));
    EXPECT_EQ(replies(udp), std::vector<std::string>{reply(ip::PayloadType::reply, 7, "90 60 41 FF")});
    EXPECT_EQ(replies(one), std::vector<std::string>{"90 60 41 FF"});
    EXPECT_EQ(router.counts(tcp)->unavailable, 2u);
    EXPECT_EQ(router.counts(tcp)->abandoned, 1u) << "the drive on the line: its fate is not known";
    EXPECT_EQ(router.counts(tcp)->forwarded, 1u);
}

// One message is on the line and one command sits in a socket when the camera goes. Both get an
// abandoned event whose detail says where they were, the line first and then the sockets, and
// neither controller is sent anything.
TEST_F(CameraAway, CommandsInSocketsAreAbandonedNotAnswered) {
    const ControllerId a = add(), b = add();
    send(a, "81 01 04 07 02 FF");
    line();
    camera("90 41 FF");
    send(b, "81 09 04 47 FF");
    line();
    // Throws away the events so far, so that the loop below sees only those of the loss.
    router.takeEvents();
    router.cameraLost(now);
    EXPECT_EQ(replies(a), std::vector<std::string>{"90 41 FF"}) << "no completion or error is made up";
    EXPECT_EQ(replies(b), none());
    std::vector<std::string> why;
    for (const auto &e : router.takeEvents()) {
        if (e.kind == EventKind::abandoned) {
            // The id is put directly before the detail, so the checks below tie each reason to its
            // controller.
            why.push_back(std::to_string(e.controller.value_or(0)) + " " + e.detail);
        }
    }
    ASSERT_EQ(why.size(), 2u);
    EXPECT_NE(why[0].find(std::to_string(b) + " on the line"), std::string::npos) << why[0];
    EXPECT_NE(why[1].find(std::to_string(a) + " camera 1 socket 1"), std::string::npos) << why[1];

    // Back: a completion of a socket from before belongs to nobody now.
    router.cameraBack(now);
    EXPECT_EQ(line(), "81 01 00 01 FF");
    camera("90 50 FF");
    camera("90 51 FF");
    // Only the completion is unowned. The 90 50 before it answered the bridge's IF_Clear, which
    // also left socket 1 without an owner.
    EXPECT_EQ(router.unownedReplies(), 1u);
}

// Cameras 1 and 3 were addressed before the loss, so each gets its own IF_Clear on return, and
// camera 2, never spoken to, gets none. B's command was queued after the return and still waits
// for both clears to be answered, since a clear sent later would wipe out the command it had just
// started.
TEST_F(CameraAway, BackTheBridgeClearsEachCameraAddressedBeforeAnyMessage) {
    const ControllerId a = add(), b = add(Framing::datagram);
    send(a, "81 09 04 00 FF");
    line();
    camera("90 50 02 FF");
    send(a, "83 09 04 00 FF");
    line();
    camera("B0 50 02 FF");
    router.cameraLost(now);
    router.cameraBack(now);
    EXPECT_FALSE(router.cameraAway());
    send(b, datagram(ip::PayloadType::command, 3, "81 01 04 07 02 FF"));
    router.takeEvents();
    now = 10;
    EXPECT_EQ(line(), "81 01 00 01 FF");
    EXPECT_FALSE(router.lineMayDrive()) << "the bridge's own IF_Clear";
    EXPECT_EQ(line(), "") << "one at a time";
    camera("90 50 FF");
    EXPECT_EQ(line(), "83 01 00 01 FF");
    EXPECT_FALSE(router.lineMayDrive()) << "the bridge's own IF_Clear";
    camera("B0 50 FF");
    EXPECT_FALSE(router.lineMayDrive()) << "nothing on the line";
    EXPECT_EQ(line(), "81 01 04 07 02 FF");
    EXPECT_TRUE(router.lineMayDrive()) << "a controller's command";
    camera("90 41 FF");
    EXPECT_EQ(replies(a), (std::vector<std::string>{"90 50 02 FF", "B0 50 02 FF"})) << "the clears' answers are the bridge's";
    EXPECT_EQ(replies(b), std::vector<std::string>{reply(ip::PayloadType::reply, 3, "90 41 FF")});
    std::size_t fromTheBridge = 0;
    for (const auto &e : router.takeEvents()) {
        // The bridge's own traffic is marked by events without a controller. Two clears forwarded
        // and two replies to them make 4, while B's command and its ACK carry B's id and are left
        // out.
        fromTheBridge += (e.kind == EventKind::forwarded || e.kind == EventKind::reply) && !e.controller ? 1 : 0;
    }
    EXPECT_EQ(fromTheBridge, 4u);
    EXPECT_EQ(router.unownedReplies(), 0u);
}

// With no address on record, the bridge clears camera 1. The fixture uses the default options
// here, so 1000 ms has to be no shorter than the default timeout: raising that default above it
// would make this test fail.
TEST_F(CameraAway, AClearTheCameraDoesNotAnswerHoldsTheLineOnlyUntilTheTimeout) {
    const ControllerId a = add();
    router.cameraLost(now);
    router.cameraBack(now);
    send(a, "81 09 04 00 FF");
    EXPECT_EQ(line(), "81 01 00 01 FF") << "camera 1 when none was addressed";
    now = 1000;
    router.advanceTo(now);
    EXPECT_EQ(line(), "81 09 04 00 FF");
    EXPECT_EQ(router.counts(a)->timeouts, 0u) << "the clear's timeout is the bridge's own";
}

} // namespace
