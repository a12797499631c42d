// ptzbridge --record: what each side of the bridge saw, read back by the
// shared record reader: a controller's message as it sent it, the same on
// the camera line, the camera's reply and the reply the controller got;
// the bridge's own answers and what it dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "bridge_process.h"
#include "record/record_reader.h"
#include "support/child_process.h"
#include "visca/over_ip.h"

namespace {

using bridgetest::Bridge;
using bridgetest::datagram;
using bridgetest::hex;
using bridgetest::UdpController;
using bridgetest::waitMs;
namespace ip = visca::ip;

std::vector<record::Line> withEvent(const std::vector<record::Line> &lines, const std::string &event) {
    std::vector<record::Line> out;
    for (const record::Line &l : lines) {
        if (l.text("event") == event) {
            out.push_back(l);
        }
    }
    return out;
}

// Camera 2 of a chain seen as address 1: the controller's side keeps its
// addresses, the camera line carries the chain's.
TEST(BridgeRecord, EachSideAsItSawTheMessageAndItsReplies) {
    const std::string path = ::testing::TempDir() + "bridge-record-" + std::to_string(::getpid()) + ".jsonl";
    Bridge bridge({"--camera", "sim", "--cameras", "2", "--listen", "udp:0@2", "--record", path});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController c(bridge.ports[0]);
    c.send(datagram(ip::PayloadType::controlCommand, 4, "01"));
    ASSERT_TRUE(c.receive(waitMs));
    c.send(datagram(ip::PayloadType::command, 5, "81 01 04 07 02 FF"));
    ASSERT_TRUE(c.receive(waitMs));
    ASSERT_TRUE(c.receive(waitMs));
    c.send(datagram(ip::PayloadType::inquiry, 6, "81 09 04 00 FF"));
    ASSERT_TRUE(c.receive(waitMs));
    c.send(datagram(ip::PayloadType::command, 7, "88 30 01 FF")); // a broadcast: refused
    ASSERT_TRUE(c.receive(waitMs));
    c.send(hex("01 00 00 09 00 00 00 08 81 09 04 00 FF")); // the length says 9: dropped
    c.send(datagram(ip::PayloadType::inquiry, 9, "81 09 04 00 FF"));
    ASSERT_TRUE(c.receive(waitMs));
    ASSERT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);

    std::size_t bad = 0;
    const std::vector<record::Line> lines = record::readLines(testsupport::readFile(path), &bad);
    std::remove(path.c_str());
    EXPECT_EQ(bad, 0u);
    const std::vector<record::Line> received = withEvent(lines, "received");
    ASSERT_EQ(received.size(), 5u);
    // The RESET as it came, though the bridge answers it itself.
    const record::Line &reset = received[0];
    EXPECT_EQ(reset.direction, "message");
    EXPECT_EQ(reset.text("side"), "controller");
    EXPECT_EQ(reset.sequence, 4u);
    EXPECT_EQ(reset.payloadType, "02 00");
    EXPECT_EQ(reset.bytes, "01");
    EXPECT_EQ(reset.name, "control command");
    const record::Line &zoom = received[1];
    EXPECT_EQ(zoom.direction, "message");
    EXPECT_EQ(zoom.text("side"), "controller");
    EXPECT_EQ(zoom.endpoint, "udp 127.0.0.1:" + std::to_string(bridge.ports[0]));
    ASSERT_TRUE(zoom.controller && zoom.controllerPort);
    EXPECT_EQ(*zoom.controller, "udp 127.0.0.1:" + std::to_string(*zoom.controllerPort));
    EXPECT_EQ(zoom.sequence, 5u);
    EXPECT_EQ(zoom.payloadType, "01 00");
    EXPECT_EQ(zoom.camera, 1u);
    EXPECT_EQ(zoom.bytes, "81 01 04 07 02 FF");
    EXPECT_EQ(zoom.name, "zoom-tele");
    EXPECT_EQ(reset.controller, zoom.controller);
    EXPECT_EQ(received[2].payloadType, "01 10");
    EXPECT_EQ(received[3].bytes, "88 30 01 FF");

    // On the camera line: camera 2's address, the controller's number as
    // the bridge's own member, the wait in the bridge.
    const std::vector<record::Line> forwarded = withEvent(lines, "forwarded");
    ASSERT_EQ(forwarded.size(), 6u);
    EXPECT_EQ(forwarded[0].text("side"), "camera");
    EXPECT_EQ(forwarded[0].endpoint, "sim (2 cameras)");
    EXPECT_EQ(forwarded[0].bytes, "82 01 04 07 02 FF");
    EXPECT_EQ(forwarded[0].camera, 2u);
    EXPECT_EQ(forwarded[0].controller, zoom.controller);
    EXPECT_FALSE(forwarded[0].sequence) << "the camera line carries no number";
    EXPECT_EQ(forwarded[0].number("controller_sequence"), 5);
    EXPECT_TRUE(forwarded[0].number("bridge_ms"));

    // Each camera reply once, as the camera sent it, then as the controller got it.
    const std::vector<record::Line> fromCamera = withEvent(lines, "camera-reply");
    const std::vector<record::Line> replies = withEvent(lines, "reply");
    ASSERT_EQ(fromCamera.size(), 4u + 6u);
    ASSERT_EQ(replies.size(), 4u);
    const char *const cameraBytes[] = {"A0 41 FF", "A0 51 FF", "A0 50 02 FF", "A0 50 02 FF"};
    const char *const controllerBytes[] = {"90 41 FF", "90 51 FF", "90 50 02 FF", "90 50 02 FF"};
    const std::uint32_t numbers[] = {5, 5, 6, 9};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fromCamera[i].bytes, cameraBytes[i]);
        EXPECT_EQ(fromCamera[i].camera, 2u);
        EXPECT_TRUE(fromCamera[i].number("camera_ms"));
        EXPECT_EQ(fromCamera[i].number("camera_reply"), replies[i].number("camera_reply"));
        EXPECT_EQ(replies[i].bytes, controllerBytes[i]);
        EXPECT_EQ(replies[i].camera, 1u);
        EXPECT_EQ(replies[i].sequence, numbers[i]);
        EXPECT_EQ(replies[i].payloadType, "01 11");
        EXPECT_EQ(replies[i].controller, zoom.controller);
        EXPECT_EQ(replies[i].endpoint, zoom.endpoint);
    }

    // The stops of the way out, camera 2 having been driven, each with its
    // ACK and completion: the bridge's own on the camera side, given to no
    // controller.
    const char *const stops[] = {"82 01 06 01 01 01 03 03 FF", "82 01 04 07 00 FF", "82 01 04 08 00 FF"};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(stops[k]);
        const record::Line &stop = forwarded[3 + k];
        EXPECT_EQ(stop.text("side"), "camera");
        EXPECT_EQ(stop.bytes, stops[k]);
        EXPECT_FALSE(stop.controller);
        EXPECT_EQ(stop.text("detail"), "the bridge's own stop, on the way out");
        for (std::size_t r = 0; r < 2; ++r) {
            const record::Line &answer = fromCamera[4 + 2 * k + r];
            EXPECT_EQ(answer.text("side"), "camera");
            EXPECT_EQ(answer.bytes, r == 0 ? "A0 41 FF" : "A0 51 FF");
            EXPECT_FALSE(answer.controller);
            EXPECT_FALSE(answer.number("camera_reply")) << "given to no controller";
            EXPECT_TRUE(answer.number("camera_ms"));
            EXPECT_EQ(answer.text("detail"), "an answer on the way out, to the bridge's own stop");
        }
    }
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const record::Line &l) { return l.direction == "event" && l.name == "camera-stopped"; }),
              1);

    // The bridge's own answers, the RESET's a control reply.
    const std::vector<record::Line> own = withEvent(lines, "bridge-reply");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].payloadType, "02 01");
    EXPECT_EQ(own[0].bytes, "01");
    EXPECT_EQ(own[0].sequence, 4u);
    EXPECT_EQ(own[1].bytes, "90 60 02 FF");
    EXPECT_EQ(own[1].sequence, 7u);
    EXPECT_EQ(own[1].text("detail"), "a broadcast is not forwarded from an IP controller");
    const std::vector<record::Line> garbage = withEvent(lines, "garbage");
    ASSERT_EQ(garbage.size(), 1u);
    EXPECT_EQ(garbage[0].direction, "message");
    EXPECT_TRUE(garbage[0].text("detail"));
}

// A record that cannot be written once the run is on (a full disk) ends
// nothing: the controllers are still answered, and the exit status says so.
TEST(BridgeRecord, ARecordThatFailsIsAnExitStatusOfOne) {
    Bridge bridge({"--camera", "sim", "--listen", "udp:0", "--record", "/dev/full"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController c(bridge.ports[0]);
    c.send(datagram(ip::PayloadType::inquiry, 1, "81 09 04 00 FF"));
    EXPECT_EQ(c.receive(waitMs).value_or(std::vector<std::uint8_t>{}),
              datagram(ip::PayloadType::reply, 1, "90 50 02 FF"));
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 1);
    EXPECT_NE(bridge.process.errors().find("ptzbridge: cannot write the record '/dev/full'"), std::string::npos)
        << bridge.process.errors();
}

} // namespace
