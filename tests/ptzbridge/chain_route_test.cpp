// The routing core in front of the simulated camera chain on a virtual
// clock: several controllers at once, each sending its next message as soon
// as its last one is answered, and every answer coming back to its asker.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "route/router.h"
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "visca/reply.h"

namespace {

using ptzbridge::route::ControllerId;
using ptzbridge::route::Framing;
using ptzbridge::route::Router;
namespace ip = visca::ip;

// A controller that goes through a script of messages, one at a time: the
// next once the last has its final answer (a completion, an error, or a
// broadcast's answer).
struct ScriptedController {
    ControllerId id = 0;
    Framing framing = Framing::stream;
    std::vector<visca::Message> script;
    std::size_t next = 0;
    bool waiting = false;
    std::uint32_t sequence = 1000;
    std::vector<std::string> finals; // the final answer to each message, in order
    std::uint64_t wrongSequence = 0;

    void step(Router &router, std::uint64_t nowMs) {
        if (waiting || next == script.size()) {
            return;
        }
        const auto message = script[next].view();
        if (framing == Framing::datagram) {
            router.fromController(id, ip::encodeDatagram(ip::typeForMessage(message), ++sequence, message), nowMs);
        } else {
            router.fromController(id, message, nowMs);
        }
        waiting = true;
    }
    void read(Router &router) {
        auto &box = *router.outbox(id);
        while (!box.empty()) {
            std::vector<std::uint8_t> bytes = box.front();
            box.pop_front();
            if (framing == Framing::datagram) {
                const ip::Datagram d = ip::decodeDatagram(bytes);
                ASSERT_EQ(d.fault, ip::DatagramFault::none);
                if (d.header.sequence != sequence) {
                    ++wrongSequence;
                }
                bytes.assign(d.payload.begin(), d.payload.end());
            }
            const visca::Reply r = visca::decodeReply(bytes);
            // A broadcast is answered with the broadcast passed on.
            if (visca::endsExchange(r) || r.kind == visca::ReplyKind::broadcast) {
                finals.push_back(visca::hexBytes(bytes));
                waiting = false;
                ++next;
            }
        }
    }
};

void run(Router &router, camsim::Chain &chain, std::vector<ScriptedController> &controllers, std::uint64_t untilMs) {
    for (std::uint64_t now = 0; now < untilMs; ++now) {
        for (auto &c : controllers) {
            c.step(router, now);
        }
        while (const auto m = router.nextForCamera(now)) {
            chain.receive(now, m->view());
        }
        while (const auto r = chain.takeDue(now)) {
            router.fromCamera(r->message.view(), now);
            while (const auto m = router.nextForCamera(now)) {
                chain.receive(now, m->view());
            }
        }
        router.advanceTo(now);
        for (auto &c : controllers) {
            c.read(router);
        }
    }
}

visca::Message msg(std::initializer_list<std::uint8_t> bytes) { return visca::Message::of(bytes); }

TEST(RouteWithChain, InterleavedCommandsAndInquiriesAreEachAnsweredToTheirAsker) {
    Router router;
    camsim::Chain chain({1, 0, camsim::Fault::none, 1, true});
    std::vector<ScriptedController> cs(2);
    cs[0].framing = Framing::stream;
    cs[1].framing = Framing::datagram;
    // Each sets its own picture effect and reads it back, many times over:
    // a reply given to the wrong one shows as the other's value.
    for (int i = 0; i < 40; ++i) {
        cs[0].script.push_back(msg({0x81, 0x01, 0x04, 0x63, 0x02, 0xFF})); // negative
        cs[0].script.push_back(msg({0x81, 0x09, 0x04, 0x63, 0xFF}));
        cs[1].script.push_back(msg({0x81, 0x01, 0x04, 0x63, 0x04, 0xFF})); // black and white
        cs[1].script.push_back(msg({0x81, 0x09, 0x04, 0x63, 0xFF}));
    }
    std::string why;
    cs[0].id = *router.add({Framing::stream, 0, "tcp"}, why);
    cs[1].id = *router.add({Framing::datagram, 0, "udp"}, why);
    run(router, chain, cs, 5000);

    for (const auto &c : cs) {
        ASSERT_EQ(c.finals.size(), c.script.size()) << "every message answered";
        EXPECT_EQ(c.wrongSequence, 0u);
        EXPECT_EQ(router.counts(c.id)->timeouts, 0u);
        EXPECT_EQ(router.counts(c.id)->unowned, 0u);
    }
    // The inquiries interleave with the other's commands, so each read
    // shows whichever setting came last; but each answer is an answer
    // (y0 50 0p FF) and each command's final reply a completion.
    for (std::size_t i = 0; i < cs[0].finals.size(); i += 2) {
        EXPECT_EQ(cs[0].finals[i], "90 51 FF");
        EXPECT_EQ(cs[0].finals[i + 1].size(), std::string("90 50 02 FF").size());
    }
    EXPECT_EQ(router.unownedReplies(), 0u);
}

TEST(RouteWithChain, EachCameraOfAChainIsAddressOneToItsOwnController) {
    Router router;
    camsim::Chain chain({3, 0, camsim::Fault::none, 1, true});
    std::vector<ScriptedController> cs(3);
    std::string why;
    const std::uint8_t effect[] = {0x00, 0x02, 0x04};
    for (std::uint8_t k = 0; k < 3; ++k) {
        cs[k].framing = k == 1 ? Framing::datagram : Framing::stream;
        cs[k].id = *router.add({cs[k].framing, static_cast<std::uint8_t>(k + 1), "camera"}, why);
        for (int i = 0; i < 10; ++i) {
            cs[k].script.push_back(msg({0x81, 0x01, 0x04, 0x63, effect[k], 0xFF}));
            cs[k].script.push_back(msg({0x81, 0x09, 0x04, 0x63, 0xFF}));
        }
    }
    run(router, chain, cs, 3000);
    for (std::uint8_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        ASSERT_EQ(cs[k].finals.size(), cs[k].script.size());
        for (std::size_t i = 0; i < cs[k].finals.size(); i += 2) {
            EXPECT_EQ(cs[k].finals[i], "90 51 FF");
            EXPECT_EQ(cs[k].finals[i + 1], "90 50 " + visca::hexBytes(std::vector<std::uint8_t>{effect[k]}) + " FF")
                << "its own camera's setting, from address 1";
        }
        EXPECT_EQ(cs[k].wrongSequence, 0u);
    }
    EXPECT_EQ(chain.cameras()[0].readRegister(visca::Register::pictureEffect), 0x00);
    EXPECT_EQ(chain.cameras()[2].readRegister(visca::Register::pictureEffect), 0x04);
}

TEST(RouteWithChain, ASerialControllersSetUpIsAnsweredAsTheChainAnswersIt) {
    // What the chain itself answers to Address Set and IF_Clear to all.
    camsim::Chain direct({3, 0, camsim::Fault::none, 1, true});
    std::vector<std::string> expected;
    for (const auto &m : {msg({0x88, 0x30, 0x01, 0xFF}), msg({0x88, 0x01, 0x00, 0x01, 0xFF})}) {
        direct.receive(0, m.view());
        while (const auto r = direct.takeDue(1000)) {
            expected.push_back(visca::hexBytes(r->message.view()));
        }
    }
    ASSERT_EQ(expected.size(), 2u);

    Router router;
    router.setChainLength(3);
    camsim::Chain chain({3, 0, camsim::Fault::none, 1, true});
    std::vector<ScriptedController> cs(2);
    std::string why;
    cs[0].id = *router.add({Framing::stream, 0, "pty", true}, why);
    cs[1].id = *router.add({Framing::stream, 0, "tcp"}, why);
    // The other controller's zoom runs on camera 3 the whole time.
    cs[1].script = {msg({0x83, 0x01, 0x04, 0x47, 0x04, 0x00, 0x00, 0x00, 0xFF})};
    cs[0].script = {msg({0x88, 0x30, 0x01, 0xFF}), msg({0x88, 0x01, 0x00, 0x01, 0xFF}),
                    msg({0x83, 0x09, 0x04, 0x47, 0xFF}), msg({0x82, 0x01, 0x04, 0x63, 0x02, 0xFF})};
    run(router, chain, cs, 3000);
    ASSERT_EQ(cs[0].finals.size(), 4u);
    EXPECT_EQ(cs[0].finals[0], expected[0]);
    EXPECT_EQ(cs[0].finals[1], expected[1]);
    EXPECT_EQ(cs[0].finals[2].substr(0, 5), "B0 50") << "camera 3 at address 3, as Address Set gave";
    EXPECT_EQ(cs[0].finals[3], "A0 51 FF");
    ASSERT_EQ(cs[1].finals.size(), 1u);
    EXPECT_EQ(cs[1].finals[0], "B0 51 FF") << "the other controller's command was not cleared";
    EXPECT_EQ(router.unownedReplies(), 0u);
}

} // namespace
