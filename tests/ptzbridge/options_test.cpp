// ptzbridge's command line: the endpoints as written, their defaults, and
// the refusals, all before anything is opened.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "ptzbridge_app/options.h"

namespace {

using namespace ptzbridge::app;

TEST(BridgeOptions, EndpointsAndTheirDefaults) {
    struct Case {
        std::string text;
        ListenKind kind;
        std::string host;
        std::uint16_t port;
        std::uint8_t camera;
    };
    const std::vector<Case> listens = {
        {"tcp:5678", ListenKind::tcp, "127.0.0.1", 5678, 0},
        {"tcp:0.0.0.0:5678", ListenKind::tcp, "0.0.0.0", 5678, 0},
        {"udp:", ListenKind::udp, "127.0.0.1", 52381, 0},
        {"udp:0", ListenKind::udp, "127.0.0.1", 0, 0},
        {"udp:[::1]", ListenKind::udp, "::1", 52381, 0},
        {"udp:52382@2", ListenKind::udp, "127.0.0.1", 52382, 2},
        {"udp-bare:", ListenKind::udpBare, "127.0.0.1", 1259, 0},
        {"udp-bare:10.0.0.2@7", ListenKind::udpBare, "10.0.0.2", 1259, 7},
        {"tcp:[::1]:5678@1", ListenKind::tcp, "::1", 5678, 1},
    };
    for (const Case &c : listens) {
        SCOPED_TRACE(c.text);
        ListenEndpoint l;
        std::string why;
        ASSERT_TRUE(parseListen(c.text, l, why)) << why;
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.host, c.host);
        EXPECT_EQ(l.port, c.port);
        EXPECT_EQ(l.camera, c.camera);
    }
    struct CameraCase {
        std::string text;
        CameraKind kind;
        std::string host;
        std::uint16_t port;
    };
    const std::vector<CameraCase> cameras = {
        {"sim", CameraKind::sim, "", 0},
        {"tcp:cam.local:5678", CameraKind::tcp, "cam.local", 5678},
        {"udp:192.168.0.90", CameraKind::udp, "192.168.0.90", 52381},
        {"udp:[fe80::1%2]:52000", CameraKind::udp, "fe80::1%2", 52000},
        {"udp-bare:192.168.0.90", CameraKind::udpBare, "192.168.0.90", 1259},
    };
    for (const CameraCase &c : cameras) {
        SCOPED_TRACE(c.text);
        CameraEndpoint e;
        std::string why;
        ASSERT_TRUE(parseCamera(c.text, e, why)) << why;
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.host, c.host);
        EXPECT_EQ(e.port, c.port);
    }
}

TEST(BridgeOptions, RefusalsNameWhatIsWrong) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--listen", "tcp:0"}, "'--camera' is required"},
        {{"--camera", "sim"}, "'--listen' is required"},
        {{"--camera", "COM3", "--listen", "tcp:0"}, "a serial device is not taken yet"},
        {{"--camera", "tcp:host", "--listen", "tcp:0"}, "with a port"},
        {{"--camera", "tcp:host:0", "--listen", "tcp:0"}, "not a port"},
        {{"--camera", "sim", "--listen", "tcp:"}, "with a port"},
        {{"--camera", "sim", "--listen", "udp:0@0"}, "1 to 7"},
        {{"--camera", "sim", "--listen", "udp:0@x"}, "1 to 7"},
        {{"--camera", "sim", "--listen", "udp:0@2"}, "camera 2 is not in the chain of 1"},
        {{"--camera", "udp:10.0.0.1", "--cameras", "3", "--listen", "udp:0"}, "needs '--camera sim'"},
        {{"--camera", "sim", "--camera", "sim", "--listen", "udp:0"}, "given twice"},
        {{"--camera", "sim", "--listen", "udp:0", "--max-controllers", "0"}, "expected 1 to 256"},
        {{"--camera", "tcp:10.0.0.1:5678", "--camera-from", "127.0.0.2", "--listen", "udp:0"}, "needs a UDP camera"},
        {{"--camera", "udp:10.0.0.1", "--camera-from", "127.0.0.2:x", "--listen", "udp:0"}, "--camera-from"},
        {{"--camera", "sim", "--listen", "udp:0", "--record"}, "--record"},
        {{"--camera", "sim", "--listen", "udp:0", "--record="}, "--record"},
    };
    for (const auto &[args, want] : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(parseOptions(args, o, error)) << want;
        EXPECT_NE(error.find(want), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions({"--camera", "sim", "--cameras", "3", "--listen", "udp:0@3", "--listen", "tcp:0"}, o,
                             error))
        << error;
    EXPECT_EQ(o.cameras, 3);
    EXPECT_EQ(o.listens.size(), 2u);
    EXPECT_TRUE(o.reconnect);
    EXPECT_EQ(o.record, "") << "no record unless asked";
    Options r;
    ASSERT_TRUE(parseOptions({"--camera", "sim", "--listen", "udp:0", "--rec", "run.jsonl"}, r, error)) << error;
    EXPECT_EQ(r.record, "run.jsonl");

    // The address a UDP camera's messages come from: port 52381 unless given.
    for (const auto &[text, host, port] : {std::tuple<std::string, std::string, std::uint16_t>{"127.0.0.2", "127.0.0.2", 52381},
                                           {"[::1]:40000", "::1", 40000}}) {
        Options f;
        ASSERT_TRUE(parseOptions({"--camera", "udp-bare:127.0.0.1", "--camera-from", text, "--listen", "udp:0",
                                  "--no-reconnect"},
                                 f, error))
            << error;
        EXPECT_EQ(f.cameraFrom, host);
        EXPECT_EQ(f.cameraFromPort, port);
        EXPECT_FALSE(f.reconnect);
    }
}

} // namespace
