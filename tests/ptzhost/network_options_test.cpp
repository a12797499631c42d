// What --port, --local-port and --probe accept, and the probe's reading of
// a line: against the simulated camera, a chain that takes no broadcasts,
// and a line where nobody answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "camsim/chain.h"
#include "cli/options.h"
#include "cli/probe.h"
#include "link/open_link.h"
#include "link/simulated_link.h"
#include "report/probe_report.h"

namespace {

// Checks the port options and the probe without a real port. SpecCase rows go through
// parsePortSpec and whole argument lists through parseOptions, where a refusal leaves its reason
// in the error string. The probe tests hand ptzhost::probe a Link: the simulated camera, a
// ChainLink that filters what reaches a camsim chain, or StopOnFirstSend, which never answers. The
// probe sends and receives through that link and fills a ProbeResult, which is checked by field or
// as printed. The last test shares the stopAsked flag with its link.
struct SpecCase {
    const char *text;
    bool ok;
    ptzhost::PortKind kind;
    const char *host;
    std::uint16_t port;
};

class PortSpecs : public testing::TestWithParam<SpecCase> {};

TEST_P(PortSpecs, AreReadOrRefused) {
    const SpecCase &c = GetParam();
    ptzhost::PortSpec spec;
    std::string error;
    ASSERT_EQ(ptzhost::parsePortSpec(c.text, spec, error), c.ok) << c.text << ": " << error;
    // A refusal has to quote the text it refuses. The row's kind, host and port are not compared
    // then, so they may be fillers.
    if (!c.ok) {
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(spec.kind, c.kind);
    if (c.kind == ptzhost::PortKind::serial) {
        EXPECT_EQ(spec.device, c.text);
    } else {
        EXPECT_EQ(spec.host, c.host);
        EXPECT_EQ(spec.port, c.port);
    }
}

using ptzhost::PortKind;
// A udp text without a port gets 52381, while tcp without one is refused. Ports run from 1 to
// 65535: 0 and 65536 are refused, and so is 52x, where a letter follows the digits.
INSTANTIATE_TEST_SUITE_P(
    Table, PortSpecs,
    testing::Values(SpecCase{"/dev/ttyUSB0", true, PortKind::serial, "", 0},
                    SpecCase{"COM5:", true, PortKind::serial, "", 0},
                    SpecCase{"tcp:127.0.0.1:5678", true, PortKind::tcp, "127.0.0.1", 5678},
                    SpecCase{"tcp:camera.local:23", true, PortKind::tcp, "camera.local", 23},
                    SpecCase{"udp:192.168.0.90", true, PortKind::udp, "192.168.0.90", 52381},
                    SpecCase{"udp:127.0.0.1:1259", true, PortKind::udp, "127.0.0.1", 1259},
                    SpecCase{"tcp:127.0.0.1", false, PortKind::tcp, "", 0},
                    SpecCase{"tcp::5678", false, PortKind::tcp, "", 0},
                    SpecCase{"udp:127.0.0.1:0", false, PortKind::udp, "", 0},
                    SpecCase{"udp:127.0.0.1:65536", false, PortKind::udp, "", 0},
                    SpecCase{"udp:127.0.0.1:52x", false, PortKind::udp, "", 0}));

TEST(NetworkOptions, TakeTheLocalPortWithUdpOnly) {
    ptzhost::Options o;
    std::string error;
    ASSERT_TRUE(ptzhost::parseOptions({"--port", "udp:127.0.0.1", "--local-port", "0", "s.ptz"}, o, error))
        << error;
    EXPECT_EQ(o.localPort, 0);
    // The first list spells out its type because the loop's element type is deduced from it; the
    // bare braces after it are converted to that type. 65536 and -1 lie just outside what a port
    // can hold.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--local-port", "5", "s.ptz"},
          {"--port", "tcp:127.0.0.1:9", "--local-port", "5", "s.ptz"},
          {"--port", "udp:127.0.0.1", "--local-port", "65536", "s.ptz"},
          {"--port", "udp:127.0.0.1", "--local-port", "-1", "s.ptz"},
          {"--port", "tcp:nowhere", "s.ptz"}}) {
        ptzhost::Options bad;
        EXPECT_FALSE(ptzhost::parseOptions(args, bad, error)) << args[0] << " " << args[1];
    }
}

TEST(NetworkOptions, ProbeStandsAlone) {
    ptzhost::Options o;
    std::string error;
    EXPECT_TRUE(ptzhost::parseOptions({"--probe", "--json", "--port", "udp:127.0.0.1"}, o, error)) << error;
    EXPECT_TRUE(o.probe);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--probe", "s.ptz"},
                                                 {"--probe", "--interactive"},
                                                 {"--probe", "--list"}}) {
        ptzhost::Options bad;
        EXPECT_FALSE(ptzhost::parseOptions(args, bad, error)) << args[1];
        EXPECT_NE(error.find("--probe"), std::string::npos) << error;
    }
}

// The simulated link takes this function as its clock; a steady clock does not step back when the
// system time is set.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(Probe, FindsTheSimulatedCamera) {
    ptzhost::SimulatedLink link(steadyMs, false);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 200, result, error)) << error;
    EXPECT_TRUE(result.interfaceCleared);
    EXPECT_EQ(result.nextAddress, 2);
    ASSERT_EQ(result.answered(), 1u);
    EXPECT_EQ(ptzhost::probeText("simulated", result),
              "probe on simulated: interface clear answered, address set answered: 1 camera\n"
              "address vendor model ROM  pan      tilt    zoom focus mode\n"
              "1       4B58   0780  0110 0.00     0.00    0000 auto");
}

// A camsim chain behind a link that drops the broadcasts, as some network
// cameras do, or drops everything.
class ChainLink final : public ptzhost::Link {
public:
    ChainLink(std::uint8_t cameras, bool broadcasts, bool anything)
        : chain_({cameras, 0, camsim::Fault::none, 1}), broadcasts_(broadcasts), anything_(anything) {}
    std::string name() const override { return "chain"; }
    // A dropped message still counts as sent, so the probe meets silence and not a failed link.
    // With anything_ false nothing gets through, whatever broadcasts_ says. m[0] may be read, so a
    // message must not be empty.
    bool send(std::span<const std::uint8_t> m, std::string &) override {
        if (anything_ && (broadcasts_ || m[0] != visca::broadcastHeader)) {
            chain_.receive(0, m);
        }
        return true;
    }
    // Appends the replies due at time 0 and returns without using the timeout. True with nothing
    // appended means that no answer came, not an error.
    bool receive(std::int64_t, std::vector<std::uint8_t> &received, std::string &) override {
        while (const auto r = chain_.takeDue(0)) {
            const auto v = r->message.view();
            received.insert(received.end(), v.begin(), v.end());
        }
        return true;
    }
    void close() noexcept override {}

private:
    camsim::Chain chain_;
    bool broadcasts_;
    bool anything_;
};

TEST(Probe, AsksAddressOneWhenNoBroadcastIsAnswered) {
    ChainLink link(3, false, true);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    EXPECT_FALSE(result.interfaceCleared);
    // Three cameras stand on the chain, but with the address set dropped the probe has no count of
    // them, and one camera is reported.
    EXPECT_FALSE(result.nextAddress);
    ASSERT_EQ(result.answered(), 1u);
    EXPECT_EQ(result.cameras[0].address, 1);
    EXPECT_EQ(result.cameras[0].version->model, 0x0780);
}

TEST(Probe, ReportsNoCameraOnASilentLine) {
    ChainLink link(1, true, false);
    ptzhost::ProbeResult result;
    std::string error;
    // Silence is a result, not a failure: probe returns true, and the absent next address is
    // written as null.
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    EXPECT_EQ(result.answered(), 0u);
    EXPECT_EQ(ptzhost::probeJson("chain", result),
              "{\"event\":\"probe\",\"port\":\"chain\",\"interface_clear\":false,\"next_address\":null,"
              "\"count\":0,\"cameras\":[]}");
}

TEST(Probe, ShowsEachCameraOfAChain) {
    ChainLink link(3, true, true);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    ASSERT_EQ(result.answered(), 3u);
    EXPECT_EQ(result.cameras[2].address, 3);
    EXPECT_EQ(result.cameras[2].autoFocus, true);
}

// A silent line on which a stop request comes as the first message leaves.
bool stopAsked = false;
bool stopAskedNow() noexcept {
    return stopAsked;
}

class StopOnFirstSend final : public ptzhost::Link {
public:
    std::string name() const override { return "silent"; }
    bool send(std::span<const std::uint8_t>, std::string &) override {
        ++sent;
        // Set while the first message is being sent, so the stop is already asked when the probe
        // comes to wait for the reply.
        stopAsked = true;
        return true;
    }
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &, std::string &) override {
        // Sleeps out the whole time asked for, so a probe that waited its full timeout in one call
        // would notice the stop too late.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return true;
    }
    void close() noexcept override {}
    int sent = 0;
};

TEST(Probe, AStopRequestEndsItWithoutWaitingOutTheTimeouts) {
    StopOnFirstSend link;
    ptzhost::ProbeResult result;
    std::string error;
    // The flag is global and has to be cleared before the probe starts, or a repeated run would
    // begin with the stop already asked.
    stopAsked = false;
    const auto start = std::chrono::steady_clock::now();
    // The reply timeout is 60 s and the limit below 2 s, so the test passes when the stop cuts the
    // wait short. A stopped probe still returns true, with one message sent and no camera found.
    ASSERT_TRUE(ptzhost::probe(link, 60000, result, error, &stopAskedNow)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(link.sent, 1);
    EXPECT_EQ(result.answered(), 0u);
}

} // namespace
