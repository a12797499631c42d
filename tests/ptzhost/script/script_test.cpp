// The script language: what each line turns into, and the message for each
// kind of bad line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovax.h"
#include "script/command.h"
#include "script/script.h"

namespace {

using ptzhost::Step;
using ptzhost::StepKind;

// Parses under the default rules and fails the test on any error, yet still returns the steps.
// Callers therefore assert the number of steps before they index into them.
std::vector<Step> parseOk(const std::string &text) {
    std::vector<std::string> errors;
    std::vector<Step> steps = ptzhost::parseScript(text, "s.ptz", {}, errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    return steps;
}

struct CallCase {
    const char *line;
    StepKind kind;
    std::int32_t a, b, c; // move: pan tilt zoom; execute: code value
};

class ParsesLine : public testing::TestWithParam<CallCase> {};

// Which fields are compared depends on the kind: a move uses all three numbers, an execute only
// the first two, so the third is a filler 0 in those rows.
TEST_P(ParsesLine, IntoItsCall) {
    const CallCase &c = GetParam();
    const std::vector<Step> steps = parseOk(c.line);
    ASSERT_EQ(steps.size(), 1u) << c.line;
    const Step &s = steps[0];
    EXPECT_EQ(s.kind, c.kind) << c.line;
    if (c.kind == StepKind::move) {
        EXPECT_EQ(s.pan, c.a);
        EXPECT_EQ(s.tilt, c.b);
        EXPECT_EQ(s.zoom, c.c);
    } else {
        EXPECT_EQ(s.code, c.a) << c.line;
        EXPECT_EQ(s.value, c.b) << c.line;
    }
}

// Besides the plain forms, the rows cover a leading plus, tabs, a trailing comment, both ends of
// the 32-bit range and the carriage return of a Windows line ending. "stop" is no kind of its own
// but a move of three zeros. "exec 999 -7" shows that a code is passed on without being checked
// against the named ones.
INSTANTIATE_TEST_SUITE_P(
    Commands, ParsesLine,
    testing::Values(CallCase{"move 3000 -3000 40", StepKind::move, 3000, -3000, 40},
                    CallCase{"  move\t+1 -2147483648 2147483647  # comment", StepKind::move, 1,
                             INT32_MIN, INT32_MAX},
                    CallCase{"stop", StepKind::move, 0, 0, 0},
                    CallCase{"focus -500", StepKind::execute, execFocusDrive, -500, 0},
                    CallCase{"focus auto", StepKind::execute, execFocusAuto, 0, 0},
                    CallCase{"focus manual", StepKind::execute, execFocusManual, 0, 0},
                    CallCase{"iris -1", StepKind::execute, execIrisDrive, -1, 0},
                    CallCase{"preset recall 6", StepKind::execute, execPresetRecall, 6, 0},
                    CallCase{"preset store 1", StepKind::execute, execPresetStore, 1, 0},
                    CallCase{"exec 999 -7", StepKind::execute, 999, -7, 0},
                    CallCase{"exec 256 0\r", StepKind::execute, execTimerTick, 0, 0}));

struct Described {
    // The command as named by the caller. It need not be the one in the text: an exec whose code
    // has a line of its own is described by that line.
    ptzhost::Command command;
    ptzhost::CommandNumbers numbers;
    const char *text; // the line that makes the call
};

// The steps of the keys and the page: each one's text is the script line
// that makes the same call, whichever command named it.
TEST(Script, EachCallIsDescribedAsTheLineThatMakesIt) {
    using ptzhost::Command;
    // The description picks the most readable line that still makes exactly the same call. A move
    // of zeros becomes "stop", and "stop" ignores any numbers given to it. An exec turns into
    // "preset recall 3" or "focus auto" only if that line can carry the value; with value 5 it
    // stays "exec 33 5", since "focus auto" would send 0.
    const Described cases[] = {
        {Command::move, {4000, -623, 10}, "move 4000 -623 10"},
        {Command::move, {0, 0, 0}, "stop"},
        {Command::stop, {7, 7, 7}, "stop"},
        {Command::focus, {-125}, "focus -125"},
        {Command::focusAuto, {}, "focus auto"},
        {Command::focusManual, {}, "focus manual"},
        {Command::iris, {1}, "iris 1"},
        {Command::presetRecall, {2}, "preset recall 2"},
        {Command::presetStore, {6}, "preset store 6"},
        {Command::exec, {execPresetRecall, 3}, "preset recall 3"},
        {Command::exec, {execFocusAuto, 0}, "focus auto"},
        {Command::exec, {execFocusAuto, 5}, "exec 33 5"}, // a value 'focus auto' cannot say
        {Command::exec, {execNoAction, 0}, "exec 104 0"},
        {Command::exec, {-1, INT32_MIN}, "exec -1 -2147483648"},
    };
    for (const Described &d : cases) {
        const Step built = ptzhost::callStep(d.command, d.numbers);
        EXPECT_EQ(built.text, d.text);
        // The text stored in the step and the one worked out from its numbers must agree.
        EXPECT_EQ(ptzhost::describeCall(built), d.text);
        // Goes the other way round: the description is parsed again and has to give the same call,
        // so a text that reads well but means something else fails here.
        const std::vector<Step> parsed = parseOk(d.text);
        ASSERT_EQ(parsed.size(), 1u) << d.text;
        const Step &s = parsed[0];
        EXPECT_EQ(s.kind, built.kind) << d.text;
        // All five numbers are compared at once, so a field that the step's kind does not use must
        // match as well.
        EXPECT_EQ((std::vector<std::int32_t>{s.pan, s.tilt, s.zoom, s.code, s.value}),
                  (std::vector<std::int32_t>{built.pan, built.tilt, built.zoom, built.code, built.value}))
            << d.text;
    }
}

// A script line's record names the line as its author wrote it.
TEST(Script, ALineKeepsItsOwnWords) {
    // The parser does not rewrite lines. "+1" keeps its sign, and "move 0 0 0" stays as it is
    // although callStep would describe the same call as "stop".
    const std::vector<Step> steps = parseOk("move +1 0 0\nexec 102 2\nmove 0 0 0\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].text, "move +1 0 0");
    EXPECT_EQ(steps[1].text, "exec 102 2");
    EXPECT_EQ(steps[2].text, "move 0 0 0");
}

TEST(Script, KeepsLineNumbersAndSkipsCommentsAndBlankLines) {
    const std::vector<Step> steps = parseOk("# tour\n\nmove 1 2 3\n   \n  # x\nstop # halt\n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].text, "move 1 2 3");
    EXPECT_EQ(steps[1].line, 6);
    EXPECT_EQ(steps[1].text, "stop");
}

TEST(Script, WaitsRoundMillisecondsUpToWholeTicks) {
    const std::vector<Step> steps = parseOk("wait 200ms\nwait 201ms\nwait 2s\nwait 15t\nwait 0ms\n");
    ASSERT_EQ(steps.size(), 5u);
    // At 200 ms a tick, 200 ms is one tick and 201 ms already takes two, so a wait is never
    // shorter than written. 2 s is ten ticks, 15t is taken as it stands, and zero stays zero.
    const std::int64_t expected[] = {1, 2, 10, 15, 0};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, StepKind::wait);
        EXPECT_EQ(ptzhost::waitTicks(steps[i], 200), expected[i]) << steps[i].text;
    }
    // 2000 / 300 is 6.67, rounded up to 7. The step keeps its duration, and the interval is
    // applied only in this call.
    EXPECT_EQ(ptzhost::waitTicks(steps[2], 300), 7); // 2000 ms at 300 ms a tick
}

TEST(Script, TakesSecondsWithAFractionDownToTheMillisecond) {
    const std::vector<Step> steps = parseOk("wait 1.5s\nwait 0.001s\nwait 2.25s\nwait 0.0s\n");
    ASSERT_EQ(steps.size(), 4u);
    // Seconds are stored as whole milliseconds, so three decimals are the finest that can be kept:
    // 0.001s is 1.
    const std::int64_t ms[] = {1500, 1, 2250, 0};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].kind, StepKind::wait);
        // The amount's unit hangs on this flag: milliseconds when false, ticks when true.
        EXPECT_FALSE(steps[i].waitInTicks);
        EXPECT_EQ(steps[i].waitAmount, ms[i]) << steps[i].text;
    }
    EXPECT_EQ(ptzhost::waitTicks(steps[0], 200), 8); // 1500 ms rounds up to 8 ticks
}

// The three spellings of 24 hours are all still allowed: 86400 s are 86400000 ms, and divided by
// 200 that is 432000 ticks. The rejected lines further down go just past each of them.
TEST(Script, AcceptsTheLongestWaits) {
    const std::vector<Step> steps = parseOk("wait 86400s\nwait 86400000ms\nwait 432000t\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].waitAmount, 86400000);
    EXPECT_EQ(steps[1].waitAmount, 86400000);
    EXPECT_EQ(steps[2].waitAmount, 432000);
    for (const Step &step : steps) {
        EXPECT_EQ(ptzhost::waitTicks(step, 200), 432000) << step.text;
    }
}

// The ticks' limit is 24 hours at the driver's own interval.
TEST(Script, HoldsTicksToTwentyFourHoursAtTheRunsInterval) {
    std::vector<std::string> errors;
    ptzhost::ScriptRules rules;
    // 86400000 / 7 is 12342857.14, so 12342857 ticks are the most that fit. One more would be
    // 86400006 ms, 6 ms over the day.
    rules.intervalMs = 7;
    const std::vector<Step> steps = ptzhost::parseScript("wait 12342857t\nwait 12342858t\n", "s.ptz", rules, errors);
    // The good line is kept although the next one fails; only the bad line yields no step.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].waitAmount, 12342857); // 86399999 ms
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "s.ptz:2: expected a duration of at most 24 hours (86400s, 86400000ms or 12342857t at 7 ms "
                         "a tick), got '12342858t'");
}

struct BadCase {
    const char *line;
    const char *message;
};

class RejectsLine : public testing::TestWithParam<BadCase> {};

TEST_P(RejectsLine, SayingWhatWasExpected) {
    const BadCase &c = GetParam();
    std::vector<std::string> errors;
    const std::string text = std::string("stop\n") + c.line + "\n";
    // The rules are the presets allowed, 1 to 6; the interval keeps its default, the 200 ms a tick
    // quoted in the messages.
    ptzhost::parseScript(text, "bad.ptz", {1, 6}, errors);
    // One bad line gives exactly one message, even where several things are wrong with it.
    ASSERT_EQ(errors.size(), 1u) << c.line;
    EXPECT_EQ(errors[0], std::string("bad.ptz:2: ") + c.message);
}

// Near misses matter most here. "1.5ms" and "1.5t" have a known unit and are told to use whole
// numbers, while "1.5" has none and gets the general message. "86400.001s" is a single millisecond
// too long. The huge numbers must end in the 24-hour message and not wrap round to a small wait.
// The unfinished send has five pairs and one digit, hence "got 11". A well-formed hex line is then
// held to the frame rules: length, header, and FF at the end only.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, RejectsLine,
    testing::Values(
        BadCase{"jump 1", "expected a command (move, stop, focus, iris, preset, exec, wait, send, inquire or camera), got 'jump'"},
        BadCase{"Move 1 2 3", "expected a command (move, stop, focus, iris, preset, exec, wait, send, inquire or camera), got 'Move'"},
        BadCase{"move 1 2", "expected 'move PAN TILT ZOOM' with three integers"},
        BadCase{"move 1 2 3 4", "expected 'move PAN TILT ZOOM' with three integers"},
        BadCase{"move 1 x 3", "expected an integer from -2147483648 to 2147483647 for TILT, got 'x'"},
        BadCase{"move 2147483648 0 0",
                "expected an integer from -2147483648 to 2147483647 for PAN, got '2147483648'"},
        BadCase{"move 0 0 1.5", "expected an integer from -2147483648 to 2147483647 for ZOOM, got '1.5'"},
        BadCase{"move +-1 0 0", "expected an integer from -2147483648 to 2147483647 for PAN, got '+-1'"},
        BadCase{"stop now", "expected nothing after 'stop'"},
        BadCase{"focus", "expected 'focus SPEED', 'focus auto' or 'focus manual'"},
        BadCase{"focus fast", "expected an integer SPEED, 'auto' or 'manual' after 'focus', got 'fast'"},
        BadCase{"iris", "expected 'iris VALUE' with one integer"},
        BadCase{"iris up", "expected an integer from -2147483648 to 2147483647 for VALUE, got 'up'"},
        BadCase{"preset 2", "expected 'preset recall N' or 'preset store N'"},
        BadCase{"preset load 2", "expected 'preset recall N' or 'preset store N'"},
        BadCase{"preset recall 7", "expected a preset number from 1 to 6, got '7'"},
        BadCase{"preset store 0", "expected a preset number from 1 to 6, got '0'"},
        BadCase{"exec 19", "expected 'exec CODE VALUE' with two integers"},
        BadCase{"exec x 1", "expected an integer from -2147483648 to 2147483647 for CODE, got 'x'"},
        BadCase{"wait", "expected 'wait DURATION', such as 'wait 200ms', 'wait 2s' or 'wait 15t'"},
        BadCase{"wait 3x", "expected a duration such as 200ms, 2s or 15t, got '3x'"},
        BadCase{"wait ms", "expected a duration such as 200ms, 2s or 15t, got 'ms'"},
        BadCase{"wait -1s", "expected a duration such as 200ms, 2s or 15t, got '-1s'"},
        BadCase{"wait 200", "expected a duration such as 200ms, 2s or 15t, got '200'"},
        BadCase{"wait 1000000t", "expected a duration of at most 24 hours (86400s, 86400000ms or 432000t at 200 ms a tick), got '1000000t'"},
        BadCase{"wait 90000s", "expected a duration of at most 24 hours (86400s, 86400000ms or 432000t at 200 ms a tick), got '90000s'"},
        BadCase{"wait 99999999999999999999ms", "expected a duration of at most 24 hours (86400s, 86400000ms or 432000t at 200 ms a tick), got '99999999999999999999ms'"},
        // Large enough to overflow when turned into milliseconds.
        BadCase{"wait 10000000000000000s", "expected a duration of at most 24 hours (86400s, 86400000ms or 432000t at 200 ms a tick), got '10000000000000000s'"},
        BadCase{"wait 86401s", "expected a duration of at most 24 hours (86400s, 86400000ms or 432000t at 200 ms a tick), got '86401s'"},
        BadCase{"wait 432001t", "expected a duration of at most 24 hours (86400s, 86400000ms or 432000t at 200 ms a tick), got '432001t'"},
        BadCase{"wait 86400.001s", "expected a duration of at most 24 hours (86400s, 86400000ms or 432000t at 200 ms a tick), got '86400.001s'"},
        BadCase{"wait 1.5ms", "expected a whole number of milliseconds, got '1.5ms'"},
        BadCase{"wait 1.5t", "expected a whole number of ticks, got '1.5t'"},
        BadCase{"wait 1.2345s", "expected seconds to at most 3 decimals, or milliseconds such as 1500ms, got '1.2345s'"},
        BadCase{"wait 1.s", "expected a duration such as 200ms, 2s or 15t, got '1.s'"},
        BadCase{"wait .5s", "expected a duration such as 200ms, 2s or 15t, got '.5s'"},
        BadCase{"wait 1.5", "expected a duration such as 200ms, 2s or 15t, got '1.5'"},
        BadCase{"move 1\x01 2 3", "expected printable text, got byte 0x01"},
        BadCase{"send", "expected 'send HEX', such as 'send 81 01 04 07 02 FF'"},
        BadCase{"send 81 01 04 07 02 F", "expected an even number of hex digits after 'send', got 11"},
        BadCase{"send 81 01 0G FF", "expected hex digits after 'send', got '0G'"},
        BadCase{"send 0x81 01 FF", "expected hex digits after 'send', got '0x81'"},
        BadCase{"send 81 01 04 07 02", "expected a VISCA frame (header 81 to 88, at most 16 bytes, FF at the end "
                                       "only), got 81 01 04 07 02: no terminator FF at the end"},
        BadCase{"send 81 01 04 07 00 00 00 00 00 00 00 00 00 00 00 00 FF",
                "expected a frame of at most 16 bytes, got 17"},
        BadCase{"send 90 01 FF", "expected a VISCA frame (header 81 to 88, at most 16 bytes, FF at the end "
                                 "only), got 90 01 FF: header is neither a camera address 81..87 nor broadcast 88"},
        BadCase{"send 81 FF 01 FF", "expected a VISCA frame (header 81 to 88, at most 16 bytes, FF at the end "
                                    "only), got 81 FF 01 FF: terminator FF before the end"},
        BadCase{"inquire", "expected 'inquire NAME', such as 'inquire zoom-position' (--list-inquiries names them)"},
        BadCase{"inquire zoom-wobble", "expected an inquiry name (--list-inquiries names them), got 'zoom-wobble'"},
        // A command of the catalogue is not an inquiry.
        BadCase{"inquire zoom-direct", "expected an inquiry name (--list-inquiries names them), got 'zoom-direct'"}));

// Spaces and the case of the digits make no difference to the bytes, so the first two lines give
// the same frame. The text keeps the lower case as typed and loses only the comment.
TEST(Script, SendKeepsTheFrameAsWrittenApartOrTogether) {
    const std::vector<Step> steps = parseOk("send 81 01 04 07 02 FF\nsend 8101040702ff\nsend 88 30 01 ff # address set\n");
    ASSERT_EQ(steps.size(), 3u);
    const std::vector<std::uint8_t> zoomTele{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
    EXPECT_EQ(steps[0].kind, StepKind::send);
    EXPECT_EQ(steps[0].bytes, zoomTele);
    EXPECT_EQ(steps[1].bytes, zoomTele);
    EXPECT_EQ(steps[2].bytes, (std::vector<std::uint8_t>{0x88, 0x30, 0x01, 0xFF}));
    EXPECT_EQ(steps[2].text, "send 88 30 01 ff");
}

// The step holds the catalogue's name, not a frame.
TEST(Script, InquireNamesARowOfTheCatalogue) {
    const std::vector<Step> steps = parseOk("inquire zoom-position\ninquire pan-tilt-position\n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, StepKind::inquire);
    EXPECT_EQ(steps[0].inquiry, "zoom-position");
    EXPECT_EQ(steps[1].inquiry, "pan-tilt-position");
}

TEST(Script, CameraLinesChooseACameraOfThoseGiven) {
    std::vector<std::string> errors;
    // The third rule is the number of cameras, 3 here. A camera line is a step of its own and
    // stays in order among the others, so the move stands after the choice of camera 3 and before
    // the return to camera 1.
    const std::vector<Step> steps =
        ptzhost::parseScript("camera 3\nmove 1 2 3\ncamera 1 # back\n", "s.ptz", {1, 6, 3}, errors);
    // errors[0] is read only if the assertion fails, and then the list has at least one entry.
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, StepKind::camera);
    EXPECT_EQ(steps[0].camera, 3);
    EXPECT_EQ(steps[1].kind, StepKind::move);
    EXPECT_EQ(steps[2].camera, 1);
    EXPECT_EQ(steps[2].text, "camera 1");
}

struct CameraCase {
    // Sets the upper limit and also the wording: with one camera the message names no range and
    // points to --cameras.
    std::uint8_t cameras; // --cameras
    const char *line;
    const char *message;
};

class RejectsCameraLine : public testing::TestWithParam<CameraCase> {};

// Every bad camera line is a script error naming its line, so that the run
// ends before anything is sent.
TEST_P(RejectsCameraLine, NamingTheLineAndTheCamerasThereAre) {
    const CameraCase &c = GetParam();
    std::vector<std::string> errors;
    const std::vector<Step> steps =
        ptzhost::parseScript(std::string("stop\n") + c.line + "\n", "m.ptz", {1, 6, c.cameras}, errors);
    // Checked before errors[0] is read, and it also rules out a second message for the same line.
    ASSERT_EQ(errors.size(), 1u) << c.line;
    EXPECT_EQ(errors[0], std::string("m.ptz:2: ") + c.message);
    // Only the "stop" before it is left; the rejected line must not leave a half-filled camera
    // step behind.
    EXPECT_EQ(steps.size(), 1u);
}

// The rows lie just outside the range at both ends, and the limit follows --cameras. 4294967297 is
// 2^32 + 1, which would turn into camera 1 if it were cut down to 32 or 8 bits before the check.
// The last two rows have the wrong number of words, so the message shows the form of the line and
// quotes no value.
INSTANTIATE_TEST_SUITE_P(
    ZeroEightBeyondAndMalformed, RejectsCameraLine,
    testing::Values(
        CameraCase{3, "camera 0", "expected a camera from 1 to 3 (--cameras 3), got '0'"},
        CameraCase{7, "camera 8", "expected a camera from 1 to 7 (--cameras 7), got '8'"},
        CameraCase{3, "camera 4", "expected a camera from 1 to 3 (--cameras 3), got '4'"},
        CameraCase{1, "camera 2", "expected camera 1 (one camera; --cameras N drives more), got '2'"},
        CameraCase{3, "camera -1", "expected a camera from 1 to 3 (--cameras 3), got '-1'"},
        CameraCase{3, "camera two", "expected a camera from 1 to 3 (--cameras 3), got 'two'"},
        CameraCase{3, "camera 4294967297", "expected a camera from 1 to 3 (--cameras 3), got '4294967297'"},
        CameraCase{3, "camera", "expected 'camera K' with a camera from 1 to 3 (--cameras 3)"},
        CameraCase{3, "camera 1 2", "expected 'camera K' with a camera from 1 to 3 (--cameras 3)"}));

TEST(Script, ReportsEveryBadLineAndUsesThePresetRangeGiven) {
    std::vector<std::string> errors;
    ptzhost::parseScript("move\nstop\npreset recall 9\nwait 1\n", "<stdin>", {1, 9}, errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("<stdin>:1: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("<stdin>:4: ", 0), 0u) << errors[1];
}

TEST(Script, RefusesOverlongLines) {
    std::vector<std::string> errors;
    // 5005 characters, nearly all of them trailing spaces. With the spaces stripped it would be a
    // valid "stop", so the limit has to apply to the line as read. The error replaces the step's
    // usual checks: there is one message and no other.
    ptzhost::parseScript("stop " + std::string(5000, ' ') + "\n", "s", {}, errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "s:1: expected a line of at most 4096 characters");
}

} // namespace
