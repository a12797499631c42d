// What ptzbridge's web page shows, from the router on a virtual clock: the
// controllers with where they came in and the camera they see, the message
// on the line and those waiting, each hop's time, a controller gone, the
// camera away and back, and the state as JSON.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ptzbridge_web/live_view.h"
#include "route/router.h"
#include "support/frames.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace {

using ptzbridge::route::ControllerId;
using ptzbridge::route::Framing;
using ptzbridge::route::Router;
using ptzbridge::webview::Latency;
using ptzbridge::webview::LiveView;
using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;

// Drives a real router by hand and compares the JSON a live view builds from the router's events
// with values worked out in advance. A controller's bytes enter the router, line() takes the next
// message for the camera, and camera() feeds a reply back; the events collected on the way reach
// the view only through step(). Router and view are given the same hand-set clock, so times are
// exact and nothing sleeps. Connections, disconnections and notes are not taken from the router's
// events here: the tests report them to the view directly. The last test checks the percentile
// arithmetic on its own.
Bytes hex(const std::string &text) { return testing_support::hex(text).data; }

// Two controllers on a chain of two: a TCP one that sees the chain as it is,
// and a VISCA-over-IP one on an endpoint that shows camera 2 as address 1.
class LiveViewTest : public ::testing::Test {
protected:
    LiveViewTest() : view(2) {
        view.started("sim (2 cameras)", {"tcp 127.0.0.1:5678", "udp 127.0.0.1:52381, camera 2 as address 1"});
        std::string why;
        tcp = *router.add({Framing::stream, 0, "tcp 127.0.0.1:40000"}, why);
        view.connected("tcp 127.0.0.1:40000", "on tcp 127.0.0.1:5678", 0);
        udp = *router.add({Framing::datagram, 2, "udp 127.0.0.1:50000"}, why);
        view.connected("udp 127.0.0.1:50000", "on udp 127.0.0.1:52381", 0);
        // Hands over the events of the two add calls, so each test starts with none of them
        // pending.
        step();
    }

    void send(ControllerId id, const std::string &message) { router.fromController(id, hex(message), now); }
    void sendDatagram(ControllerId id, visca::ip::PayloadType type, std::uint32_t sequence,
                      const std::string &message) {
        router.fromController(id, visca::ip::encodeDatagram(type, sequence, hex(message)), now);
    }
    // Takes the next message for the camera and lets the view see it go. The text is empty when
    // the router has nothing to send at this moment, for instance while another message still
    // holds the line.
    std::string line() {
        const auto m = router.nextForCamera(now);
        step();
        return m ? visca::hexBytes(m->view()) : "";
    }
    void camera(const std::string &reply) {
        router.fromCamera(hex(reply), now);
        step();
    }
    // What the loop hands the watchers after each round.
    void step() { view.events(router, router.takeEvents()); }
    // Parsing the record also checks that it is well-formed, since json::parse throws on bad text.
    // Times such as away_ms are worked out for the current value of now, so a test can move the
    // clock and ask again without any new event.
    json state(const std::string &cards = "[]") const {
        return json::parse(ptzbridge::webview::stateRecord(now, view.stateMembers(now, cards)));
    }
    // Returns a reference into s, so the caller has to keep s alive while using it. On a miss the
    // failure is recorded and a static null is returned, which keeps the reference valid.
    static const json &named(const json &s, const std::string &name) {
        for (const json &c : s["controllers"]) {
            if (c["name"] == name) {
                return c;
            }
        }
        ADD_FAILURE() << "no controller " << name << " in " << s["controllers"].dump();
        static const json none;
        return none;
    }

    Router router;
    LiveView view;
    ControllerId tcp = 0, udp = 0;
    // The only clock in these tests. It moves when a test assigns to it, and every duration
    // expected below is a difference between two of those values.
    std::uint64_t now = 0;
};

TEST_F(LiveViewTest, ShowsEachControllerWhereItCameInAndTheCameraItSees) {
    const json s = state();
    EXPECT_EQ(s["event"], "state");
    EXPECT_EQ(s["camera"]["endpoint"], "sim (2 cameras)");
    EXPECT_EQ(s["camera"]["state"], "present");
    EXPECT_EQ(s["camera"]["chain"], 2);
    EXPECT_TRUE(s["camera"]["on_line"].is_null());
    EXPECT_EQ(s["listening"], json({"tcp 127.0.0.1:5678", "udp 127.0.0.1:52381, camera 2 as address 1"}));
    ASSERT_EQ(s["controllers"].size(), 2U);
    const json &t = named(s, "tcp 127.0.0.1:40000");
    EXPECT_EQ(t["transport"], "tcp");
    EXPECT_EQ(t["listener"], "tcp 127.0.0.1:5678");
    EXPECT_EQ(t["camera"], 0);
    EXPECT_EQ(t["connected"], true);
    const json &u = named(s, "udp 127.0.0.1:50000");
    EXPECT_EQ(u["transport"], "udp");
    EXPECT_EQ(u["listener"], "udp 127.0.0.1:52381");
    EXPECT_EQ(u["camera"], 2);
    // No measurement yet is null, which keeps it apart from a measured 0 ms.
    EXPECT_TRUE(u["bridge_ms"]["last"].is_null());
    EXPECT_EQ(u["bridge_ms"]["samples"], 0);
}

TEST_F(LiveViewTest, TheMessageOnTheLineTheOnesWaitingAndEachHopsTime) {
    now = 10;
    send(tcp, "81 01 04 07 02 FF");                                               // zoom tele
    sendDatagram(udp, visca::ip::PayloadType::inquiry, 7, "81 09 04 47 FF");   // zoom position, to camera 2
    send(tcp, "81 09 04 47 FF");
    // Nothing has been taken for the camera yet; this step only tells the view about the three
    // queued messages.
    step();
    json s = state();
    EXPECT_EQ(named(s, "tcp 127.0.0.1:40000")["waiting"], 2);
    EXPECT_EQ(named(s, "udp 127.0.0.1:50000")["waiting"], 1);

    now = 15;
    EXPECT_EQ(line(), "81 01 04 07 02 FF");
    s = state();
    EXPECT_EQ(s["camera"]["on_line"]["bytes"], "81 01 04 07 02 FF");
    EXPECT_EQ(s["camera"]["on_line"]["controller"], "tcp 127.0.0.1:40000");
    EXPECT_EQ(s["camera"]["on_line"]["since_ms"], 15);
    EXPECT_EQ(named(s, "tcp 127.0.0.1:40000")["waiting"], 1);
    // Arrived at 10 and taken at 15, so it spent 5 ms in the bridge.
    EXPECT_EQ(named(s, "tcp 127.0.0.1:40000")["bridge_ms"]["last"], 5);

    now = 18;
    camera("90 41 FF"); // its ACK, 3 ms on the camera
    // The ACK is enough to free the line, although the command itself completes only later, at 40.
    EXPECT_TRUE(state()["camera"]["on_line"].is_null());
    now = 20;
    EXPECT_EQ(line(), "82 09 04 47 FF"); // the UDP controller's turn, as camera 2
    now = 27;
    camera("A0 50 01 02 03 04 FF");
    now = 40;
    camera("90 51 FF"); // the zoom's completion: 25 ms after it went out, no first answer
    // This inquiry has waited since 10, so its bridge time is 30 ms. Its answer at 41 then gives a
    // camera time of 1 ms.
    EXPECT_EQ(line(), "81 09 04 47 FF");
    now = 41;
    camera("90 50 00 00 00 00 FF");

    s = state();
    const json &t = named(s, "tcp 127.0.0.1:40000");
    EXPECT_EQ(t["waiting"], 0);
    EXPECT_EQ(t["counts"]["forwarded"], 2);
    // The ACK, the completion and the inquiry's answer. The completion counts as a reply but adds
    // no camera time, hence only two samples below.
    EXPECT_EQ(t["counts"]["replies"], 3);
    // The samples are 3 and 1. By nearest rank p50 is the first of the two in sorted order, 1, and
    // p99 rounds up to the second, 3.
    EXPECT_EQ(t["camera_ms"], json({{"last", 1}, {"p50", 1}, {"p99", 3}, {"samples", 2}}));
    EXPECT_EQ(t["bridge_ms"], json({{"last", 30}, {"p50", 5}, {"p99", 30}, {"samples", 2}}));
    const json &u = named(s, "udp 127.0.0.1:50000");
    EXPECT_EQ(u["camera_ms"]["last"], 7);
    // Queued at 10 and sent at 20. The camera time above is 27 - 20 = 7.
    EXPECT_EQ(u["bridge_ms"]["last"], 10);
    EXPECT_EQ(s["camera"]["addressed"], json({1, 2}));

    // The traffic as it went, each reply to its controller; the UDP one's
    // numbered, and as the camera sent it (camera 2's header).
    std::vector<std::string> seen;
    for (const json &e : s["traffic"]) {
        seen.push_back(e["event"].get<std::string>() + " " + e["controller"].get<std::string>() + " " +
                       e["bytes"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "forwarded tcp 127.0.0.1:40000 81 01 04 07 02 FF",
                        "reply tcp 127.0.0.1:40000 90 41 FF",
                        "forwarded udp 127.0.0.1:50000 82 09 04 47 FF",
                        "reply udp 127.0.0.1:50000 A0 50 01 02 03 04 FF",
                        "reply tcp 127.0.0.1:40000 90 51 FF",
                        "forwarded tcp 127.0.0.1:40000 81 09 04 47 FF",
                        "reply tcp 127.0.0.1:40000 90 50 00 00 00 00 FF",
                    }));
    // The sequence is the 7 given to the datagram; the camera time of 7 on the next line is a
    // separate value that happens to be equal.
    EXPECT_EQ(s["traffic"][3]["sequence"], 7);
    EXPECT_EQ(s["traffic"][3]["camera_ms"], 7);
    EXPECT_EQ(s["traffic"][0]["meaning"], "zoom drive: tele at standard speed");
}

TEST_F(LiveViewTest, AControllerGoneKeepsItsCountsAndIsShownGone) {
    now = 5;
    send(tcp, "81 01 04 07 02 FF");
    EXPECT_EQ(line(), "81 01 04 07 02 FF");
    camera("90 41 FF");
    // Copied while the router still has the controller, then passed to the view along with the
    // disconnection.
    const auto counts = *router.counts(tcp);
    now = 9;
    router.remove(tcp);
    view.disconnected("tcp 127.0.0.1:40000", counts, now);
    step();
    const json s = state();
    const json &t = named(s, "tcp 127.0.0.1:40000");
    EXPECT_EQ(t["connected"], false);
    EXPECT_EQ(t["gone_ms"], 9);
    // A controller that has gone has no queue, so this is null and not 0.
    EXPECT_TRUE(t["waiting"].is_null());
    EXPECT_EQ(t["counts"]["messages"], 1);
    EXPECT_EQ(t["camera_ms"]["samples"], 1);
    EXPECT_EQ(named(s, "udp 127.0.0.1:50000")["connected"], true);
    // The TCP controller was added first, so this order comes from the connection state and not
    // from arrival.
    EXPECT_EQ(s["controllers"][0]["name"], "udp 127.0.0.1:50000") << "the connected ones first";
}

TEST_F(LiveViewTest, ACameraAwayAndBack) {
    now = 5;
    send(tcp, "81 01 04 07 02 FF");
    EXPECT_EQ(line(), "81 01 04 07 02 FF");
    // Queued behind the TCP command, which is still on the line without an answer. The loss
    // therefore meets one message already sent and one still waiting, and each is counted
    // differently below.
    sendDatagram(udp, visca::ip::PayloadType::command, 1, "81 01 04 07 03 FF");
    step();
    now = 6;
    router.cameraLost(now);
    view.note("camera-lost", "camera tcp 127.0.0.1:5000: closed", now);
    step();
    now = 1506;
    json s = state();
    EXPECT_EQ(s["camera"]["state"], "away");
    // Lost at 6 and looked at at 1506, with no event in between.
    EXPECT_EQ(s["camera"]["away_ms"], 1500);
    EXPECT_EQ(s["camera"]["lost"], 1);
    EXPECT_TRUE(s["camera"]["on_line"].is_null());
    EXPECT_EQ(named(s, "udp 127.0.0.1:50000")["waiting"], 0) << "answered not executable";
    EXPECT_EQ(named(s, "udp 127.0.0.1:50000")["counts"]["unavailable"], 1);
    EXPECT_EQ(named(s, "tcp 127.0.0.1:40000")["counts"]["abandoned"], 1);
    EXPECT_EQ(s["notes"].back()["event"], "camera-lost");

    router.cameraBack(now);
    view.note("camera-back", "camera tcp 127.0.0.1:5000 is back after 2 tries", now);
    step();
    s = state();
    EXPECT_EQ(s["camera"]["state"], "present");
    EXPECT_FALSE(s["camera"].contains("away_ms"));
    EXPECT_EQ(line(), "81 01 00 01 FF") << "the bridge's own IF_Clear first";
    s = state();
    // A message of the bridge's own belongs to no controller, so the name is empty, both here and
    // in the traffic.
    EXPECT_EQ(s["camera"]["on_line"]["controller"], "");
    EXPECT_EQ(s["traffic"].back()["controller"], "");
}

TEST_F(LiveViewTest, TheCardsGoInAsTheyAreAndTheListsAreBounded) {
    const std::string card = R"([{"controller":"tcp 127.0.0.1:40000","messages":3,"rules":[]}])";
    EXPECT_EQ(state(card)["cards"], json::parse(card));
    // Empty text for the cards still has to give valid JSON, so it becomes an empty list.
    EXPECT_EQ(state("")["cards"], json::array());
    // Each round adds two traffic entries, the inquiry and its answer, and one note: 200 and 100
    // in all, enough to reach both limits. The answer must come within the round, because it frees
    // the line for the next inquiry.
    for (int i = 0; i < 100; ++i) {
        now += 1;
        send(tcp, "81 09 04 47 FF");
        EXPECT_EQ(line(), "81 09 04 47 FF");
        camera("90 50 00 00 00 00 FF");
        view.note("error", "note " + std::to_string(i), now);
    }
    const json s = state();
    EXPECT_EQ(s["traffic"].size(), LiveView::trafficKept);
    EXPECT_EQ(s["notes"].size(), LiveView::notesKept);
    EXPECT_EQ(s["notes"].back()["text"], "note 99");
    EXPECT_EQ(named(s, "tcp 127.0.0.1:40000")["camera_ms"]["samples"], 100);
}

TEST(Latency, NearestRankOverTheLastWindow) {
    Latency l;
    EXPECT_FALSE(l.last());
    EXPECT_FALSE(l.percentile(50));
    l.add(7);
    EXPECT_EQ(l.percentile(50), 7U);
    EXPECT_EQ(l.percentile(99), 7U);
    Latency hundred;
    // Added from high to low, so the newest sample is the smallest. A percentile taken in order of
    // arrival instead of by value would show up here.
    for (std::uint64_t i = 100; i >= 1; --i) {
        hundred.add(i);
    }
    EXPECT_EQ(hundred.last(), 1U);
    EXPECT_EQ(hundred.percentile(50), 50U);
    EXPECT_EQ(hundred.percentile(99), 99U);
    EXPECT_EQ(hundred.percentile(100), 100U);
    Latency many;
    for (std::uint64_t i = 1; i <= 1000; ++i) {
        many.add(i);
    }
    EXPECT_EQ(many.samples(), 1000U);
    // The window holds the values from 1000 - window + 1 up to 1000, so the expected value is the
    // third smallest. One percent of the window must therefore round up to rank 3, which ties this
    // line to a window of 201 to 300 samples.
    EXPECT_EQ(many.percentile(1), 1000U - Latency::window + 3) << "only the last window counts";
    EXPECT_EQ(many.percentile(100), 1000U);
}

} // namespace
