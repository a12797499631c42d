// ptzbridge as a process grading its controllers: a careless controller's
// card names its faults, a careful one's beside it is clean, and --grade
// gives the exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "bridge_process.h"
#include "support/json_lines.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace cards_process_test {
namespace {

using bridgetest::Bridge;
using bridgetest::datagram;
using bridgetest::hex;
using bridgetest::UdpController;
using bridgetest::waitMs;
using testsupport::Json;
namespace ip = visca::ip;

// Sends the datagram and waits for its first reply.
bool ask(UdpController &c, const std::vector<std::uint8_t> &d) {
    // A failed send returns at once without waiting. Only one reply is taken, so a command's later
    // completion stays queued and would be read as the answer to the next ask unless it is
    // received first.
    return c.send(d) && c.receive(waitMs).has_value();
}

TEST(BridgeCardsProcess, ACarelessControllersCardNamesItsFaultsAndACarefulOnesIsClean) {
    Bridge bridge({"--camera", "sim", "--listen", "udp:0", "--grade"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController careful(bridge.ports[0]), careless(bridge.ports[0]);

    // The RESET restarts the numbering, so the messages after it carry 0, 1, 2 without a gap.
    ASSERT_TRUE(ask(careful, datagram(ip::PayloadType::controlCommand, 0, "01")));
    ASSERT_TRUE(ask(careful, datagram(ip::PayloadType::inquiry, 0, "81 09 06 12 FF")));
    ASSERT_TRUE(ask(careful, datagram(ip::PayloadType::command, 1, "81 01 04 07 02 FF")));
    careful.receive(waitMs); // its completion
    // This stops the zoom begun by the command before it; left running, it would put
    // drive-left-running on this card too.
    ASSERT_TRUE(ask(careful, datagram(ip::PayloadType::command, 2, "81 01 04 07 00 FF")));
    careful.receive(waitMs);

    ASSERT_TRUE(ask(careless, datagram(ip::PayloadType::command, 5, "81 01 04 99 02 FF"))); // no RESET, unknown
    // The sequence goes from 5 to 9, and no stop follows this pan, so it is still running when the
    // bridge is stopped.
    ASSERT_TRUE(ask(careless, datagram(ip::PayloadType::command, 9, "81 01 06 01 05 05 01 03 FF"))); // a jump
    careless.receive(waitMs);
    ASSERT_TRUE(ask(careless, hex("81 09 04 00 FF"))); // bare on the header's port

    // The stop has to come before the cards are read: the detail checked at the end arises only
    // from the bridge stopping the drive itself.
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 1) << "--grade: the careless one's breaches"
                                                       << bridge.process.output();
    const std::vector<Json> cards = testsupport::events(bridge.process.output(), "card");
    ASSERT_EQ(cards.size(), 2u) << bridge.process.output();
    const Json &good = cards[0]["messages"] == 3 ? cards[0] : cards[1];
    const Json &bad = cards[0]["messages"] == 3 ? cards[1] : cards[0];
    EXPECT_EQ(good["rules_broken"], 0) << good.dump();
    EXPECT_EQ(good["advice_rules"], 0) << good.dump();
    EXPECT_EQ(good["rules"].size(), 0u) << good.dump();
    std::vector<std::string> named;
    for (const Json &rule : bad["rules"]) {
        named.push_back(rule["rule"].get<std::string>());
    }
    // The comparison is exact in order as well as content, and this is not the order of sending:
    // no-reset comes fourth though the first message earned it.
    EXPECT_EQ(named, (std::vector<std::string>{"unknown-message", "drive-left-running", "sequence-order",
                                               "no-reset", "bare-on-header-port"}))
        << bad.dump();
    // Three broken and two advice rules add up to the five names above.
    EXPECT_EQ(bad["rules_broken"], 3) << bad.dump();
    EXPECT_EQ(bad["advice_rules"], 2) << bad.dump();
    // Index 1 is drive-left-running by the order checked above.
    const Json &left = bad["rules"][1];
    EXPECT_EQ(left["first"]["bytes"], "81 01 06 01 05 05 01 03 FF") << left.dump();
    EXPECT_NE(left["first"]["detail"].get<std::string>().find("ptzbridge stopped: pan/tilt drive of camera 1"),
              std::string::npos)
        << left.dump();
}

} // namespace
} // namespace cards_process_test
