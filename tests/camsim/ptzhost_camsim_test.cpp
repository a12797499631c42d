// ptzhost against the camsim executable, both started and stopped by the
// test: over camsim's pseudo-terminal, over TCP, and over UDP through a
// relay of the test's own that checks the VISCA-over-IP header, the
// sequence reset and the numbering on the wire; over TCP and UDP on the
// IPv6 loopback and by host name; --probe on a chain, and a script of raw
// frames and inquiries to the cameras of a chain, from one driver instance
// and from one instance per camera (--cameras); frames cancelled by a
// cancel and by IF_Clear; the tick's grid under a flooding camsim.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "camsim_process.h"
#include "support/json_lines.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Fd;
using camsimtest::hex;

using camsimtest::waitMs;

using camsimtest::Camsim;
using testsupport::findEvent;
using testsupport::Json;
using testsupport::lastEvent;

// What a listening line in camsim's --json output names: the pty's path or
// the socket's address.
std::string listeningAddress(const Camsim &camsim) {
    const Json line = Json::parse(camsim.line, nullptr, false);
    return line.is_object() ? line.value("address", "") : std::string();
}

std::string script() {
    return testsupport::writeTempFile(
        "ptzhost-camsim.ptz", "move 3000 0 0\nwait 1s\nstop\npreset recall 1\nwait 2t\nfocus manual\nwait 1t\n");
}

int runPtzhost(std::vector<std::string> args, std::string &out) {
    args.insert(args.begin(), PTZHOST_PATH);
    testsupport::ChildProcess ptzhost;
    if (!ptzhost.start(args)) {
        return -1;
    }
    const int status = ptzhost.wait(20000);
    out = ptzhost.output() + ptzhost.errors();
    return status;
}

// What the camsim run and the ptzhost run must both show, whatever the link;
// both print --json lines.
void expectTheExchange(const std::string &ptzhost, Camsim &camsim) {
    const std::string pan = "pan/tilt drive: pan right speed A6, tilt stop speed 28";
    EXPECT_FALSE(findEvent(ptzhost, "frame",
                           {{"bytes", "81 01 06 01 A6 28 02 03 FF"}, {"meaning", pan},
                            {"replies", Json::parse(R"([{"bytes":"90 41 FF","meaning":"ACK, socket 1"},
                                {"bytes":"90 51 FF","meaning":"completion, socket 1"}])")}})
                     .is_null())
        << ptzhost;
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &out = camsim.process.output();
    EXPECT_FALSE(findEvent(out, "message", {{"bytes", "81 01 06 01 A6 28 02 03 FF"}, {"meaning", pan}}).is_null())
        << out;
    const Json state = lastEvent(out, "camera_state");
    EXPECT_EQ(state.value("focus_mode", ""), "manual") << out;
    EXPECT_EQ(state.value("last_recalled", Json()), 1) << out;
    // Home again after the recall of a preset never stored.
    EXPECT_EQ(state.value("pan_degrees", -1.0), 0.0) << out;
}

TEST(PtzhostWithCamsim, OverThePseudoTerminal) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "pty"});
    const std::string path = listeningAddress(camsim);
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << camsim.line;
    std::string out;
    EXPECT_EQ(runPtzhost({"--fast", "--json", "--port", path, script()}, out), 0) << out;
    expectTheExchange(out, camsim);
}

TEST(PtzhostWithCamsim, OverTcp) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    std::string out;
    EXPECT_EQ(runPtzhost({"--fast", "--json", "--port", "tcp:127.0.0.1:" + camsim.port(), script()}, out), 0) << out;
    expectTheExchange(out, camsim);
}

// Passes datagrams between ptzhost and camsim and keeps those ptzhost sent.
class Relay {
public:
    Relay() : front_(camsimtest::udpSocket()), back_(camsimtest::udpSocket()) {}
    unsigned port() const { return camsimtest::localPort(front_.get()); }

    // Runs until the child has exited.
    void run(testsupport::ChildProcess &child, unsigned camsimPort) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!child.exited() && camsimtest::msLeft(until) > 0) {
            pollfd p[2] = {{front_.get(), POLLIN, 0}, {back_.get(), POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) {
                continue;
            }
            if ((p[0].revents & POLLIN) != 0) {
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                std::uint8_t buffer[2048];
                const ssize_t n = ::recvfrom(front_.get(), buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr *>(&from), &length);
                if (n > 0) {
                    sent.emplace_back(buffer, buffer + n);
                    host_ = from;
                    hostLength_ = length;
                    camsimtest::sendDatagram(back_.get(), camsimPort, sent.back());
                }
            }
            if ((p[1].revents & POLLIN) != 0) {
                const auto d = camsimtest::receiveDatagram(back_.get(), 0);
                if (d && hostLength_ > 0) {
                    ::sendto(front_.get(), d->data(), d->size(), 0, reinterpret_cast<sockaddr *>(&host_),
                             hostLength_);
                }
            }
        }
    }

    std::vector<Bytes> sent;

private:
    Fd front_;
    Fd back_;
    sockaddr_storage host_{};
    socklen_t hostLength_ = 0;
};

std::uint32_t sequenceOf(const Bytes &d) {
    return (std::uint32_t{d[4]} << 24) | (std::uint32_t{d[5]} << 16) | (std::uint32_t{d[6]} << 8) | d[7];
}

TEST(PtzhostWithCamsim, OverUdpWithTheHeaderOnTheWire) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "udp:0"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    Relay relay;
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start({PTZHOST_PATH, "--fast", "--json", "--port", "udp:127.0.0.1:" + std::to_string(relay.port()),
                               "--local-port", "0", script()}));
    relay.run(ptzhost, static_cast<unsigned>(std::stoul(camsim.port())));
    EXPECT_EQ(ptzhost.wait(waitMs), 0) << ptzhost.output() << ptzhost.errors();

    ASSERT_GE(relay.sent.size(), 5u);
    EXPECT_EQ(hex(relay.sent[0]), "02 00 00 01 00 00 00 00 01") << "the reset, with sequence 0";
    EXPECT_EQ(hex(relay.sent[1]), "01 00 00 06 00 00 00 01 81 01 04 38 02 FF");
    EXPECT_EQ(hex(relay.sent[2]), "01 00 00 09 00 00 00 02 81 01 06 01 A6 28 02 03 FF");
    for (std::size_t i = 1; i < relay.sent.size(); ++i) {
        const Bytes &d = relay.sent[i];
        ASSERT_GE(d.size(), 9u);
        EXPECT_EQ(hex({d[0], d[1]}), "01 00") << "every driver frame is a command";
        EXPECT_EQ(d[3], d.size() - 8) << hex(d);
        EXPECT_EQ(sequenceOf(d), i) << hex(d);
    }
    expectTheExchange(ptzhost.output(), camsim);
}

TEST(PtzhostWithCamsim, ProbeFindsAChainOfThree) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "pty", "--cameras", "3"});
    const std::string path = listeningAddress(camsim);
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << camsim.line;
    // Each camera as a fresh one answers, with the --address that reaches
    // it and whether the run's address reaches it.
    const auto camera = [](int address, bool reached) {
        return Json{{"address", address}, {"address_option", address - 1}, {"reached", reached},
                    {"vendor", "4B58"}, {"model", "0780"}, {"rom", "0110"}, {"pan_degrees", 0.0},
                    {"tilt_degrees", 0.0}, {"zoom_position", "0000"}, {"focus_mode", "auto"}};
    };
    // The one --address 1 reaches (VISCA address 2) marked.
    std::string out;
    EXPECT_EQ(runPtzhost({"--probe", "--json", "--address", "1", "--port", path}, out), 0) << out;
    EXPECT_FALSE(findEvent(out, "probe",
                           {{"port", path}, {"interface_clear", true}, {"next_address", 4}, {"address_option", 1},
                            {"address_option_given", true}, {"count", 3},
                            {"cameras", {camera(1, false), camera(2, true), camera(3, false)}}})
                     .is_null())
        << out;

    // Without --address, the driver's default (0) reaches the first.
    EXPECT_EQ(runPtzhost({"--probe", "--json", "--port", path}, out), 0) << out;
    EXPECT_FALSE(findEvent(out, "probe",
                           {{"address_option", 0}, {"address_option_given", false}, {"count", 3},
                            {"cameras", {camera(1, true), camera(2, false), camera(3, false)}}})
                     .is_null())
        << out;
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_FALSE(findEvent(camsim.process.output(), "reply", {{"bytes", "88 30 04 FF"}}).is_null())
        << camsim.process.output();
}

// True when object holds every member of want with the same value.
bool holds(const Json &object, const Json &want) {
    for (const auto &[key, value] : want.items()) {
        if (!object.is_object() || !object.contains(key) || object.at(key) != value) {
            return false;
        }
    }
    return true;
}

// Every reply in ptzhost's --json lines that answers a frame of these
// bytes: in the frame event's replies when it came before anything else was
// reported, else as a reply event naming the frame. Which one depends on how
// fast the camera is. camera: with several, the camera both name (0: none).
std::vector<Json> answersTo(const std::vector<Json> &lines, const std::string &frame, int camera = 0) {
    std::vector<Json> found;
    for (const Json &line : lines) {
        const std::string event = line.is_object() ? line.value("event", "") : "";
        if ((event != "frame" && event != "reply") || line.value("camera", 0) != camera) {
            continue;
        }
        if (event == "frame" && line.value("bytes", "") == frame) {
            found.insert(found.end(), line.at("replies").begin(), line.at("replies").end());
        } else if (event == "reply" && line.value("frame", Json()) == frame) {
            found.push_back(line);
        }
    }
    return found;
}

// True when a reply that holds every member of reply answers the frame.
bool answers(const std::vector<Json> &lines, const std::string &frame, const Json &reply, int camera = 0) {
    const std::vector<Json> found = answersTo(lines, frame, camera);
    return std::any_of(found.begin(), found.end(), [&](const Json &r) { return holds(r, reply); });
}

// The same in the text output: on the frame's own line, or on a reply line
// naming the frame.
bool answersInText(const std::string &out, const std::string &frame, const std::string &reply) {
    const std::string who = "] ";
    std::size_t from = 0;
    while (from < out.size()) {
        const std::size_t end = std::min(out.find('\n', from), out.size());
        const std::string line = out.substr(from, end - from);
        from = end + 1;
        if (line.find(reply) == std::string::npos) {
            continue;
        }
        const bool onFrame = line.find(who + "tick ") != std::string::npos && line.find(frame + "  ") != std::string::npos;
        const bool asReply = line.find(who + "reply ") != std::string::npos && line.find("(" + frame + ")") != std::string::npos;
        if (onFrame || asReply) {
            return true;
        }
    }
    return false;
}

// The one answer to a zoom position inquiry of a camera that zoomed, from
// the camera of that header: the four position nibbles, not all 0, named
// and read into the field.
void expectAZoomedAnswer(const std::vector<Json> &lines, const std::string &frame, const std::string &header,
                         int camera = 0) {
    const std::vector<Json> found = answersTo(lines, frame, camera);
    ASSERT_EQ(found.size(), 1u) << frame;
    const std::string bytes = found[0].value("bytes", "");
    ASSERT_EQ(bytes.size(), 20u) << bytes;
    EXPECT_EQ(bytes.rfind(header + " 50 0", 0), 0u) << bytes;
    EXPECT_NE(bytes, header + " 50 00 00 00 00 FF") << "the camera zoomed";
    const std::string position = {bytes[7], bytes[10], bytes[13], bytes[16]};
    EXPECT_EQ(found[0].value("meaning", ""), "completion with 4 data bytes: zoom position " + position) << bytes;
    EXPECT_EQ(found[0].value("fields", Json()), Json({{"zoom_position", std::stoi(position, nullptr, 16)}})) << bytes;
}

// camsim, stopped, heard camera 2 told to zoom tele and an inquiry of the
// zoom position with these bytes.
void expectCamsimHeard(Camsim &camsim, const std::string &inquiry) {
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &log = camsim.process.output();
    EXPECT_FALSE(
        findEvent(log, "message", {{"bytes", "82 01 04 07 02 FF"}, {"meaning", "zoom drive: tele at standard speed"}})
            .is_null())
        << log;
    EXPECT_FALSE(findEvent(log, "message", {{"bytes", inquiry}, {"meaning", "zoom position inquiry"}}).is_null()) << log;
}

// send and inquire lines on a chain of two over TCP, on the real clock:
// each frame goes to the camera its header names, the replies are matched
// to their frames, and each answer is read into its fields.
TEST(PtzhostWithCamsim, RawFramesAndInquiriesReachTheCamerasOfAChain) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0", "--cameras", "2"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const char *text = "send 88 30 01 FF         # number the chain\n"
                       "send 82 01 04 07 02 FF   # camera 2: zoom tele\n"
                       "wait 1s\n"
                       "send 82 01 04 07 00 FF\n"
                       "inquire zoom-position    # asks camera 2, which --address 1 reaches\n"
                       "send 81 09 04 47 FF      # camera 1 did not move\n";
    const std::string path = testsupport::writeTempFile("ptzhost-raw.ptz", text);
    std::string out;
    EXPECT_EQ(runPtzhost({"--json", "--address", "1", "--port", "tcp:127.0.0.1:" + camsim.port(), path}, out), 0)
        << out;
    const std::vector<Json> lines = testsupport::jsonLines(out);
    // The chain passes the broadcast back: that answers it.
    EXPECT_TRUE(answers(lines, "88 30 01 FF",
                        {{"bytes", "88 30 03 FF"}, {"meaning", "address set answer: next free address 3"}}))
        << out;
    EXPECT_TRUE(answers(lines, "82 01 04 07 02 FF", {{"bytes", "A0 51 FF"}, {"meaning", "completion, socket 1"}}))
        << out;
    expectAZoomedAnswer(lines, "82 09 04 47 FF", "A0"); // camera 2 zoomed
    EXPECT_TRUE(answers(lines, "81 09 04 47 FF",
                        {{"bytes", "90 50 00 00 00 00 FF"},
                         {"meaning", "completion with 4 data bytes: zoom position 0000"},
                         {"fields", {{"zoom_position", 0}}}}))
        << out;
    EXPECT_FALSE(findEvent(lines, "end", {{"frames", 5}, {"completed", 4}, {"errors", 0}, {"unanswered", 0}}).is_null())
        << out;

    expectCamsimHeard(camsim, "81 09 04 47 FF");
}

// One driver instance per camera of a chain of four over TCP, three of
// them driven (--cameras 3): camera lines choose whom an inquiry asks, a
// send goes where its header says, each reply goes to the camera of its
// address, and the fourth camera's answer answers no frame of the run.
TEST(PtzhostWithCamsim, CameraLinesDriveTheCamerasOfAChain) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0", "--cameras", "4"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const char *text = "send 88 30 01 FF                  # number the chain: 1 to 4\n"
                       "camera 2\n"
                       "send 82 01 04 07 02 FF            # camera 2: zoom tele\n"
                       "send 81 01 06 01 18 18 02 03 FF   # camera 1 pans, whichever is chosen\n"
                       "wait 1s\n"
                       "send 82 01 04 07 00 FF\n"
                       "send 81 01 06 01 18 18 03 03 FF\n"
                       "inquire zoom-position             # camera 2 zoomed\n"
                       "camera 3\n"
                       "inquire zoom-position             # camera 3 did not\n"
                       "send 84 09 04 47 FF               # camera 4 is none of the run's\n";
    const std::string path = testsupport::writeTempFile("ptzhost-cameras.ptz", text);
    std::string out;
    EXPECT_EQ(runPtzhost({"--json", "--cameras", "3", "--port", "tcp:127.0.0.1:" + camsim.port(), path}, out), 0)
        << out;
    const std::vector<Json> lines = testsupport::jsonLines(out);
    EXPECT_FALSE(
        findEvent(lines, "start", {{"cameras", 3}, {"camera", "tcp:127.0.0.1:" + camsim.port()}, {"clock", "real"}})
            .is_null())
        << out;
    EXPECT_TRUE(answers(lines, "88 30 01 FF",
                        {{"bytes", "88 30 05 FF"}, {"meaning", "address set answer: next free address 5"}}, 1))
        << out;
    EXPECT_TRUE(answers(lines, "82 01 04 07 02 FF", {{"bytes", "A0 51 FF"}, {"meaning", "completion, socket 1"}}, 2))
        << out;
    EXPECT_TRUE(
        answers(lines, "81 01 06 01 18 18 02 03 FF", {{"bytes", "90 51 FF"}, {"meaning", "completion, socket 1"}}, 1))
        << out;
    EXPECT_TRUE(answers(lines, "83 09 04 47 FF",
                        {{"bytes", "B0 50 00 00 00 00 FF"},
                         {"meaning", "completion with 4 data bytes: zoom position 0000"},
                         {"fields", {{"zoom_position", 0}}}},
                        3))
        << out;
    expectAZoomedAnswer(lines, "82 09 04 47 FF", "A0", 2); // camera 2 zoomed
    EXPECT_FALSE(
        findEvent(lines, "frame",
                  {{"camera", 4}, {"bytes", "84 09 04 47 FF"}, {"note", "from line 11: send 84 09 04 47 FF"}})
            .is_null())
        << out;
    EXPECT_FALSE(
        findEvent(lines, "reply", {{"camera", 4}, {"bytes", "C0 50 00 00 00 00 FF"}, {"frame", nullptr}}).is_null())
        << out;
    // The totals, and a share for each of the run's three instances.
    const Json end = findEvent(lines, "end",
                               {{"frames", 8}, {"completed", 6}, {"errors", 0}, {"unanswered", 0}, {"unmatched", 1}});
    ASSERT_FALSE(end.is_null()) << out;
    std::vector<int> shares;
    for (const Json &share : end.value("cameras", Json::array())) {
        shares.push_back(share.value("camera", 0));
    }
    EXPECT_EQ(shares, (std::vector<int>{1, 2, 3})) << out;

    expectCamsimHeard(camsim, "84 09 04 47 FF");
}

// A wrong --address: camsim's one camera is at address 1, the frames go to
// address 3 and nothing answers. The run fails, and its last word says
// where the frames went and what to try.
TEST(PtzhostWithCamsim, AnUnansweredRunEndsWithAHint) {
    Camsim camsim(CAMSIM_PATH, {});
    const auto path = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(path) << camsim.line;
    const std::string script = testsupport::writeTempFile("ptzhost-wrong-address.ptz", "focus auto\nwait 1t\n");
    std::string out;
    EXPECT_EQ(runPtzhost({"--fast", "--address", "2", "--reply-timeout", "100", "--port", *path, script}, out), 3)
        << out;
    EXPECT_NE(out.find("ptzhost: hint: 1 frame sent to VISCA address 3 (header 83) went unanswered, and nothing at "
                       "all came back from there. --probe finds the cameras"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("slower than 100 ms needs a longer --reply-timeout"), std::string::npos) << out;
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

// On the virtual clock a host-made frame waits for its answer before the
// clock moves on, even when a broadcast's echo comes first and sends its
// line out: the inquiry's answer is read at 0.000, not on a later tick.
TEST(PtzhostWithCamsim, AFastRunWaitsForAnInquiryBehindABroadcastEcho) {
    Camsim camsim(CAMSIM_PATH, {"--cameras", "2"});
    const auto path = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(path) << camsim.line;
    const std::string script = testsupport::writeTempFile(
        "ptzhost-echo-first.ptz", "send 88 30 01 FF\ncamera 2\ninquire zoom-position\nwait 2t\n");
    std::string out;
    EXPECT_EQ(runPtzhost({"--fast", "--json", "--cameras", "2", "--port", *path, script}, out), 0) << out;
    const std::vector<Json> lines = testsupport::jsonLines(out);
    const std::string answer = "A0 50 00 00 00 00 FF";
    // As a reply event of its own, or in the inquiry's frame event when it
    // came before that went out (a slow build on a busy machine).
    const bool ownLine = !findEvent(lines, "reply", {{"camera", 2}, {"time_ms", 0}, {"bytes", answer}}).is_null();
    const Json inquiry = findEvent(lines, "frame",
                                   {{"camera", 2}, {"time_ms", 0}, {"tick", 0}, {"bytes", "82 09 04 47 FF"},
                                    {"meaning", "zoom position inquiry"}});
    const bool inquiryLine = !inquiry.is_null() && !inquiry.at("replies").empty() &&
                             inquiry.at("replies").at(0).value("bytes", "") == answer;
    EXPECT_TRUE(ownLine || inquiryLine) << out;
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

// A recall cancelled by a cancel, and a frame whose socket IF_Clear (to the
// camera, then the broadcast) emptied while it waited: each is reported as
// cancelled, none as unanswered or as an error, and the run exits 0. The
// pans are slow, so that each still runs when its socket is emptied.
TEST(PtzhostWithCamsim, CancelledFramesAreCancelledNotUnanswered) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const std::string path = testsupport::writeTempFile(
        "ptzhost-cancel.ptz", "send 81 01 06 02 01 01 00 09 00 00 00 00 00 00 FF   # a slow pan in socket 1\n"
               "preset recall 2                                     # waits in socket 2\n"
               "wait 2t\n"
               "send 81 22 FF\n"
               "wait 2t\n"
               "send 81 01 00 01 FF\n"
               "wait 2t\n"
               "send 81 01 06 02 01 01 00 00 00 00 00 00 00 00 FF\n"
               "wait 1t\n"
               "send 88 01 00 01 FF\n"
               "wait 2t\n");
    const std::string port = "tcp:127.0.0.1:" + camsim.port();
    for (const bool json : {false, true}) {
        // A long reply timeout: the pans' completions are not due while the
        // script runs, even on a slow machine.
        std::vector<std::string> argv = {"--reply-timeout", "5000", "--port", port, path};
        if (json) {
            argv.insert(argv.begin(), "--json");
        }
        std::string out;
        EXPECT_EQ(runPtzhost(argv, out), 0) << out;
        if (json) {
            const std::vector<Json> lines = testsupport::jsonLines(out);
            // Each ended by the cancel or IF_Clear of the run that emptied its socket.
            const auto id = [&](const std::string &bytes) {
                return findEvent(lines, "frame", {{"bytes", bytes}}).value("id", Json());
            };
            const std::string recall = "81 01 04 3F 02 02 FF";
            const std::string firstPan = "81 01 06 02 01 01 00 09 00 00 00 00 00 00 FF";
            const std::string secondPan = "81 01 06 02 01 01 00 00 00 00 00 00 00 00 FF";
            EXPECT_TRUE(answers(lines, recall,
                                {{"bytes", "90 62 04 FF"}, {"meaning", "cancelled, socket 2"}}))
                << out;
            const auto cancelledBy = [&](const std::string &bytes, const std::string &by) {
                return !findEvent(lines, "frame_end",
                                  {{"frame_id", id(bytes)}, {"fate", "cancelled"}, {"cancelled_by", id(by)}})
                            .is_null();
            };
            EXPECT_TRUE(cancelledBy(recall, "81 22 FF")) << out;
            EXPECT_TRUE(cancelledBy(firstPan, "81 01 00 01 FF")) << out;
            EXPECT_TRUE(cancelledBy(secondPan, "88 01 00 01 FF")) << out;
            EXPECT_TRUE(answers(lines, "81 22 FF", {{"bytes", "90 62 04 FF"}, {"meaning", "socket 2 cancelled"}})) << out;
            EXPECT_TRUE(answers(lines, "81 01 00 01 FF",
                                {{"bytes", "90 50 FF"}, {"meaning", "completion, socket 0"}}))
                << out;
            EXPECT_TRUE(answers(lines, firstPan,
                                {{"bytes", "90 50 FF"}, {"meaning", "cancelled by IF_Clear, socket 1"}}))
                << out;
            EXPECT_TRUE(answers(lines, secondPan,
                                {{"bytes", "88 01 00 01 FF"}, {"meaning", "cancelled by IF_Clear, socket 1"}}))
                << out;
            EXPECT_FALSE(findEvent(lines, "end",
                                   {{"frames", 6}, {"completed", 2}, {"errors", 0}, {"unanswered", 0}, {"cancelled", 3},
                                    {"reason", "script done"}})
                             .is_null())
                << out;
            EXPECT_TRUE(findEvent(lines, "frame_end", {{"fate", "unanswered"}}).is_null()) << out;
            continue;
        }
        EXPECT_TRUE(answersInText(out, "81 01 04 3F 02 02 FF", "90 62 04 FF cancelled, socket 2")) << out;
        EXPECT_TRUE(answersInText(out, "81 22 FF", "90 62 04 FF socket 2 cancelled")) << out;
        EXPECT_TRUE(answersInText(out, "81 01 00 01 FF", "90 50 FF completion, socket 0")) << out;
        EXPECT_TRUE(answersInText(out, "81 01 06 02 01 01 00 09 00 00 00 00 00 00 FF",
                                  "90 50 FF cancelled by IF_Clear, socket 1"))
            << out;
        EXPECT_TRUE(answersInText(out, "81 01 06 02 01 01 00 00 00 00 00 00 00 00 FF",
                                  "88 01 00 01 FF cancelled by IF_Clear, socket 1"))
            << out;
        EXPECT_NE(out.find("6 frames sent, 2 completed, 0 errors, 0 unanswered, 3 cancelled;"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("no answer"), std::string::npos) << out;
    }
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

// The place of the first event in lines that holds every member of want,
// for the order of events; lines.size() when there is none.
std::size_t at(const std::vector<Json> &lines, const std::string &event, const Json &want) {
    const Json found = findEvent(lines, event, want);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!found.is_null() && lines[i] == found) {
            return i;
        }
    }
    return lines.size();
}

// A script that ends while the camera pans: the host's stop leaves as soon
// as the last line is done, before the countdown's manual-focus frame, and
// the camera ends stopped, far from its pan limit, in manual focus.
TEST(PtzhostWayOut, AScriptThatEndsWhilePanningStopsBeforeTheManualFocusFrame) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const std::string path = testsupport::writeTempFile("ptzhost-pans.ptz", "move 3000 0 0\nwait 1s\n");
    std::string out;
    EXPECT_EQ(runPtzhost({"--json", "--port", "tcp:127.0.0.1:" + camsim.port(), path}, out), 0) << out;
    const std::vector<Json> lines = testsupport::jsonLines(out);
    const std::size_t stopCall =
        at(lines, "call", {{"source", "host"}, {"command", "stop"}, {"function", "kovax_movePtz"}, {"args", {0, 0, 0}}});
    const std::size_t stopFrame =
        at(lines, "frame", {{"bytes", "81 01 06 01 28 28 03 03 FF"}, {"meaning", "pan/tilt drive: pan stop speed 28, tilt stop speed 28"}});
    const std::size_t manual = at(lines, "frame", {{"bytes", "81 01 04 38 03 FF"}, {"meaning", "focus mode: manual"}});
    ASSERT_LT(stopCall, lines.size()) << out;
    ASSERT_LT(stopFrame, lines.size()) << out;
    ASSERT_LT(manual, lines.size()) << out;
    EXPECT_LT(stopCall, stopFrame) << out;
    EXPECT_LT(stopFrame, manual) << out;
    // The stop is the first thing after the last line: at 1.0 s, not 10 s.
    const int stoppedAt = lines[stopCall].value("time_ms", -1);
    EXPECT_GE(stoppedAt, 1000) << out;
    EXPECT_LT(stoppedAt, 1100) << out;
    EXPECT_FALSE(findEvent(lines, "end", {{"unanswered", 0}, {"reason", "script done"}}).is_null()) << out;
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string &log = camsim.process.output();
    const Json state = lastEvent(log, "camera_state");
    EXPECT_EQ(state.value("focus_mode", ""), "manual") << log;
    EXPECT_LT(state.value("pan_degrees", 999.0), 170.0) << log;
}

// A camera that answers 400 ms late: after a signal the stop frame gets
// its answers within --reply-timeout (1000 ms), and is reported completed.
TEST(PtzhostWayOut, AStopFrameAnsweredAfter400MsIsCompleted) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0", "--reply-delay", "400"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const std::string path = testsupport::writeTempFile("ptzhost-slow-stop.ptz", "move 3000 0 0\nwait 30s\n");
    for (const bool json : {false, true}) {
        testsupport::ChildProcess ptzhost;
        std::vector<std::string> argv = {PTZHOST_PATH, "--port", "tcp:127.0.0.1:" + camsim.port(), path};
        if (json) {
            argv.insert(argv.begin() + 1, "--json");
        }
        ASSERT_TRUE(ptzhost.start(argv));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(ptzhost.stop(SIGTERM, 10000), 128 + SIGTERM) << ptzhost.errors();
        const std::string &out = ptzhost.output();
        if (json) {
            const std::vector<Json> lines = testsupport::jsonLines(out);
            EXPECT_TRUE(answers(lines, "81 01 06 01 28 28 03 03 FF",
                                {{"bytes", "90 51 FF"}, {"meaning", "completion, socket 1"}}))
                << out;
            // Nothing but these counts: none cancelled, cut off or unmatched.
            Json end = lastEvent(out, "end");
            end.erase("time_ms");
            end.erase("ticks");
            EXPECT_EQ(end, Json::parse(R"({"event":"end","frames":3,"completed":3,"errors":0,"unanswered":0,)"
                                       R"("reason":"signal","signal":15})"))
                << out;
            EXPECT_TRUE(findEvent(lines, "frame_end", {{"fate", "unanswered"}}).is_null()) << out;
            continue;
        }
        EXPECT_TRUE(answersInText(out, "81 01 06 01 28 28 03 03 FF", "B0 51 FF completion, socket 1") ||
                    answersInText(out, "81 01 06 01 28 28 03 03 FF", "90 51 FF completion, socket 1"))
            << out;
        EXPECT_EQ(out.find("no answer"), std::string::npos) << out;
        EXPECT_NE(out.find("reason: signal 15"), std::string::npos) << out;
    }
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

// A second signal during the way out: the stop frame still leaves, and the
// output says that its answers were not waited for. A third exits at once
// and says that the camera may still be moving. Either way 128 + N.
TEST(PtzhostWayOut, ASecondSignalSendsTheStopWithoutWaitingAndAThirdExitsAtOnce) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0", "--reply-delay", "400"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const std::string path = testsupport::writeTempFile("ptzhost-second.ptz", "move 3000 0 0\nwait 30s\n");
    // One run: the first signal 1.5 s in, the second 30 ms after it; with
    // signals = 3 a third at once after the second, as another signal, so
    // that the system does not merge it with one still pending. Whether it
    // said that the camera may still be moving.
    const auto run = [&](int signals) {
        testsupport::ChildProcess ptzhost;
        EXPECT_TRUE(ptzhost.start({PTZHOST_PATH, "--json", "--port", "tcp:127.0.0.1:" + camsim.port(), path}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ptzhost.signal(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ptzhost.signal(signals == 2 ? SIGINT : SIGTERM);
        if (signals == 3) {
            ptzhost.signal(SIGHUP);
        }
        EXPECT_EQ(ptzhost.wait(5000), 128 + SIGINT) << ptzhost.errors();
        const std::string &out = ptzhost.output();
        if (signals == 2) {
            const std::vector<Json> lines = testsupport::jsonLines(out);
            const Json stopFrame =
                findEvent(lines, "frame",
                          {{"bytes", "81 01 06 01 28 28 03 03 FF"},
                           {"meaning", "pan/tilt drive: pan stop speed 28, tilt stop speed 28"}});
            EXPECT_FALSE(stopFrame.is_null()) << out;
            EXPECT_FALSE(findEvent(lines, "frame_end",
                                   {{"frame", "81 01 06 01 28 28 03 03 FF"}, {"missing", "ack"}, {"wait_ended", "stop"},
                                    {"fate", "not waited for"}, {"frame_id", stopFrame.value("id", Json())}})
                             .is_null())
                << out;
            EXPECT_FALSE(findEvent(lines, "end", {{"reason", "signal"}, {"signal", 2}}).is_null()) << out;
        }
        return ptzhost.errors().find("exiting at once; the camera may still be moving") != std::string::npos;
    };
    run(2);
    // The third signal must find the run still on its way out: after the
    // second, that lasts until the stop frame has left, a tick at most. On
    // a loaded machine the test itself may be held longer than that
    // between the two kills, and the third then finds the run ended, so
    // the three-signal run is tried up to three times.
    bool forced = false;
    for (int attempt = 0; attempt < 3 && !forced; ++attempt) {
        forced = run(3);
    }
    EXPECT_TRUE(forced) << "no run of three signals said that the camera may still be moving";
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    // The second run's stop reached the camera.
    EXPECT_FALSE(findEvent(camsim.process.output(), "message", {{"bytes", "81 01 06 01 28 28 03 03 FF"}}).is_null())
        << camsim.process.output();
}

// A signal while a frame of ptzhost's own waits for its turn (an inquiry
// behind the pan, whose ACK takes 150 ms, less than a tick): the stop waits
// behind it, so that camsim's --grade finds no message before the last
// one's answer, and still leaves within two answers and a tick of the stop
// call.
TEST(PtzhostWayOut, TheStopWaitsBehindAnInquiryAndStillLeavesQuickly) {
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:0", "--reply-delay", "150", "--grade"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const std::string path =
        testsupport::writeTempFile("ptzhost-stop-behind.ptz", "move 3000 0 0\nwait 2t\ninquire zoom-position\nwait 30s\n");
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start({PTZHOST_PATH, "--json", "--port", "tcp:127.0.0.1:" + camsim.port(), path}));
    ASSERT_TRUE(ptzhost.waitForLine("\"bytes\":\"81 01 06 01 A6 28 02 03 FF\"", waitMs)) << ptzhost.errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // the inquiry waits for the pan's ACK
    EXPECT_EQ(ptzhost.stop(SIGTERM, 10000), 128 + SIGTERM) << ptzhost.errors();
    const std::vector<Json> lines = testsupport::jsonLines(ptzhost.output());
    const Json stopCall = findEvent(lines, "call", {{"source", "host"}, {"command", "stop"}});
    const Json inquiry = findEvent(lines, "frame", {{"bytes", "81 09 04 47 FF"}});
    const Json stopFrame = findEvent(lines, "frame", {{"bytes", "81 01 06 01 28 28 03 03 FF"}});
    ASSERT_FALSE(stopCall.is_null() || inquiry.is_null() || stopFrame.is_null()) << ptzhost.output();
    EXPECT_LT(inquiry.value("id", 0), stopFrame.value("id", 0)) << ptzhost.output();
    EXPECT_LE(stopFrame.value("time_ms", 0) - stopCall.value("time_ms", 0), 2 * 150 + 200 + 150) << ptzhost.output();
    EXPECT_FALSE(findEvent(lines, "frame_end", {{"frame", "81 01 06 01 28 28 03 03 FF"}, {"fate", "completed"}})
                     .is_null())
        << ptzhost.output();
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0) << camsim.process.output();
    EXPECT_EQ(camsim.process.output().find("before-ack"), std::string::npos) << camsim.process.output();
}

class PtzhostUnderAFlood : public ::testing::TestWithParam<const char *> {};

// camsim floods (5000 unasked ACKs a second) while ptzhost sends a frame on
// every tick: the frames leave on their 200 ms grid, the flood brings one
// warning, a few reply lines and the count in the end event. The grid is
// judged frame by frame against the 20 ms bound; on a loaded machine a
// frame may be late for reasons of its own, so up to two per run may miss
// it, while the median must keep it.
TEST_P(PtzhostUnderAFlood, FramesKeepTheirGrid) {
    const std::string transport = GetParam();
    // 5000 ACKs a second are 15000 bytes, more than a 9600-baud line
    // carries: the pty runs without a pace here.
    std::vector<std::string> args = {"--json", "--listen", transport == "pty" ? "pty" : transport + ":0", "--fault",
                                     "flood"};
    if (transport == "pty") {
        args.insert(args.end(), {"--baud", "0"});
    }
    Camsim camsim(CAMSIM_PATH, args);
    std::string port;
    std::vector<std::string> local;
    if (transport == "udp") {
        ASSERT_FALSE(camsim.port().empty()) << camsim.line;
        port = "udp:127.0.0.1:" + camsim.port();
        local = {"--local-port", "0"};
    } else if (transport == "pty") {
        port = listeningAddress(camsim);
        ASSERT_EQ(port.rfind("/dev/", 0), 0u) << camsim.line;
    } else {
        ASSERT_FALSE(camsim.port().empty()) << camsim.line;
        port = "tcp:127.0.0.1:" + camsim.port();
    }
    std::string frames;
    for (int i = 0; i < 10; ++i) {
        frames += "focus auto\nwait 1t\nfocus manual\nwait 1t\n"; // a frame every tick
    }
    const std::string path = testsupport::writeTempFile("ptzhost-flood.ptz", frames);
    testsupport::ChildProcess ptzhost;
    std::vector<std::string> argv = {PTZHOST_PATH, "--json", "--port", port};
    argv.insert(argv.end(), local.begin(), local.end());
    argv.push_back(path);
    ASSERT_TRUE(ptzhost.start(argv));
    EXPECT_EQ(ptzhost.wait(30000), 0) << ptzhost.errors() << ptzhost.output();

    const std::vector<Json> lines = testsupport::jsonLines(ptzhost.output());
    std::vector<long long> offsets; // each frame's time less its tick's place on the grid
    for (const Json &frame : testsupport::events(lines, "frame")) {
        offsets.push_back(frame.value("time_ms", -1LL) - 200 * frame.value("tick", -1LL));
    }
    const long long unmatched = lastEvent(ptzhost.output(), "end").value("unmatched", -1LL);
    long long unmatchedLines = 0; // the replies shown that answered no frame
    for (const Json &reply : testsupport::events(lines, "reply")) {
        unmatchedLines += reply.value("tick", Json()).is_null() ? 1 : 0;
    }
    ASSERT_EQ(offsets.size(), 20u) << ptzhost.output();
    const long long outliers =
        std::count_if(offsets.begin(), offsets.end(), [](long long o) { return o < -20 || o > 20; });
    EXPECT_LE(outliers, 2) << ::testing::PrintToString(offsets);
    std::vector<long long> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LE(std::llabs(sorted[sorted.size() / 2]), 20) << ::testing::PrintToString(offsets);
    // 4 s of flood: thousands of replies, counted, not printed.
    EXPECT_GT(unmatched, 1000) << ptzhost.output();
    EXPECT_EQ(unmatchedLines, 8) << ptzhost.output();
    // Over UDP each carries the sequence number of a message already
    // answered, and the warning says so.
    const std::string &err = ptzhost.errors();
    const std::size_t warning = err.find(transport == std::string("udp")
                                             ? "ptzhost: warning: replies come again for messages already answered"
                                             : "ptzhost: warning: the camera sends more than was asked");
    ASSERT_NE(warning, std::string::npos) << err;
    EXPECT_EQ(err.find("warning", warning + 20), std::string::npos) << err;
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_GT(lastEvent(camsim.process.output(), "end").value("unasked", 0LL), 0) << camsim.process.output();
}

INSTANTIATE_TEST_SUITE_P(Links, PtzhostUnderAFlood, ::testing::Values("pty", "tcp", "udp"),
                         [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

// True when this machine has the IPv6 loopback to bind to.
bool haveIpv6Loopback() {
    const int s = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

TEST(PtzhostWithCamsim, OverTcpOnTheIpv6Loopback) {
    if (!haveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "tcp:[::1]:0"});
    ASSERT_EQ(listeningAddress(camsim).rfind("[::1]:", 0), 0u) << camsim.line;
    const std::string port = "tcp:[::1]:" + camsim.port();
    std::string out;
    EXPECT_EQ(runPtzhost({"--fast", "--json", "--port", port, script()}, out), 0) << out;
    EXPECT_EQ(lastEvent(out, "start").value("camera", ""), port) << "the start names the link\n" << out;
    expectTheExchange(out, camsim);
    bool connected = false;
    for (const Json &note : testsupport::events(camsim.process.output(), "note")) {
        connected = connected || note.value("text", "").rfind("connection from [::1]:", 0) == 0;
    }
    EXPECT_TRUE(connected) << camsim.process.output();
}

TEST(PtzhostWithCamsim, OverUdpOnTheIpv6Loopback) {
    if (!haveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "udp:[::1]:0", "--strict-sequence"});
    ASSERT_EQ(listeningAddress(camsim).rfind("[::1]:", 0), 0u) << camsim.line;
    std::string out;
    EXPECT_EQ(runPtzhost({"--fast", "--json", "--port", "udp:[::1]:" + camsim.port(), "--local-port", "0", script()},
                         out),
              0)
        << out;
    EXPECT_EQ(out.find("no answer to the sequence number reset"), std::string::npos) << out;
    expectTheExchange(out, camsim);
    // The replies went back to the sender's IPv6 address, in order.
    const std::string &served = camsim.process.output();
    bool reset = false;
    for (const Json &note : testsupport::events(served, "note")) {
        reset = reset || note.value("text", "").rfind("sequence number reset by [::1]:", 0) == 0;
    }
    EXPECT_TRUE(reset) << served;
    EXPECT_EQ(served.find("refused"), std::string::npos) << served;
}

TEST(PtzhostWithCamsim, AHostNameReachesCamsimOnIpv4) {
    // localhost may name ::1 too; both tools take its IPv4 address first.
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "udp:localhost:0"});
    ASSERT_EQ(listeningAddress(camsim).rfind("127.0.0.1:", 0), 0u) << camsim.line;
    std::string out;
    EXPECT_EQ(runPtzhost({"--fast", "--json", "--port", "udp:localhost:" + camsim.port(), "--local-port", "0",
                          script()},
                         out),
              0)
        << out;
    expectTheExchange(out, camsim);
}

TEST(PtzhostWithCamsim, ATakenLocalPortIsAnErrorNamingIt) {
    Fd taken(camsimtest::udpSocket());
    const std::string port = std::to_string(camsimtest::localPort(taken.get()));
    std::string out;
    EXPECT_EQ(runPtzhost({"--probe", "--port", "udp:127.0.0.1:9", "--local-port", port}, out), 1) << out;
    EXPECT_NE(out.find("local UDP port " + port), std::string::npos) << out;
}

TEST(PtzhostWithCamsim, AStopRequestBreaksOffTheWaitForTheSequenceReset) {
    Fd silent(camsimtest::udpSocket()); // a camera that never answers
    const std::string port = std::to_string(camsimtest::localPort(silent.get()));
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start({PTZHOST_PATH, "--port", "udp:127.0.0.1:" + port, "--local-port", "0",
                               "--reply-timeout", "60000", script()}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ptzhost.stop(SIGTERM, 5000), 128 + SIGTERM) << ptzhost.errors();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(ptzhost.errors().find("no answer to the sequence number reset"), std::string::npos)
        << ptzhost.errors();
}

} // namespace
