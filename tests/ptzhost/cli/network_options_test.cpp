// What --port, --local-port and --probe accept (IPv6 addresses in
// brackets), and the probe's reading of a line: against the simulated
// camera, a chain that takes no broadcasts, and a line where nobody
// answers; and the --address it shows for each camera.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camsim/chain.h"
#include "cli/options.h"
#include "session/probe.h"
#include "link/open_link.h"
#include "link/simulated_link.h"
#include "report/probe_report.h"

namespace {

// One row of the table below. For a refused text only text and ok are read; for a serial device
// the host and port are not read either, because the device name is compared with the text itself.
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
    // Fatal on a mismatch, since the fields of spec mean nothing when the outcome is not the
    // expected one.
    ASSERT_EQ(ptzhost::parsePortSpec(c.text, spec, error), c.ok) << c.text << ": " << error;
    if (!c.ok) {
        // A refusal must quote the argument as it was typed, so that the user can see which one
        // was meant.
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(spec.kind, c.kind);
    if (c.kind == ptzhost::PortKind::serial) {
        // The device is the whole text, unchanged: the colon in "COM5:" stays part of the name and
        // is not taken for a separator.
        EXPECT_EQ(spec.device, c.text);
    } else {
        EXPECT_EQ(spec.host, c.host);
        EXPECT_EQ(spec.port, c.port);
    }
}

using ptzhost::PortKind;
INSTANTIATE_TEST_SUITE_P(
    Table, PortSpecs,
    testing::Values(SpecCase{"/dev/ttyUSB0", true, PortKind::serial, "", 0},
                    SpecCase{"COM5:", true, PortKind::serial, "", 0},
                    SpecCase{"tcp:127.0.0.1:5678", true, PortKind::tcp, "127.0.0.1", 5678},
                    SpecCase{"tcp:camera.local:23", true, PortKind::tcp, "camera.local", 23},
                    SpecCase{"udp:192.168.0.90", true, PortKind::udp, "192.168.0.90", 52381},
                    SpecCase{"udp:127.0.0.1:1259", true, PortKind::udp, "127.0.0.1", 1259},
                    SpecCase{"tcp:[::1]:5678", true, PortKind::tcp, "::1", 5678},
                    SpecCase{"udp:[::1]", true, PortKind::udp, "::1", 52381},
                    SpecCase{"udp:[::1]:52381", true, PortKind::udp, "::1", 52381},
                    SpecCase{"udp:[fe80::1%eth0]:1", true, PortKind::udp, "fe80::1%eth0", 1},
                    SpecCase{"udp:camera.local", true, PortKind::udp, "camera.local", 52381},
                    SpecCase{"tcp:::1:5678", false, PortKind::tcp, "", 0},
                    SpecCase{"udp:::1", false, PortKind::udp, "", 0},
                    SpecCase{"tcp:[::1]", false, PortKind::tcp, "", 0},
                    SpecCase{"tcp:[::1:5678", false, PortKind::tcp, "", 0},
                    SpecCase{"udp:[10.0.0.1]", false, PortKind::udp, "", 0},
                    SpecCase{"udp:10.0.0.300", false, PortKind::udp, "", 0},
                    SpecCase{"udp:[::1]:0", false, PortKind::udp, "", 0},
                    SpecCase{"tcp:127.0.0.1", false, PortKind::tcp, "", 0},
                    SpecCase{"tcp::5678", false, PortKind::tcp, "", 0},
                    SpecCase{"udp:127.0.0.1:0", false, PortKind::udp, "", 0},
                    SpecCase{"udp:127.0.0.1:65536", false, PortKind::udp, "", 0},
                    SpecCase{"udp:127.0.0.1:52x", false, PortKind::udp, "", 0}));

// A camera's port is 1 to 65535 over TCP and UDP alike, said one way.
TEST(NetworkOptions, APortOutOfRangeIsRefusedOneWayOverTcpAndUdp) {
    // The text to refuse, and the end of the message that must follow the common beginning.
    struct Bad {
        const char *text;
        const char *why;
    };
    // 65536 is the first value that no longer fits in 16 bits and would wrap to 0 if it were cut
    // down. The last two rows differ in the colon: "tcp:camera:" has an empty port, which is
    // quoted as '', while "tcp:camera" has none and is told the expected form.
    for (const Bad &bad : {Bad{"udp:127.0.0.1:0", "'0' is not a port (1 to 65535)"},
                           Bad{"tcp:127.0.0.1:0", "'0' is not a port (1 to 65535)"},
                           Bad{"tcp:127.0.0.1:99999", "'99999' is not a port (1 to 65535)"},
                           Bad{"udp:[::1]:65536", "'65536' is not a port (1 to 65535)"},
                           Bad{"tcp:camera:", "'' is not a port (1 to 65535)"},
                           Bad{"tcp:camera", "expected tcp:HOST:PORT with a port from 1 to 65535"}}) {
        ptzhost::PortSpec spec;
        std::string error;
        EXPECT_FALSE(ptzhost::parsePortSpec(bad.text, spec, error)) << bad.text;
        // Compares the whole message, so the wording is fixed for both protocols and a change to
        // it has to be made here too.
        EXPECT_EQ(error, std::string("invalid argument '") + bad.text + "' for '--port': " + bad.why);
    }
}

TEST(NetworkOptions, TakeTheLocalPortWithUdpOnly) {
    ptzhost::Options o;
    std::string error;
    ASSERT_TRUE(ptzhost::parseOptions({"--port", "udp:127.0.0.1", "--local-port", "0", "s.ptz"}, o, error))
        << error;
    // Port 0 is refused for a camera but accepted as the local one, where binding to 0
    // conventionally lets the system choose a free port.
    EXPECT_EQ(o.localPort, 0);
    // In turn: no network port at all, TCP instead of UDP, one above the range, one below it, and
    // a bad --port, which must fail through the full option parser too. Only the first list spells
    // out its type; the loop takes its element type from that one and the others convert to it.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--local-port", "5", "s.ptz"},
          {"--port", "tcp:127.0.0.1:9", "--local-port", "5", "s.ptz"},
          {"--port", "udp:127.0.0.1", "--local-port", "65536", "s.ptz"},
          {"--port", "udp:127.0.0.1", "--local-port", "-1", "s.ptz"},
          {"--port", "tcp:nowhere", "s.ptz"}}) {
        // A fresh object for each case, so that a value left by an earlier one cannot decide the
        // result.
        ptzhost::Options bad;
        EXPECT_FALSE(ptzhost::parseOptions(args, bad, error)) << args[0] << " " << args[1];
    }
}

// A probe takes the place of a run: it needs no script, and a script, --interactive or --list
// beside it is refused. --json and --port still go with it.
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
        // The message has to name --probe, so that the user learns which option rules out the
        // other.
        EXPECT_NE(error.find("--probe"), std::string::npos) << error;
    }
}

// Milliseconds from the steady clock, which never runs backwards when the system time is changed.
// Only differences between two values mean anything.
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the probe against the built-in simulated camera and fixes the complete text report, column
// widths included.
TEST(Probe, FindsTheSimulatedCamera) {
    ptzhost::SimulatedLink link(steadyMs, false);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 200, result, error)) << error;
    EXPECT_TRUE(result.interfaceCleared);
    // The address set message hands out addresses along the line and comes back with the next free
    // one, so 2 means that one camera took address 1.
    EXPECT_EQ(result.nextAddress, 2);
    ASSERT_EQ(result.answered(), 1u);
    // Address 0 given by the user reaches VISCA address 1, hence the star on that row and the line
    // under the table.
    EXPECT_EQ(ptzhost::probeText("simulated", result, ptzhost::AddressInUse{0, true}),
              "probe on simulated: interface clear answered, address set answered: 1 camera\n"
              "  VISCA --address vendor model ROM  pan      tilt    zoom focus mode\n"
              "* 1     0         4B58   0780  0110 0.00     0.00    0000 auto\n"
              "* marks the camera that --address 0 reaches");
}

// A camsim chain behind a link that drops the broadcasts, as some network
// cameras do, or drops everything.
class ChainLink final : public ptzhost::Link {
public:
    // broadcasts set to false drops only the messages with the broadcast header, while anything
    // set to false drops them all, whatever broadcasts says.
    ChainLink(std::uint8_t cameras, bool broadcasts, bool anything)
        : chain_({cameras, 0, camsim::Fault::none, 1}), broadcasts_(broadcasts), anything_(anything) {}
    std::string name() const override { return "chain"; }
    // A dropped message still counts as sent, as on a real line where the sender cannot notice the
    // loss; the probe has to conclude it from the missing reply. Reading m[0] presumes a message
    // of at least one byte.
    bool send(std::span<const std::uint8_t> m, std::string &) override {
        if (anything_ && (broadcasts_ || m[0] != visca::broadcastHeader)) {
            chain_.receive(0, m);
        }
        return true;
    }
    // Ignores the timeout and returns at once, with nothing added when no reply is due. Sending
    // and receiving both pass time 0 to the chain, so no clock is involved. Several replies are
    // appended one after the other without a gap, and the caller has to split them.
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

// Three cameras are connected, but without an answer to the address set message the probe cannot
// know how many there are. It then asks address 1 alone, so exactly one camera is found.
TEST(Probe, AsksAddressOneWhenNoBroadcastIsAnswered) {
    ChainLink link(3, false, true);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    EXPECT_FALSE(result.interfaceCleared);
    EXPECT_FALSE(result.nextAddress);
    // Fatal, because the next lines index the first camera.
    ASSERT_EQ(result.answered(), 1u);
    EXPECT_EQ(result.cameras[0].address, 1);
    EXPECT_EQ(result.cameras[0].version->model, 0x0780);
}

// A silent line is a finding and not a failure: the probe returns true with no cameras, and the
// report advises the user.
TEST(Probe, ReportsNoCameraOnASilentLine) {
    ChainLink link(1, true, false);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    EXPECT_EQ(result.answered(), 0u);
    // No address is passed to the report, so address_option is null and counts as not given.
    EXPECT_EQ(ptzhost::probeJson("chain", result),
              "{\"event\":\"probe\",\"port\":\"chain\",\"interface_clear\":false,\"next_address\":null,"
              "\"address_option\":null,\"address_option_given\":false,\"count\":0,\"cameras\":[],"
              "\"interrupted\":false}");
    EXPECT_NE(ptzhost::probeText("chain", result).find("\nno camera answered: check the cable"), std::string::npos);
}

// A stop request is told from a silent line, with no camera found and with
// some.
bool stopAtOnce() noexcept { return true; }
// How many times the stop function may still answer no. A test sets it before each probe, since
// the count is used up as it goes.
int asksBeforeStop = 0;
// With 9 the first nine calls count down from 8 to 0 and return false; the tenth reaches -1 and
// returns true, as does every call after it.
bool stopLater() noexcept { return --asksBeforeStop < 0; }

// Probes the same working chain three times: stopped at once, stopped part of the way, and left to
// finish. The cameras could all answer, so a report of none would mislead the user about the
// cable.
TEST(Probe, SaysItWasInterruptedRatherThanThatNoCameraAnswered) {
    ChainLink link(3, true, true);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error, &stopAtOnce)) << error;
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.answered(), 0u);
    const std::string text = ptzhost::probeText("chain", result);
    EXPECT_NE(text.find("\ninterrupted by a signal before any camera answered"), std::string::npos) << text;
    EXPECT_EQ(text.find("no camera answered"), std::string::npos) << text;
    EXPECT_NE(ptzhost::probeJson("chain", result).find("\"interrupted\":true"), std::string::npos);

    asksBeforeStop = 9; // past the broadcasts, into camera 1
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error, &stopLater)) << error;
    EXPECT_TRUE(result.interrupted);
    // Only a lower bound, as the exact number depends on how often the probe asks about the stop.
    EXPECT_GE(result.answered(), 1u);
    const std::string some = ptzhost::probeText("chain", result);
    EXPECT_NE(some.find("\ninterrupted by a signal: the probe did not ask every camera"), std::string::npos) << some;

    // The result still holds the interrupted probe, so this also checks that a new probe clears
    // the mark.
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    EXPECT_FALSE(result.interrupted);
    EXPECT_EQ(ptzhost::probeText("chain", result).find("interrupted"), std::string::npos);
}

// Fills in the result by hand, with no link at all, so only the two reports are under test. Both
// must write 0x0400 as four hexadecimal digits with the leading zero, not as 400 or as decimal
// 1024.
TEST(Probe, TableAndJsonShowTheZoomPositionAlike) {
    ptzhost::ProbeResult result;
    result.nextAddress = 2;
    ptzhost::ProbedCamera camera;
    camera.address = 1;
    camera.zoom = 0x0400;
    result.cameras.push_back(camera);
    EXPECT_NE(ptzhost::probeText("chain", result).find(" 0400 "), std::string::npos);
    EXPECT_NE(ptzhost::probeJson("chain", result).find("\"zoom_position\":\"0400\""), std::string::npos);
}

TEST(Probe, ShowsEachCameraOfAChain) {
    ChainLink link(3, true, true);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    // Fatal, because the third camera is indexed below.
    ASSERT_EQ(result.answered(), 3u);
    EXPECT_EQ(result.cameras[2].address, 3);
    EXPECT_EQ(result.cameras[2].autoFocus, true);
}

// The --address column and the mark: the camera that the run's address
// reaches (the driver sends --address N with the header 8(N+1)).
struct Mark {
    // Empty when the address is not known to the report, which is different from address 0.
    std::optional<ptzhost::AddressInUse> address;
    const char *marked;   // the rows' first two columns, * on the one reached
    const char *footer;   // the line under the table, "" for none
    const char *json;     // the probe event's address fields
};

class ProbeMarks : public testing::TestWithParam<Mark> {};

// Takes the text report apart line by line, then looks for the same facts in the JSON. The link
// and the chain are the same for each row of the table; only the address in use changes.
TEST_P(ProbeMarks, TheCameraTheAddressReaches) {
    ChainLink link(3, true, true);
    ptzhost::ProbeResult result;
    std::string error;
    ASSERT_TRUE(ptzhost::probe(link, 20, result, error)) << error;
    const std::string text = ptzhost::probeText("chain", result, GetParam().address);
    std::string rows;
    std::istringstream in(text);
    std::string line;
    // This line and the next skip the summary and the column titles.
    std::getline(in, line);
    std::getline(in, line);
    // The count is tested before getline on purpose: after three rows the loop ends without
    // reading a fourth line, which is the footer and is read below.
    for (int i = 0; i < 3 && std::getline(in, line); ++i) {
        // The first 18 characters hold the mark, the VISCA address and the --address value; the
        // bar shows where one row ends in the joined text.
        rows += line.substr(0, 18) + "|";
    }
    EXPECT_EQ(rows, GetParam().marked) << text;
    std::string footer;
    // If the table has no line under it, getline reads nothing and footer stays empty, which is
    // what the row without an address expects.
    std::getline(in, footer);
    EXPECT_EQ(footer, GetParam().footer) << text;

    const std::string json = ptzhost::probeJson("chain", result, GetParam().address);
    EXPECT_NE(json.find(GetParam().json), std::string::npos) << json;
    for (const ptzhost::ProbedCamera &c : result.cameras) {
        // The option counts from 0 and the camera from 1: option 1 reaches camera 2, and option 5
        // would need camera 6, which a chain of three does not have. Without an address no camera
        // is marked as reached.
        const bool reached = GetParam().address && GetParam().address->value + 1 == c.address;
        const std::string object = "{\"address\":" + std::to_string(c.address) +
                                   ",\"address_option\":" + std::to_string(c.address - 1) +
                                   ",\"reached\":" + (reached ? "true" : "false") + ",";
        EXPECT_NE(json.find(object), std::string::npos) << object << "\n" << json;
    }
}

// The rows cover an address the user gave, the default, one beyond the chain and an unknown one.
// Given and default differ in the footer's wording and in address_option_given, not in how the
// star is placed.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeMarks,
    testing::Values(Mark{ptzhost::AddressInUse{1, true},
                         "  1     0         |* 2     1         |  3     2         |",
                         "* marks the camera that --address 1 reaches",
                         "\"address_option\":1,\"address_option_given\":true,"},
                    Mark{ptzhost::AddressInUse{0, false},
                         "* 1     0         |  2     1         |  3     2         |",
                         "* marks the camera that --address 0, the driver's default, reaches",
                         "\"address_option\":0,\"address_option_given\":false,"},
                    Mark{ptzhost::AddressInUse{5, true},
                         "  1     0         |  2     1         |  3     2         |",
                         "--address 5 reaches none of these cameras",
                         "\"address_option\":5,\"address_option_given\":true,"},
                    // A --params text: the driver reads the address from it itself.
                    Mark{std::nullopt,
                         "  1     0         |  2     1         |  3     2         |",
                         "",
                         "\"address_option\":null,\"address_option_given\":false,"}));

// A silent line on which a stop request comes as the first message leaves.
bool stopAsked = false;
// Reads a plain global, since the probe takes a function without arguments that could carry the
// state.
bool stopAskedNow() noexcept {
    return stopAsked;
}

// Nothing ever answers on this link. It counts the messages and raises the stop request on the
// first, so the request comes while the probe is waiting for a reply.
class StopOnFirstSend final : public ptzhost::Link {
public:
    std::string name() const override { return "silent"; }
    bool send(std::span<const std::uint8_t>, std::string &) override {
        ++sent;
        stopAsked = true;
        return true;
    }
    // Sleeps for the whole timeout it is handed. A probe that passed its 60 s on in one piece
    // would therefore hang here for a minute, so it has to wait in short pieces and ask about the
    // stop in between.
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &, std::string &) override {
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
    // The flag outlives a test, so it is lowered here in case the test is repeated in the same
    // process.
    stopAsked = false;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ptzhost::probe(link, 60000, result, error, &stopAskedNow)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The first message is also the last: once the stop is asked for, the probe must not go on to
    // the next step or camera.
    EXPECT_EQ(link.sent, 1);
    EXPECT_EQ(result.answered(), 0u);
}

} // namespace
