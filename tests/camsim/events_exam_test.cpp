// camsim's scheduled events as a controller meets them on the wire, and
// the recovery exam with ptzhost: with --reconnect it comes back from each
// event over TCP and UDP; without, a reset ends it and --grade says it
// never recovered.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "camsim_process.h"
#include "record/record_reader.h"
#include "support/json_lines.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Camsim;
using camsimtest::Fd;
using camsimtest::waitMs;
using testsupport::Json;

// Runs the camsim program with events on its schedule and meets it over TCP, UDP or a pty, either
// as a plain client or through ptzhost. Each case first learns from the running process which port
// or pty it got. A case that must act inside or after an event waits for camsim's own line about
// it instead of sleeping for a guessed time. What camsim printed as its summary is read after the
// process has ended, and waitMs bounds the waits that should succeed.
const Bytes zoomAsk = {0x81, 0x09, 0x04, 0x47, 0xFF};

// A file that cannot be opened gives an empty string, so the counts made from it stay at zero and
// the case fails there.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id keeps test programs running side by side apart; the same name used twice in one
// process gives the same path.
std::string tempPath(const std::string &name) {
    return ::testing::TempDir() + name + std::to_string(::getpid()) + ".jsonl";
}

// Two connections are open when the reset comes, so a camsim that closed only one of them would
// fail.
TEST(CamsimEvents, AResetEndsEveryTcpConnection) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0", "--json", "--event", "300ms:reset"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    Fd a(camsimtest::connectTcp(static_cast<unsigned>(std::stoul(camsim.port()))));
    Fd b(camsimtest::connectTcp(static_cast<unsigned>(std::stoul(camsim.port()))));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(camsimtest::closedByPeer(a.get(), waitMs));
    EXPECT_TRUE(camsimtest::closedByPeer(b.get(), waitMs));
    // A connection made after it is served.
    Fd c(camsimtest::connectTcp(static_cast<unsigned>(std::stoul(camsim.port()))));
    ASSERT_TRUE(camsimtest::writeAll(c.get(), zoomAsk));
    EXPECT_EQ(camsimtest::readMessages(c.get(), 1, waitMs).size(), 1u);
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_NE(camsim.process.output().find("\"event\":\"camsim_event\",\"time_ms\":"), std::string::npos);
}

TEST(CamsimEvents, ADropAnswersNothingAndRecordsWhatItDropped) {
    const std::string record = tempPath("event-drop-");
    Camsim camsim(CAMSIM_PATH,
                  {"--listen", "tcp:0", "--json", "--event", "200ms:drop=700ms", "--record", record});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    Fd line(camsimtest::connectTcp(static_cast<unsigned>(std::stoul(camsim.port()))));
    // Sent any earlier, the inquiry could reach a camera that is still there and be answered.
    ASSERT_TRUE(camsim.process.waitForLine("\"phase\":\"begins\"", waitMs)) << camsim.process.output();
    ASSERT_TRUE(camsimtest::writeAll(line.get(), zoomAsk));
    // The 300 ms of listening fit into the 700 ms drop, which began just before.
    EXPECT_TRUE(camsimtest::readMessages(line.get(), 1, 300).empty()) << "the camera is away";
    ASSERT_TRUE(camsim.process.waitForLine("\"phase\":\"ends\"", waitMs)) << camsim.process.output();
    // The inquiry is sent again because the first was dropped, not kept for later; exactly one
    // answer is read.
    ASSERT_TRUE(camsimtest::writeAll(line.get(), zoomAsk));
    const auto answer = camsimtest::readMessages(line.get(), 1, waitMs);
    ASSERT_EQ(answer.size(), 1u) << "answered again once it is back";
    // Eight characters are the first three bytes: the camera's address, the mark of an inquiry's
    // answer and a first zoom nibble of zero.
    EXPECT_EQ(answer[0].substr(0, 8), "90 50 00");
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string recorded = readFile(record);
    std::remove(record.c_str());
    std::size_t begins = 0, dropped = 0;
    // The record tells of a drop in two ways: a line of direction event when it begins, and the
    // label in the fault field of each message lost to it. The first must be there once, the
    // second at least once.
    for (const record::Line &l : record::readLines(recorded)) {
        if (l.direction == "event" && l.name == "drop" && l.text("label") == "drop=700ms" &&
            l.text("phase") == "begins") {
            ++begins;
        }
        if (l.fault == "event drop=700ms") {
            ++dropped;
            EXPECT_EQ(l.direction, "message") << recorded;
            EXPECT_EQ(l.bytes, "81 09 04 47 FF") << recorded;
        }
    }
    EXPECT_EQ(begins, 1u) << recorded;
    EXPECT_GE(dropped, 1u) << recorded;
    // Nothing of camsim's silence is charged to the controller.
    EXPECT_NE(camsim.process.output().find("\"rules_broken\":0"), std::string::npos) << camsim.process.output();
}

TEST(CamsimEvents, APowerCycleOnALineEndsWithANetworkChange) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "pty", "--event", "200ms:power-cycle=500ms"});
    const auto pty = camsimtest::listeningPty(camsim.line);
    ASSERT_TRUE(pty) << camsim.line;
    Fd line(camsimtest::openLine(*pty));
    ASSERT_TRUE(line.ok());
    // Without --json the event is announced as plain text, so the wait looks for the words and not
    // for a phase field.
    ASSERT_TRUE(camsim.process.waitForLine("power-cycle=500ms begins", waitMs)) << camsim.process.output();
    ASSERT_TRUE(camsimtest::writeAll(line.get(), zoomAsk));
    // The first message to arrive must be the network change itself. An answer to the inquiry sent
    // during the boot would come in its place and fail the comparison.
    const auto got = camsimtest::readMessages(line.get(), 1, waitMs);
    ASSERT_EQ(got.size(), 1u) << "nothing while it boots, then the network change";
    EXPECT_EQ(got[0], "90 38 FF");
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

// Over IP the camera that comes up expects each sender's number afresh:
// a number that would have jumped before is taken, and no network change
// comes over IP.
TEST(CamsimEvents, APowerCycleOverIpExpectsSequenceNumbersAfresh) {
    // Strict sequence checking is what gives this case its meaning: without it a jump in the
    // numbers might pass with no power cycle at all.
    Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0", "--json", "--strict-sequence", "--event",
                                "300ms:power-cycle=300ms"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const unsigned port = static_cast<unsigned>(std::stoul(camsim.port()));
    Fd socket(camsimtest::udpSocket());
    ASSERT_TRUE(camsimtest::sendDatagram(socket.get(), port, camsimtest::datagram(0x0110, 1, zoomAsk)));
    ASSERT_TRUE(camsimtest::receiveDatagram(socket.get(), waitMs));
    // The next datagram has to wait for the end of the boot, or it would be lost with the camera
    // away.
    ASSERT_TRUE(camsim.process.waitForLine("\"phase\":\"ends\"", waitMs)) << camsim.process.output();
    // The number goes from 1 to 40, a jump that only a camera with no memory of the 1 takes as the
    // start of a new count.
    ASSERT_TRUE(camsimtest::sendDatagram(socket.get(), port, camsimtest::datagram(0x0110, 40, zoomAsk)));
    const auto answer = camsimtest::receiveDatagram(socket.get(), waitMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(camsimtest::hex(*answer).substr(0, 5), "01 11") << camsimtest::hex(*answer) << ": answered, no 0F 01";
    EXPECT_FALSE(camsimtest::receiveDatagram(socket.get(), 200)) << "no network change over IP";
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

TEST(CamsimEvents, ASpuriousErrorReachesAControllerThatAskedNothing) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0", "--json", "--event", "400ms:spurious-error"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    const unsigned port = static_cast<unsigned>(std::stoul(camsim.port()));
    Fd socket(camsimtest::udpSocket());
    // The one inquiry makes this socket known to camsim, which needs an address to send the error
    // to. Its answer is read first, so nothing is owed when the error comes.
    ASSERT_TRUE(camsimtest::sendDatagram(socket.get(), port, camsimtest::datagram(0x0110, 7, zoomAsk)));
    const auto answer = camsimtest::receiveDatagram(socket.get(), waitMs);
    ASSERT_TRUE(answer);
    const auto error = camsimtest::receiveDatagram(socket.get(), waitMs);
    ASSERT_TRUE(error) << "the error, unasked";
    // The whole datagram is compared, header included, so the error must carry 7, the number of
    // the last message from this controller. Its payload is the VISCA syntax error.
    EXPECT_EQ(camsimtest::hex(*error), camsimtest::hex(camsimtest::datagram(0x0111, 7, {0x90, 0x60, 0x02, 0xFF})));
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_NE(camsim.process.output().find("\"rules_broken\":0"), std::string::npos) << camsim.process.output();
}

// The exam's record for its one controller.
Json examOf(const std::string &output) {
    const std::vector<Json> lines = testsupport::jsonLines(output);
    const std::vector<Json> exams = testsupport::events(lines, "exam");
    // None or several exam lines give a null Json, which fails the callers' is_object check before
    // a field is read.
    return exams.size() == 1 ? exams.front() : Json();
}

// A shorter schedule than the exam's own (24 s), with room after each
// event for a reconnect's backoff (at most 1 s between tries).
const std::vector<std::string> shortSchedule = {"--event", "1s:reset", "--event", "2.5s:drop=1s",
                                                "--event", "6s:spurious-error", "--event",
                                                "7s:power-cycle=1s"};

// The scheme goes into camsim's --listen, ptzhost's --port and the controller name expected in the
// exam; the name only labels the test.
struct Transport {
    const char *name;
    const char *scheme;
};

class PtzhostExam : public ::testing::TestWithParam<Transport> {};

TEST_P(PtzhostExam, WithReconnectItRecoversFromEveryEvent) {
    const std::string scheme = GetParam().scheme;
    std::vector<std::string> args = {"--listen", scheme + ":0", "--json", "--exam", "--seed", "1"};
    args.insert(args.end(), shortSchedule.begin(), shortSchedule.end());
    Camsim camsim(CAMSIM_PATH, args);
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    std::string script = "move 3000 0 0\n";
    // The 34 waits of 500 ms make 17 s of steady asking, well past the last event, which is over
    // at 8 s. After each event there is thus a fresh inquiry whose answer can show recovery.
    for (int k = 0; k < 34; ++k) {
        script += "wait 500ms\ninquire zoom-position\n";
    }
    script += "stop\n";
    std::vector<std::string> argv = {PTZHOST_PATH, "--reconnect", "--port", scheme + ":127.0.0.1:" + camsim.port()};
    // Local port 0 leaves the choice of a free port to the system, so the case does not depend on
    // a fixed one.
    if (scheme == "udp") {
        argv.insert(argv.end(), {"--local-port", "0"});
    }
    argv.push_back(testsupport::writeTempFile("ptzhost-exam.ptz", script));
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start(argv));
    // Camsim is waited for first, since it decides when the exam is over. Ptzhost may still be in
    // its script then, so it is stopped afterwards and its result is not checked.
    EXPECT_EQ(camsim.process.wait(20000), 0) << "the exam ends by itself";
    ptzhost.stop(SIGTERM, waitMs);
    const Json exam = examOf(camsim.process.output());
    ASSERT_TRUE(exam.is_object()) << camsim.process.output();
    EXPECT_EQ(exam.value("controller", ""), scheme + " 127.0.0.1");
    // The default is false, so an exam line without the field fails as well.
    EXPECT_TRUE(exam.value("recovered", false)) << exam;
    const Json events = exam["events"];
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]["applies"], scheme == "tcp") << "a reset concerns TCP only";
    for (const Json &e : events) {
        // An event that does not apply to the transport needs no answer time, as with the reset
        // over UDP.
        if (e["applies"] == true) {
            EXPECT_TRUE(e["answered_ms"].is_number()) << e;
        }
    }
    // Only TCP has a connection to lose, so only there must the reset be noticed. The limit of
    // 2000 ms leaves room for a full backoff of 1 s.
    if (scheme == "tcp") {
        EXPECT_TRUE(events[0]["noticed_ms"].is_number()) << "it connected again";
        EXPECT_LT(events[0]["noticed_ms"].get<int>(), 2000) << events[0];
    }
}

// The last argument names the cases Tcp and Udp in place of their index; such names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Transports, PtzhostExam,
                         ::testing::Values(Transport{"Tcp", "tcp"}, Transport{"Udp", "udp"}),
                         [](const ::testing::TestParamInfo<Transport> &i) { return std::string(i.param.name); });

TEST(PtzhostExamWithoutReconnect, NeverRecoversFromAResetAndGradeSaysSo) {
    Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0", "--json", "--exam", "--grade", "--event", "1s:reset"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    std::string script;
    // The script asks for about 6 s, so the reset at 1 s falls in the middle of it. Each round
    // asks before it waits, which lets camsim know the controller before the reset.
    for (int k = 0; k < 12; ++k) {
        script += "inquire zoom-position\nwait 500ms\n";
    }
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start({PTZHOST_PATH, "--port", "tcp:127.0.0.1:" + camsim.port(),
                               testsupport::writeTempFile("ptzhost-exam-once.ptz", script)}));
    // With --grade a controller that did not recover turns the exit status into 1, where the exam
    // that went well ended with 0.
    EXPECT_EQ(camsim.process.wait(15000), 1) << camsim.process.output();
    EXPECT_NE(ptzhost.finish(waitMs).exitCode, 0) << "a lost camera ends its run";
    const Json exam = examOf(camsim.process.output());
    ASSERT_TRUE(exam.is_object()) << camsim.process.output();
    // Here the default is true, so a missing field cannot pass for a failed recovery.
    EXPECT_FALSE(exam.value("recovered", true)) << exam;
    EXPECT_TRUE(exam["events"][0]["answered_ms"].is_null()) << exam;
    // The reset is camsim's: the controller's card holds no breach for it.
    EXPECT_NE(camsim.process.output().find("\"rules_broken\":0"), std::string::npos) << camsim.process.output();
}

} // namespace
