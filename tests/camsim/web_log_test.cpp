// What camsim's web page shows: the last messages with the replies matched
// to them, fed by a chain on the virtual clock as camsim's loop feeds it,
// and the state record read back with the web layer's JSON reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim/chain.h"
#include "camsim/optics.h"
#include "chain_support.h"
#include "camsim_web/message_log.h"
#include "camsim_web/state_json.h"
#include "web/json.h"

namespace {

using camsimtest::Bytes;

// Replays timed VISCA messages into a simulated camera chain on a virtual clock and checks what
// the message log and the state record say of them. For each message the driver passes on the
// replies due so far, gives the message to the chain, logs it, and passes on replies again, so the
// log meets events in time order. The table tests flatten the log to one text line per message and
// compare that with the expected lines. The other tests cover how many messages are kept, the
// field of view over the zoom range, and the JSON built from the same chain and log.
struct Sent {
    std::uint64_t atMs;
    Bytes message;
    std::uint64_t tag = 1;
    const char *controller = "127.0.0.1:40000";
};

// The chain and the log side by side, as camsim's loop drives them.
struct Line {
    explicit Line(camsim::ChainOptions options = {}) : chain(options) {}

    // Moves the replies due up to t from the chain into the log, each under its own time rather
    // than t.
    void drainTo(std::uint64_t t) {
        camsimtest::drainTo(chain, t, [&](const camsim::TimedReply &r) { log.reply(r.atMs, r); });
    }
    // The messages must come in order of time, with untilMs no earlier than the last, since the
    // virtual clock only runs forward here. The last drain lets running jobs complete: an untilMs
    // too small leaves them shown as waiting.
    void run(const std::vector<Sent> &sent, std::uint64_t untilMs) {
        for (const Sent &s : sent) {
            drainTo(s.atMs);
            // The count of unanswered messages is taken before receive, because receive is what
            // may raise it. An unchanged count tells the log that some camera took the message and
            // replies can be expected; a raised one marks a message like 85 09 04 47 FF on a chain
            // of one camera.
            const std::uint64_t before = chain.unanswered();
            const visca::Decoded d = chain.receive(s.atMs, s.message, s.tag);
            log.message(s.atMs, s.message, d, chain.unanswered() == before, s.tag, s.controller);
            // Replies due at the very moment of the message can only be matched once the message
            // is in the log, so this second drain comes after log.message.
            drainTo(s.atMs);
        }
        drainTo(untilMs);
    }
    // "81 01 06 04 FF <- 90 41 FF, 90 51 FF" for each message, oldest first.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const camsim::webpage::LoggedMessage &m : log.messages()) {
            std::string line = m.bytes + " <-";
            for (std::size_t i = 0; i < m.replies.size(); ++i) {
                line.append(i == 0 ? " " : ", ").append(m.replies[i].bytes);
            }
            // Every state other than nothing gets the same mark, so a table line can't tell which
            // kind of reply is still to come.
            if (m.waiting != camsim::webpage::LoggedMessage::Waiting::nothing) {
                line.append(" (waiting)");
            }
            out.push_back(line);
        }
        return out;
    }

    camsim::Chain chain;
    camsim::webpage::MessageLog log;
};

const Bytes homeJob{0x81, 0x01, 0x06, 0x04, 0xFF};
// The pan is spread over four nibbles, 0 F A 0, which is 0x0FA0 = 4000 hundredths or 40 degrees.
// At 10 degrees a second the move takes about 4 s, long enough for the later messages in the table
// to arrive while it runs.
const Bytes absoluteFar{0x81, 0x01, 0x06, 0x02, 0x28, 0x28, 0x00, 0x0F, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
const Bytes zoomTele{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
const Bytes zoomInquiry{0x81, 0x09, 0x04, 0x47, 0xFF};
// The 0x77 is no zoom direction, so the camera answers with the syntax error 90 60 02 FF and opens
// no socket.
const Bytes bad{0x81, 0x01, 0x04, 0x07, 0x77, 0xFF};

// One row of the table: the options start with the number of cameras, then the reply delay in
// milliseconds, and shown holds the expected lines in the form Line::shown builds.
struct Case {
    const char *name;
    camsim::ChainOptions options;
    std::vector<Sent> sent;
    std::uint64_t untilMs;
    std::vector<std::string> shown;
};

class Matching : public testing::TestWithParam<Case> {};

TEST_P(Matching, PutsEachReplyUnderTheMessageItAnswers) {
    const Case &c = GetParam();
    Line line(c.options);
    line.run(c.sent, c.untilMs);
    EXPECT_EQ(line.shown(), c.shown);
    // A reply that found no message would be missing from the lines without saying why; this count
    // shows it directly.
    EXPECT_EQ(line.log.unmatched(), 0u);
}

// Replies name their sender in the first byte, 0x80 plus 0x10 times the address: camera 1 gives
// 90, camera 2 A0, camera 3 B0. The low digit of 41 and 51 is the socket, which ties a late
// completion to its job. In the first row the move starts at 0 ms and ends near 4000 ms, yet its
// 90 51 FF must go under the first message and not under those of 100 and 200 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, Matching,
    testing::Values(
        Case{"a job completes after later messages were answered",
             {},
             {{0, absoluteFar}, {100, zoomInquiry}, {200, bad}},
             10000,
             {"81 01 06 02 28 28 00 0F 0A 00 00 00 00 00 FF <- 90 41 FF, 90 51 FF",
              "81 09 04 47 FF <- 90 50 00 00 00 00 FF", "81 01 04 07 77 FF <- 90 60 02 FF"}},
        Case{"two jobs on two sockets, the third refused",
             {},
             {{0, absoluteFar}, {10, homeJob}, {20, zoomTele}},
             20000,
             {"81 01 06 02 28 28 00 0F 0A 00 00 00 00 00 FF <- 90 41 FF, 90 51 FF",
              "81 01 06 04 FF <- 90 42 FF, 90 52 FF", "81 01 04 07 02 FF <- 90 60 03 FF"}},
        Case{"a cancel ends the job in its socket",
             {},
             {{0, absoluteFar}, {100, {0x81, 0x21, 0xFF}}, {200, {0x81, 0x22, 0xFF}}},
             1000,
             {"81 01 06 02 28 28 00 0F 0A 00 00 00 00 00 FF <- 90 41 FF, 90 61 04 FF",
              "81 21 FF <- 90 61 04 FF", "81 22 FF <- 90 62 05 FF"}},
        Case{"a job still under way waits for its completion",
             {},
             {{0, absoluteFar}},
             100,
             {"81 01 06 02 28 28 00 0F 0A 00 00 00 00 00 FF <- 90 41 FF (waiting)"}},
        Case{"controllers on their own ways back",
             {},
             {{0, absoluteFar, 1}, {10, zoomInquiry, 2}, {20, zoomTele, 1}},
             10000,
             {"81 01 06 02 28 28 00 0F 0A 00 00 00 00 00 FF <- 90 41 FF, 90 51 FF",
              "81 09 04 47 FF <- 90 50 00 00 00 00 FF", "81 01 04 07 02 FF <- 90 42 FF, 90 52 FF"}},
        Case{"each camera of a chain answers its own",
             {3},
             {{0, {0x82, 0x01, 0x06, 0x04, 0xFF}}, {0, zoomInquiry}, {0, {0x88, 0x30, 0x01, 0xFF}},
              {0, {0x83, 0x09, 0x04, 0x47, 0xFF}}},
             1000,
             {"82 01 06 04 FF <- A0 41 FF, A0 51 FF", "81 09 04 47 FF <- 90 50 00 00 00 00 FF",
              "88 30 01 FF <- 88 30 04 FF", "83 09 04 47 FF <- B0 50 00 00 00 00 FF"}},
        Case{"a message no camera takes waits for nothing",
             {},
             {{0, {0x85, 0x09, 0x04, 0x47, 0xFF}}},
             100,
             {"85 09 04 47 FF <-"}},
        Case{"replies sent late by the reply delay",
             {1, 350},
             {{0, zoomTele}, {100, zoomInquiry}},
             1000,
             // zoom tele at 1024 steps/s for 100 ms: 0x66
             {"81 01 04 07 02 FF <- 90 41 FF, 90 51 FF", "81 09 04 47 FF <- 90 50 00 00 06 06 FF"}}),
    [](const testing::TestParamInfo<Case> &p) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so other
        // characters become underscores. Two rows must not end up with the same name. The cast
        // matters because isalnum is undefined for negative char values.
        std::string name;
        for (const char ch : std::string(p.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// Fifty messages go in at 0 to 49 ms. With the first ten dropped, the oldest one left is that of
// 10 ms, and only the very last names the pty.
TEST(MessageLog, KeepsTheLastFortyAndNamesTheController) {
    Line line;
    std::vector<Sent> sent;
    for (std::uint64_t i = 0; i < 50; ++i) {
        sent.push_back({i, zoomInquiry, 7, i == 49 ? "pty" : "127.0.0.1:1"});
    }
    line.run(sent, 100);
    ASSERT_EQ(line.log.messages().size(), camsim::webpage::MessageLog::kept);
    EXPECT_EQ(line.log.messages().front().timeMs, 10u);
    EXPECT_EQ(line.log.messages().back().controller, "pty");
    EXPECT_EQ(line.log.messages().back().meaning, "zoom position inquiry");
}

// The zoom divides the tangent of the half angle, not the angle itself: tan(24) / 25 = 0.0178,
// whose angle doubled is 2.04 degrees, where 48 / 25 would give 1.92. The height is 3/4 of the
// width, so tan(24) * 0.75 gives 36.93 degrees.
TEST(FieldOfView, NarrowsTwentyFiveTimesFromWideToTele) {
    EXPECT_NEAR(camsim::fieldOfView(0x0000).horizontal, 48.0, 1e-9);
    EXPECT_NEAR(camsim::fieldOfView(0x0000).vertical, 36.93, 0.01);
    EXPECT_NEAR(camsim::fieldOfView(0x4000).horizontal, 2.04, 0.01);
    const double middle = camsim::fieldOfView(0x2000).horizontal;
    EXPECT_LT(middle, 48.0);
    EXPECT_GT(middle, 2.04);
    // Positions past the tele end 0x4000 count as the tele end.
    EXPECT_EQ(camsim::fieldOfView(0xFFFF).horizontal, camsim::fieldOfView(0x4000).horizontal);
}

// Gives -9999 for a missing key or a value that is no number, which none of the tests expects, so
// the comparison fails instead of a null pointer being read.
double number(const web::JsonValue &object, const char *key) {
    const web::JsonValue *v = object.find(key);
    return v != nullptr && v->kind == web::JsonValue::Kind::number ? v->number : -9999;
}

TEST(StateRecord, IsJsonWithEveryCameraItsRangesLimitsAndMessages) {
    Line line({2});
    // Pan right at 0x28 (10 deg/s) for 2 s on camera 2, and the up-right
    // corner's limit set to pan 60, tilt 45 on camera 1.
    line.run({{0, {0x82, 0x01, 0x06, 0x01, 0x28, 0x28, 0x02, 0x03, 0xFF}},
              {2000, {0x82, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF}},
              {2000, {0x81, 0x01, 0x06, 0x07, 0x00, 0x01, 0x01, 0x07, 0x07, 0x00, 0x01, 0x01, 0x09, 0x04, 0xFF}}},
             2500);
    const camsim::webpage::LineInfo info{{"tcp 127.0.0.1:5678", "udp 127.0.0.1:52381"}, "none", 0};
    std::string why;
    const auto all = web::parseJson(camsim::webpage::stateRecord(2500, camsim::webpage::stateMembers(line.chain, line.log, info)), why);
    ASSERT_TRUE(all) << why;
    EXPECT_EQ(all->find("event")->text, "state");
    EXPECT_EQ(number(*all, "time_ms"), 2500);
    EXPECT_EQ(all->find("line")->find("transport")->text, "tcp");
    EXPECT_EQ(all->find("line")->find("address")->text, "127.0.0.1:5678");
    EXPECT_EQ(all->find("line")->find("listening")->items.at(1).text, "udp 127.0.0.1:52381");
    // Without a list of controllers passed in, the member is left out altogether rather than
    // written empty.
    EXPECT_EQ(all->find("controllers"), nullptr);
    const auto &cameras = all->find("cameras")->items;
    ASSERT_EQ(cameras.size(), 2u);
    // Two seconds at 10 degrees a second make 20, and the stop at 2000 ms keeps it there until the
    // record is taken at 2500 ms.
    EXPECT_EQ(number(cameras[1], "pan_degrees"), 20);
    EXPECT_EQ(number(cameras[1], "tilt_degrees"), 0);
    EXPECT_EQ(cameras[0].find("pan_limits")->items[1].number, 60);
    EXPECT_EQ(cameras[0].find("tilt_limits")->items[1].number, 45);
    EXPECT_EQ(cameras[0].find("pan_range")->items[0].number, -170);
    EXPECT_EQ(cameras[0].find("tilt_range")->items[1].number, 90);
    EXPECT_EQ(number(*cameras[0].find("field_of_view"), "horizontal"), 48);
    EXPECT_EQ(cameras[0].find("power")->text, "on");
    EXPECT_EQ(all->find("messages")->items.size(), 3u);
    EXPECT_EQ(all->find("messages")->items[0].find("controller")->text, "127.0.0.1:40000");

    // One camera: its own messages, and the controllers' card when there is one.
    const auto second = web::parseJson(
        camsim::webpage::stateRecord(2500, camsim::webpage::stateMembers(line.chain, line.log, info, 2, "[{\"name\":\"a\"}]")),
        why);
    ASSERT_TRUE(second) << why;
    ASSERT_EQ(second->find("cameras")->items.size(), 1u);
    EXPECT_EQ(number(second->find("cameras")->items[0], "camera"), 2);
    // Two of the three messages were addressed to camera 2; the limit set on camera 1 is left out.
    EXPECT_EQ(second->find("messages")->items.size(), 2u);
    EXPECT_EQ(second->find("controllers")->items[0].find("name")->text, "a");
}

} // namespace
