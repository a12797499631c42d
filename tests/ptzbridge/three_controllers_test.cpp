// Three controllers through the bridge at once, each interleaving commands
// and inquiries: ptzhost over TCP with a script, a VISCA-over-IP controller
// of the test's own (with the header and its sequence numbers), and the npm
// package visca-over-ip (bare datagrams), driven by the script camsim's
// own tests drive it with. camsim is the camera, with --record, and so is
// the bridge.
//
// From both records: every reply the bridge gave a controller answers that
// controller's own message, by the camera line's own order as camsim
// recorded it (0 misrouted); camsim saw each forwarded message once, and
// the bridge each of camsim's replies. And every call is answered as in the
// same run straight to camsim: the three controllers at once against a
// camsim of their own, each controller's outcomes compared.
//
// The camera endpoint is a parameter: camsim over TCP, and camsim on a
// pseudo-terminal paced at 9600 baud as the bridge's serial camera line.
// libvisca-ip, a VISCA-over-IP controller library in C, cannot be had
// on this machine (Debian does not ship it, and no other registry is
// reachable): the controller of the test's own stands in for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bridge_process.h"
#include "camsim_process.h"
#include "record/record_reader.h"
#include "support/json_lines.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace {

using bridgetest::datagram;
using bridgetest::UdpController;
using bridgetest::waitMs;
using testsupport::Json;
namespace ip = visca::ip;
using Clock = std::chrono::steady_clock;

// How the camera is reached: camsim's own --listen, and the bridge's
// --camera for that camsim.
struct CameraSide {
    const char *name;
    std::vector<std::string> camsimListen;
    std::string (*bridgeCamera)(const camsimtest::Camsim &camsim);
};

const CameraSide camsimOverTcp{"camsim_tcp", {"--listen", "tcp:0"},
                               [](const camsimtest::Camsim &c) { return "tcp:127.0.0.1:" + c.port(); }};
// camsim's pty under a name of this run's own, which the bridge opens as
// its serial camera.
const std::string &ptyLink() {
    static const std::string path = ::testing::TempDir() + "three-camsim-pty-" + std::to_string(::getpid());
    return path;
}
const CameraSide camsimOnALine{"camsim_pty_9600", {"--listen", "pty", "--baud", "9600", "--link", ptyLink()},
                               [](const camsimtest::Camsim &) { return ptyLink(); }};

// What each controller made of its calls, in its own words: the same run
// straight to camsim must give the same.
struct Outcomes {
    std::vector<std::string> ptzhost;           // each frame's bytes and fate
    std::vector<std::vector<std::string>> npm;  // each run: each call, ok or FAIL
    std::vector<std::string> npmText;           // each run: what it printed, to show a difference
    int headerRounds = 0;                       // the header controller's rounds, each answered right
    std::vector<std::string> headerProblems;
    std::string why;                            // a controller that could not run
};

// ptzhost's script: sends and inquiries, some back to back, none of the
// mirror the header controller reads back; repeated to fill the run.
std::string ptzhostScript(int repeats) {
    std::string block = "send 81 01 06 01 05 05 02 03 FF\n"
                        "inquire zoom-position\n"
                        "send 81 09 04 00 FF\n"
                        "wait 100ms\n"
                        "send 81 01 06 01 05 05 03 03 FF\n"
                        "send 81 01 04 07 02 FF\n"
                        "inquire focus-mode\n"
                        "send 81 01 04 07 00 FF\n"
                        "send 81 01 7E 7E FF\n" // refused by the camera: an error, routed as the rest
                        "wait 200ms\n";
    std::string text;
    for (int i = 0; i < repeats; ++i) {
        text += block;
    }
    return testsupport::writeTempFile("ptzbridge-three-" + std::to_string(repeats) + ".ptz", text + "wait 2t\n");
}

void runPtzhost(std::uint16_t tcpPort, int repeats, Outcomes &out) {
    testsupport::ChildProcess ptzhost;
    if (!ptzhost.start({PTZHOST_PATH, "--json", "--reply-timeout", "3000", "--port",
                        "tcp:127.0.0.1:" + std::to_string(tcpPort), ptzhostScript(repeats)})) {
        out.why = "ptzhost did not start";
        return;
    }
    const testsupport::ChildResult r = ptzhost.finish(repeats * 1000 + 20000);
    for (const Json &e : testsupport::events(r.out, "frame_end")) {
        out.ptzhost.push_back(e.value("frame", "") + " " + e.value("fate", ""));
    }
    // 3: the camera refused a message (the script's unknown one).
    out.ptzhost.push_back("exit " + std::to_string(r.exitCode));
}

// The npm package's calls, once or until the run ends: each call's name
// and whether it passed, without the bytes (its sockets are its camera's).
void runNpm(std::uint16_t udpPort, Clock::time_point until, Outcomes &out) {
    do {
        testsupport::ChildProcess node;
        if (!node.start({NODE_EXE, DRIVE_SCRIPT, std::to_string(udpPort), NPM_PREFIX})) {
            out.why = "node did not start";
            return;
        }
        const testsupport::ChildResult r = node.finish(30000);
        std::vector<std::string> calls;
        std::size_t from = 0;
        for (std::size_t end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = r.out.substr(from, end - from);
            if (line.rfind("ok ", 0) == 0 || line.rfind("FAIL ", 0) == 0) {
                calls.push_back(line.substr(0, line.find(':')));
            }
        }
        if (calls.empty()) {
            out.why = "visca-over-ip made no call (scripts/setup installs it):\n" + r.out + r.err;
            return;
        }
        out.npm.push_back(std::move(calls));
        out.npmText.push_back(r.out);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < until);
}

// Rounds of a command and an inquiry sent together, the inquiry reading
// what the command set (the mirror: on, off, on...), each with its own
// sequence number; a reply of another controller's, or out of order,
// shows in its number or its value.
void runHeaderController(std::uint16_t udpPort, int rounds, Clock::time_point until, Outcomes &out) {
    UdpController c(udpPort);
    c.send(datagram(ip::PayloadType::controlCommand, 0, "01"));
    if (!c.receive(waitMs)) {
        out.headerProblems.push_back("RESET not answered");
        return;
    }
    std::uint32_t sequence = 1;
    for (int i = 0; i < rounds || Clock::now() < until; ++i) {
        const bool on = i % 2 == 0;
        const std::uint32_t command = sequence++, inquiry = sequence++;
        bool second = false;
        if (std::string problem = bridgetest::mirrorRound(c, i, on, command, inquiry, second); !problem.empty()) {
            out.headerProblems.push_back(std::move(problem));
            return;
        }
        ++out.headerRounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

// The three at once against a TCP port and a UDP port: one pass each when
// seconds is 0, else each goes on for that long.
Outcomes driveThree(std::uint16_t tcpPort, std::uint16_t udpPort, int seconds) {
    Outcomes out, npm, header;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    std::thread a([&] { runNpm(udpPort, until, npm); });
    std::thread b([&] { runHeaderController(udpPort, 30, until, header); });
    // A block of the script takes about 0.35 s.
    runPtzhost(tcpPort, seconds == 0 ? 2 : seconds * 1000 / 350, out);
    a.join();
    b.join();
    out.npm = std::move(npm.npm);
    out.npmText = std::move(npm.npmText);
    out.headerRounds = header.headerRounds;
    out.headerProblems = std::move(header.headerProblems);
    for (const std::string *why : {&npm.why, &header.why}) {
        out.why += *why;
    }
    return out;
}

// The listening ports of camsim started with several --listen, in order.
std::vector<std::uint16_t> camsimPorts(testsupport::ChildProcess &camsim, std::size_t count) {
    std::vector<std::uint16_t> ports;
    for (int waited = 0; waited < waitMs; waited += 20) {
        ports.clear();
        for (const Json &e : testsupport::events(camsim.output(), "listening")) {
            ports.push_back(e.value("port", std::uint16_t{0}));
        }
        if (ports.size() >= count) {
            return ports;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

bool is(const record::Line &l, const char *direction, const char *side) {
    return l.direction == direction && l.text("side") == side;
}

// Who owns each of camsim's replies, from camsim's record alone: the line
// carries one message at a time, so the first answer after a message (its
// ACK, error or inquiry's answer) is that message's; an ACK gives its
// socket to it, and a completion or error on a socket goes to the message
// that holds the socket. Each reply's owner is the index of the message
// among camsim's messages, -1 for none.
std::vector<long> ownersFromTheCameraSide(const std::vector<record::Line> &camsim) {
    std::vector<long> owners;
    long message = -1;
    long onLine = -1; // the message still waiting for its first answer
    std::map<int, long> sockets;
    for (const record::Line &l : camsim) {
        if (l.direction == "message") {
            onLine = ++message;
            continue;
        }
        if (l.direction != "reply") {
            continue;
        }
        const std::vector<std::uint8_t> r = bridgetest::hex(l.bytes);
        long owner = -1;
        if (r.size() >= 3) {
            const int kind = r[1] >> 4, socket = r[1] & 0x0F;
            if (kind == 0x4) {
                owner = onLine;
                sockets[socket] = onLine;
                onLine = -1;
            } else if ((kind == 0x5 || kind == 0x6) && socket != 0 && sockets.count(socket) != 0) {
                owner = sockets[socket];
                sockets.erase(socket);
            } else if (kind == 0x5 || kind == 0x6) {
                owner = onLine;
                onLine = -1;
            }
        }
        owners.push_back(owner);
    }
    return owners;
}

// Checks both records; the count of replies that reached a controller
// other than the one whose message they answer.
std::size_t checkRecords(const std::vector<record::Line> &bridge, const std::vector<record::Line> &camsim) {
    std::vector<const record::Line *> forwarded, cameraReplies, heard;
    std::vector<const record::Line *> own; // the bridge's own messages: its greeting, its stops
    std::map<std::int64_t, std::vector<const record::Line *>> given; // camera_reply -> replies given
    std::map<std::string, std::set<std::uint32_t>> sent;            // controller -> sequence numbers sent
    for (const record::Line &l : bridge) {
        if (is(l, "message", "camera") && l.text("event") == "forwarded") {
            (l.controller ? forwarded : own).push_back(&l);
        } else if (is(l, "reply", "camera")) {
            if (l.number("camera_reply")) {
                cameraReplies.push_back(&l); // else an answer to the bridge's own, given to nobody
            }
        } else if (is(l, "reply", "controller") && l.number("camera_reply")) {
            given[*l.number("camera_reply")].push_back(&l);
        } else if (is(l, "message", "controller") && l.sequence) {
            sent[l.controller.value_or("")].insert(*l.sequence);
        }
        EXPECT_TRUE(l.text("event") != "unowned" && l.text("event") != "undelivered" &&
                    l.text("event") != "timeout" && l.text("event") != "camera-garbage")
            << record::writeLine(l);
    }
    std::vector<const record::Line *> replied;
    for (const record::Line &l : camsim) {
        (l.direction == "message" ? heard : replied).push_back(&l);
    }
    // camsim heard each forwarded message once, in the order forwarded,
    // and then the bridge's three stops on its way out, recorded as its own.
    EXPECT_EQ(heard.size(), forwarded.size() + 3);
    for (std::size_t i = 0; i < std::min(heard.size(), forwarded.size()); ++i) {
        EXPECT_EQ(heard[i]->bytes, forwarded[i]->bytes) << "message " << i;
    }
    EXPECT_GE(own.size(), 3u);
    for (std::size_t k = 1; k <= 3 && k <= own.size() && k <= heard.size(); ++k) {
        EXPECT_EQ(own[own.size() - k]->bytes, heard[heard.size() - k]->bytes) << "stop " << k;
    }
    // The bridge took each of camsim's replies, in the order sent (those
    // to the stops are read on the way out, past the routing).
    EXPECT_GE(replied.size(), cameraReplies.size());
    for (std::size_t i = 0; i < std::min(replied.size(), cameraReplies.size()); ++i) {
        EXPECT_EQ(replied[i]->bytes, cameraReplies[i]->bytes) << "reply " << i;
    }

    const std::vector<long> owners = ownersFromTheCameraSide(camsim);
    std::size_t misrouted = 0;
    for (std::size_t i = 0; i < cameraReplies.size() && i < owners.size(); ++i) {
        const long owner = owners[i];
        const auto number = cameraReplies[i]->number("camera_reply");
        const std::vector<const record::Line *> to = number ? given[*number] : std::vector<const record::Line *>{};
        if (owner < 0 || static_cast<std::size_t>(owner) >= forwarded.size()) {
            ADD_FAILURE() << "reply " << i << " (" << cameraReplies[i]->bytes << ") answers nothing forwarded";
            continue;
        }
        const record::Line &asked = *forwarded[static_cast<std::size_t>(owner)];
        const std::optional<std::int64_t> askedNumber = asked.number("controller_sequence");
        bool right = to.size() == 1 && to[0]->controller == asked.controller && to[0]->bytes == cameraReplies[i]->bytes;
        if (right && askedNumber) {
            right = to[0]->sequence && *to[0]->sequence == static_cast<std::uint32_t>(*askedNumber) &&
                    sent[to[0]->controller.value_or("")].count(*to[0]->sequence) != 0;
        }
        if (!right) {
            ++misrouted;
            ADD_FAILURE() << "reply " << i << " " << cameraReplies[i]->bytes << " answers "
                          << record::writeLine(asked) << ", given to " << to.size() << " controllers"
                          << (to.empty() ? std::string() : ": " + record::writeLine(*to[0]));
        }
    }
    EXPECT_EQ(owners.size(), replied.size());
    return misrouted;
}

void expectSameOutcomes(const Outcomes &bridged, const Outcomes &direct) {
    EXPECT_EQ(bridged.why, "");
    EXPECT_EQ(direct.why, "");
    ASSERT_FALSE(direct.ptzhost.empty());
    EXPECT_EQ(bridged.ptzhost, direct.ptzhost);
    ASSERT_FALSE(direct.npm.empty());
    for (std::size_t i = 0; i < direct.npm.size(); ++i) {
        EXPECT_EQ(direct.npm[i], direct.npm.front())
            << "straight to camsim, two runs differ:\n" << direct.npmText[i] << "\nthe first:\n" << direct.npmText.front();
    }
    ASSERT_FALSE(bridged.npm.empty());
    for (std::size_t i = 0; i < bridged.npm.size(); ++i) {
        EXPECT_EQ(bridged.npm[i], direct.npm.front())
            << "through the bridge:\n" << bridged.npmText[i] << "\nstraight to camsim:\n" << direct.npmText.front();
    }
    EXPECT_TRUE(bridged.headerProblems.empty()) << bridged.headerProblems.front();
    EXPECT_TRUE(direct.headerProblems.empty()) << direct.headerProblems.front();
    EXPECT_GT(bridged.headerRounds, 0);
}

class ThreeControllers : public ::testing::TestWithParam<CameraSide> {
protected:
    void run(int seconds) {
        const CameraSide &side = GetParam();
        const std::string tag = std::string(side.name) + "-" + std::to_string(seconds) + "-" +
                                std::to_string(::getpid());
        const std::string camsimRecord = ::testing::TempDir() + "three-camsim-" + tag + ".jsonl";
        const std::string bridgeRecord = ::testing::TempDir() + "three-bridge-" + tag + ".jsonl";

        std::vector<std::string> args = {"--json", "--instant", "--record", camsimRecord};
        args.insert(args.end(), side.camsimListen.begin(), side.camsimListen.end());
        camsimtest::Camsim camera(CAMSIM_PATH, args);
        ASSERT_FALSE(camera.line.empty()) << camera.process.errors();
        bridgetest::Bridge bridge({"--camera", side.bridgeCamera(camera), "--listen", "tcp:0", "--listen", "udp:0",
                                   "--record", bridgeRecord, "--max-controllers", "256"});
        ASSERT_EQ(bridge.ports.size(), 2u) << bridge.process.output() << bridge.process.errors();

        // The same three straight to a camsim of their own, at the same time.
        testsupport::ChildProcess straight;
        ASSERT_TRUE(straight.start({CAMSIM_PATH, "--json", "--instant", "--listen", "tcp:0", "--listen", "udp:0"}));
        const std::vector<std::uint16_t> ports = camsimPorts(straight, 2);
        ASSERT_EQ(ports.size(), 2u) << straight.output();

        Outcomes direct;
        std::thread other([&] { direct = driveThree(ports[0], ports[1], seconds); });
        const Outcomes bridged = driveThree(bridge.ports[0], bridge.ports[1], seconds);
        other.join();

        EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0) << bridge.process.errors();
        EXPECT_EQ(camera.process.stop(SIGTERM, waitMs), 0);
        EXPECT_EQ(straight.stop(SIGTERM, waitMs), 0);
        expectSameOutcomes(bridged, direct);

        std::size_t bad = 0;
        const std::vector<record::Line> fromBridge = record::readLines(testsupport::readFile(bridgeRecord), &bad);
        std::vector<record::Line> fromCamsim = record::readLines(testsupport::readFile(camsimRecord), &bad);
        // On a serial line the bridge greets the chain as a host does
        // (Address Set, IF_Clear to all) before any controller's message;
        // no controller's broadcast is ever forwarded, so every 88 ... on
        // camsim's side, and its answer, is that greeting.
        const auto greeting = std::stable_partition(fromCamsim.begin(), fromCamsim.end(), [](const record::Line &l) {
            return !((l.direction == "message" || l.direction == "reply") && l.bytes.rfind("88 ", 0) == 0);
        });
        EXPECT_EQ(fromCamsim.end() - greeting, std::string(GetParam().name) == "camsim_pty_9600" ? 4 : 0);
        // The bridge recorded its greeting as its own, as camsim heard and answered it.
        std::vector<std::string> greetedByBridge, greetedOnCamsim;
        for (const record::Line &l : fromBridge) {
            if (l.text("side") == "camera" && l.bytes.rfind("88 ", 0) == 0) {
                greetedByBridge.push_back(l.bytes);
            }
        }
        for (auto it = greeting; it != fromCamsim.end(); ++it) {
            greetedOnCamsim.push_back(it->bytes);
        }
        EXPECT_EQ(greetedByBridge, greetedOnCamsim);
        fromCamsim.erase(greeting, fromCamsim.end());
        EXPECT_EQ(bad, 0u);
        ASSERT_FALSE(fromBridge.empty());
        ASSERT_FALSE(fromCamsim.empty());
        const std::size_t misrouted = checkRecords(fromBridge, fromCamsim);
        EXPECT_EQ(misrouted, 0u);
        EXPECT_GT(std::count_if(fromBridge.begin(), fromBridge.end(),
                                [](const record::Line &l) { return is(l, "reply", "controller"); }),
                  200);
        RecordProperty("misrouted", static_cast<int>(misrouted));
        RecordProperty("camera_replies", static_cast<int>(std::count_if(
                                             fromBridge.begin(), fromBridge.end(),
                                             [](const record::Line &l) { return is(l, "reply", "camera"); })));
        if (!HasFailure()) {
            std::remove(camsimRecord.c_str());
            std::remove(bridgeRecord.c_str());
        }
    }
};

TEST_P(ThreeControllers, EveryReplyAnswersItsOwnControllersMessage) { run(0); }

// The same for a minute: its own ctest case, among the slow ones.
TEST_P(ThreeControllers, ForSixtySeconds) { run(60); }

INSTANTIATE_TEST_SUITE_P(Cameras, ThreeControllers, ::testing::Values(camsimOverTcp, camsimOnALine),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
