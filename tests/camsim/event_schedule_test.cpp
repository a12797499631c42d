// The --event parser, the exam's schedule and the exam itself, on the
// caller's clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camsim_app/event_schedule.h"
#include "camsim_app/exam.h"
#include "camsim_app/options.h"

namespace {

using camsim::app::EventKind;
using camsim::app::ScheduledEvent;

// Checks the parser of event texts with a table, then the options, the schedule and the key, and
// last feeds an Exam by hand. No socket or real clock takes part in the exam cases: each call to
// message, answered, began or spurious brings its own time in milliseconds. The calls are made in
// time order, and outcomes are read after the last of them. A peer goes in with its port, but
// results are asked for by the key without it.
struct EventCase {
    const char *text;
    std::optional<ScheduledEvent> want; // nothing: refused
    const char *why = "";               // part of the reason when refused
};

class EventForms : public ::testing::TestWithParam<EventCase> {};

// The ASSERT ends the case when only one side holds a value, so both dereferences below it are
// reached with a value on each side.
TEST_P(EventForms, AreTakenOrRefusedWithAReason) {
    std::string why;
    const auto got = camsim::app::parseEvent(GetParam().text, why);
    ASSERT_EQ(got.has_value(), GetParam().want.has_value()) << GetParam().text << ": " << why;
    if (got) {
        EXPECT_EQ(*got, *GetParam().want) << GetParam().text;
    } else {
        // The reason only has to contain the table's words, so the text around them may change
        // without breaking a row.
        EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
    }
}

// A number without a unit counts as seconds, so 7 becomes 7000 ms, and decimals are read by place:
// 1.05s is 1050 ms, not 1500. 86400s is the longest time taken here and 86401s is refused. The
// twenty-digit number does not fit in 64 bits and must be refused, not wrapped round to a small
// time.
INSTANTIATE_TEST_SUITE_P(
    Table, EventForms,
    ::testing::Values(EventCase{"5s:reset", ScheduledEvent{5000, EventKind::reset, 0}},
                      EventCase{"1500ms:drop=2s", ScheduledEvent{1500, EventKind::drop, 2000}},
                      EventCase{"2.5s:power-cycle=3", ScheduledEvent{2500, EventKind::powerCycle, 3000}},
                      EventCase{"0:spurious-error", ScheduledEvent{0, EventKind::spuriousError, 0}},
                      EventCase{"7:drop=250ms", ScheduledEvent{7000, EventKind::drop, 250}},
                      EventCase{"1.05s:drop=0.5s", ScheduledEvent{1050, EventKind::drop, 500}},
                      EventCase{"86400s:reset", ScheduledEvent{86400000, EventKind::reset, 0}},
                      EventCase{"reset", std::nullopt, "expected T:NAME"},
                      EventCase{"5s:", std::nullopt, "unknown event ''"},
                      EventCase{"5s:reboot", std::nullopt, "unknown event 'reboot'"},
                      EventCase{"5s:reset=1", std::nullopt, "takes no value"},
                      EventCase{"5s:spurious-error=2", std::nullopt, "takes no value"},
                      EventCase{"5s:drop", std::nullopt, "needs how long"},
                      EventCase{"5s:drop=", std::nullopt, "needs how long"},
                      EventCase{"5s:drop=0", std::nullopt, "needs how long"},
                      EventCase{"5s:power-cycle=x", std::nullopt, "needs how long"},
                      EventCase{"-1s:reset", std::nullopt, "not a duration"},
                      EventCase{"1.2345s:reset", std::nullopt, "not a duration"},
                      EventCase{"5m:reset", std::nullopt, "not a duration"},
                      EventCase{":reset", std::nullopt, "not a duration"},
                      EventCase{"86401s:reset", std::nullopt, "not a duration"},
                      EventCase{"99999999999999999999ms:reset", std::nullopt, "not a duration"}));

// The events are given as 9 s, 1 s, 5 s and must come out as 1 s, 5 s, 9 s. One of them uses the
// --event=VALUE form, so both spellings are covered.
TEST(CamsimEventOptions, AreSortedByTimeAndTheExamIsTaken) {
    camsim::app::Options o;
    std::string error;
    ASSERT_TRUE(camsim::app::parseOptions(
        {"--event", "9s:reset", "--event=1s:drop=2s", "--event", "5s:spurious-error", "--exam"}, o, error))
        << error;
    ASSERT_EQ(o.events.size(), 3u);
    EXPECT_EQ(o.events[0].atMs, 1000u);
    EXPECT_EQ(o.events[1].atMs, 5000u);
    EXPECT_EQ(o.events[2].atMs, 9000u);
    EXPECT_TRUE(o.exam);
    // The refusal reuses o, so only the return value and the error text are looked at from here
    // on.
    EXPECT_FALSE(camsim::app::parseOptions({"--event", "5s:nap"}, o, error));
    EXPECT_EQ(error, "invalid argument '5s:nap' for '--event': unknown event 'nap': expected reset, drop=D, "
                     "power-cycle=B or spurious-error");
}

// The seed alone decides the times: 7 gives an equal schedule twice and 8 a different one. The
// kinds must come in the fixed order listed below.
TEST(CamsimExamSchedule, HasEachEventOnceAndTheSameSeedGivesTheSameTimes) {
    const auto a = camsim::app::examSchedule(7);
    EXPECT_EQ(a, camsim::app::examSchedule(7));
    EXPECT_NE(a, camsim::app::examSchedule(8));
    ASSERT_EQ(a.size(), 4u);
    const EventKind kinds[] = {EventKind::reset, EventKind::drop, EventKind::spuriousError, EventKind::powerCycle};
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].kind, kinds[i]);
        if (i > 0) {
            // An event may begin at the very moment the one before it is over, but no earlier, so
            // that each delay can be put down to one event.
            EXPECT_GE(a[i].atMs, a[i - 1].backMs()) << "events do not overlap";
        }
    }
    // The tail is counted from when the last event is over, not from when it begins, so a long
    // power cycle takes nothing from the time left to recover.
    EXPECT_EQ(camsim::app::examEndMs(a), a.back().backMs() + camsim::app::examTailMs);
}

// A controller that connects again usually has a new port, so the port is left out of the key. The
// IPv6 host has colons of its own, so cutting at the first colon would break it; a pty has no port
// and stays whole.
TEST(CamsimExamKey, KnowsAControllerByItsHostAcrossConnections) {
    EXPECT_EQ(camsim::app::examKey("tcp 127.0.0.1:40312"), "tcp 127.0.0.1");
    EXPECT_EQ(camsim::app::examKey("udp [::1]:5555"), "udp [::1]");
    EXPECT_EQ(camsim::app::examKey("pty /dev/pts/4"), "pty /dev/pts/4");
}

// A pan running as a drop begins; the controller notices with IF_Clear,
// stops it and is answered once the camera is back.
const std::vector<std::uint8_t> ifClear = {0x88, 0x01, 0x00, 0x01, 0xFF};
// The two bytes before FF give the directions: 02 03 pans with the tilt still, while 03 03 in
// panStop stops both. The speeds are the same in the two frames.
const std::vector<std::uint8_t> pan = {0x81, 0x01, 0x06, 0x01, 0x10, 0x10, 0x02, 0x03, 0xFF};
const std::vector<std::uint8_t> panStop = {0x81, 0x01, 0x06, 0x01, 0x10, 0x10, 0x03, 0x03, 0xFF};
// An inquiry calls for an answer but starts no drive, so it can show recovery without adding to
// drivesLeft.
const std::vector<std::uint8_t> zoomAsk = {0x81, 0x09, 0x04, 0x47, 0xFF};

TEST(CamsimExam, MeasuresNoticeAnswerAndTheDrivesLeft) {
    camsim::app::Exam exam({{1000, EventKind::drop, 2000}, {5000, EventKind::reset, 0}});
    exam.message(100, "tcp 127.0.0.1:1000", pan);
    exam.answered(101, "tcp 127.0.0.1:1000");
    // The first argument is the event's index in the schedule given to the constructor.
    exam.began(0, 1000);
    exam.message(1500, "tcp 127.0.0.1:1000", zoomAsk); // swallowed
    exam.message(2000, "tcp 127.0.0.1:1000", ifClear); // noticed
    exam.message(3100, "tcp 127.0.0.1:1000", panStop);
    exam.answered(3101, "tcp 127.0.0.1:1000");
    // This pan comes after the stop at 3100, so a drive is running again when the reset begins.
    exam.message(3200, "tcp 127.0.0.1:1000", pan); // a pan held, sent again
    exam.began(1, 5000);
    exam.message(5400, "tcp 127.0.0.1:2000", ifClear); // a new connection, then IF_Clear
    exam.answered(5401, "tcp 127.0.0.1:2000");         // only IF_Clear: not yet answered
    exam.message(5500, "tcp 127.0.0.1:2000", zoomAsk);
    exam.answered(5510, "tcp 127.0.0.1:2000");

    ASSERT_EQ(exam.controllers(), std::vector<std::string>{"tcp 127.0.0.1"});
    const auto o = exam.outcomes("tcp 127.0.0.1");
    ASSERT_EQ(o.size(), 2u);
    // Both figures count from the beginning of the event, not its end: 2000 - 1000 = 1000 to
    // notice, and 3101 - 1000 = 2101 to be answered.
    EXPECT_EQ(o[0].noticedMs, 1000u);
    EXPECT_EQ(o[0].answeredMs, 2101u);
    EXPECT_TRUE(o[0].drivesLeft.empty()) << "stopped once the camera was back";
    EXPECT_EQ(o[1].noticedMs, 400u);
    // Counted from 5000, the answer at 5510 gives 510. The answer to IF_Clear at 5401 would have
    // given 401.
    EXPECT_EQ(o[1].answeredMs, 510u);
    EXPECT_EQ(o[1].drivesLeft, std::vector<std::string>{"pan-tilt"}) << "never stopped after the reset";
    EXPECT_TRUE(exam.allRecovered());
    EXPECT_NE(exam.json("tcp 127.0.0.1").find("\"noticed_ms\":1000,\"answered_ms\":2101"), std::string::npos)
        << exam.json("tcp 127.0.0.1");
}

TEST(CamsimExam, AControllerSilentAfterAnEventNeverRecoversAndAResetSparesUdp) {
    camsim::app::Exam exam({{1000, EventKind::reset, 0}, {2000, EventKind::powerCycle, 1000}});
    exam.message(100, "udp 127.0.0.1:9", zoomAsk);
    exam.message(100, "tcp 127.0.0.1:7", zoomAsk);
    exam.began(0, 1000);
    exam.message(1200, "udp 127.0.0.1:9", zoomAsk);
    exam.answered(1201, "udp 127.0.0.1:9");
    exam.began(1, 2000);
    // No answered call follows this message, so the time runs on to the answer at 3510, which is
    // 3510 - 2000 = 1510 after the event began.
    exam.message(2500, "udp 127.0.0.1:9", zoomAsk); // while booting: not answered
    exam.message(3500, "udp 127.0.0.1:9", zoomAsk);
    exam.answered(3510, "udp 127.0.0.1:9");

    const auto udp = exam.outcomes("udp 127.0.0.1");
    EXPECT_FALSE(udp[0].applies);
    EXPECT_EQ(udp[1].answeredMs, 1510u);
    EXPECT_FALSE(udp[1].noticedMs) << "no RESET, no IF_Clear";
    // The reset does not apply to UDP, so recovery rests on the power cycle alone.
    EXPECT_TRUE(exam.recovered("udp 127.0.0.1"));
    const auto tcp = exam.outcomes("tcp 127.0.0.1");
    EXPECT_TRUE(tcp[0].applies);
    EXPECT_FALSE(tcp[0].answeredMs);
    EXPECT_FALSE(exam.recovered("tcp 127.0.0.1"));
    // One controller that stays silent is enough to make this false, though the UDP one has
    // recovered.
    EXPECT_FALSE(exam.allRecovered());
    EXPECT_NE(exam.text("tcp 127.0.0.1").find("NEVER RECOVERED"), std::string::npos) << exam.text("tcp 127.0.0.1");
}

TEST(CamsimExam, ASpuriousErrorWhileAReplyIsOwedAndTheMessageSentAgain) {
    camsim::app::Exam exam({{1000, EventKind::spuriousError, 0}});
    exam.message(900, "udp 127.0.0.1:9", zoomAsk);
    exam.began(0, 1000);
    // The last argument says that a reply was owed: the inquiry sent at 900 has had no answer yet.
    exam.spurious(1000, "udp 127.0.0.1:9", true);
    exam.message(1100, "udp 127.0.0.1:9", zoomAsk);
    exam.answered(1110, "udp 127.0.0.1:9");
    const auto o = exam.outcomes("udp 127.0.0.1");
    EXPECT_EQ(o[0].errorsWhileWaiting, 1u);
    // The message at 1100 has the same bytes as the one at 900, which makes it a repeat; its
    // answer at 1110 is 110 ms after the event.
    EXPECT_TRUE(o[0].resentAfterError);
    EXPECT_EQ(o[0].answeredMs, 110u);
    EXPECT_TRUE(o[0].drivesLeft.empty());
}

} // namespace
