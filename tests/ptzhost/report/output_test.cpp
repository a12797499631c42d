// The two output formats: the text lines people read and JSON Lines.
#include <gtest/gtest.h>

#include <string>

#include "camsim/chain.h"
#include "camsim/state_text.h"
#include "link/camera_state.h"
#include "report/output.h"
#include "report/words.h"

namespace {

// Builds finished records by hand and compares what the text and JSON formats make of them, by
// whole string where the wording is fixed and by fragment elsewhere. No session runs here: reply()
// and panFrame() supply sample records, the tests change a copy, and the same record usually goes
// through both formats so that they cannot drift apart. Camera states are the exception in one
// test, where a simulated chain receives real frames and its clock is advanced before the state is
// read. The bool passed to most calls says whether several cameras are in play, and so whether a
// line names its camera.
ptzhost::ReplyRecord reply(std::vector<std::uint8_t> bytes, const char *meaning) {
    ptzhost::ReplyRecord r;
    r.bytes = std::move(bytes);
    r.meaning = meaning;
    return r;
}

// The shared sample: tick 62 at 200 ms a tick is 12400 ms. It is returned by value, so a test may
// change its copy freely. The frame's id and camera are left at their defaults, which is why the
// JSON test below expects "id":0.
ptzhost::FrameRecord panFrame() {
    ptzhost::FrameRecord f;
    f.timeMs = 12400;
    f.tick = 62;
    f.bytes = {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
    f.meaning = "pan/tilt drive: pan right speed A6, tilt stop speed 28";
    f.replies = {reply({0x90, 0x41, 0xFF}, "ACK, socket 1"),
                 reply({0x90, 0x51, 0xFF}, "completion, socket 1")};
    return f;
}

TEST(TextOutput, FrameLineShowsTimeTickBytesMeaningAndReplies) {
    const std::string line = ptzhost::textFormat.frame(panFrame(), false);
    // The stamp is seconds with three decimals, right-aligned in ten characters, so 12400 becomes
    // four spaces and 12.400. The replies follow the meaning after one arrow, joined by semicolons
    // in the order of the vector.
    EXPECT_EQ(line,
              "[    12.400] tick 62   81 01 06 01 A6 28 02 03 FF  pan/tilt drive: pan right speed "
              "A6, tilt stop speed 28  <- 90 41 FF ACK, socket 1; 90 51 FF completion, socket 1");
}

// The tick field keeps a space before the bytes however many digits it has,
// and the meaning its column while the bytes leave room.
TEST(TextOutput, TheTickFieldHoldsAtAnyNumberOfDigits) {
    // A short frame on purpose: six bytes take 17 characters where the pan frame's nine take 26,
    // so padding is left between the bytes and the meaning for a long tick to use up.
    ptzhost::FrameRecord f = panFrame();
    f.replies.clear();
    f.bytes = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
    f.meaning = "focus mode: auto";
    f.tick = 62;
    // The column with a two-digit tick is the reference for the longer ones below.
    const std::size_t meaningAt = ptzhost::textFormat.frame(f, false).find("focus mode");
    // "tick 99999" already fills the ten-character field, so with its one space the bytes start
    // one place later. With 12345678901 they start 7 places later (5 + 11 + 1 = 17 instead of 10),
    // and the padding after the bytes must shrink by as much to keep the meaning in its column.
    for (const std::uint64_t tick : {99999ull, 1801681ull, 12345678901ull}) {
        f.tick = tick;
        const std::string line = ptzhost::textFormat.frame(f, false);
        EXPECT_EQ(line.find("focus mode"), meaningAt) << line;
        EXPECT_NE(line.find(std::to_string(tick) + " 81 01 04 38 02 FF "), std::string::npos) << line;
    }
    // The nine-byte frame leaves hardly any padding, so from here only the gap between tick and
    // bytes is checked, not the column of the meaning.
    f = panFrame();
    f.replies.clear();
    // The last value is the largest a 64-bit tick can hold: 20 digits, which must be neither cut
    // nor run into the bytes.
    for (const std::uint64_t tick : {62ull, 99999ull, 1801681ull, 18446744073709551615ull}) {
        f.tick = tick;
        const std::string line = ptzhost::textFormat.frame(f, false);
        const std::string field = "tick " + std::to_string(tick);
        const std::size_t at = line.find(field);
        // Must stop the test when the field is missing, because the next check computes a position
        // from it.
        ASSERT_NE(at, std::string::npos) << line;
        // The position of the first non-space after the field is the number of spaces. "tick 62"
        // has 7 characters, so 3 spaces fill the field to 10; "tick 99999" has 10 and "tick
        // 18446744073709551615" has 25, so both get the minimum of 1.
        EXPECT_EQ(line.substr(at + field.size()).find_first_not_of(' '), field.size() < 10 ? 10 - field.size() : 1)
            << line;
        EXPECT_NE(line.find(" 81 01 06 01 A6 28 02 03 FF"), std::string::npos) << line;
    }
}

// The words of a frame's end, by the fate and the cause the session gave it.
struct EndCase {
    ptzhost::Fate fate;
    // The reply that never came. It is none where the frame was not left waiting for one, as for a
    // completed or an ambiguous frame.
    ptzhost::Missing missing;
    // Chooses the closing words: a missing completion reads differently after a timeout, a
    // recall's own limit, a reused socket or the end of the run.
    ptzhost::WaitEnd why;
    // Shown where the length of the wait explains the end. The cut-off rows carry 300 ms that
    // their text leaves out.
    std::int64_t waitedMs;
    const char *text; // "" for none: the reply that ended the frame says it
};

class FrameEndWords : public ::testing::TestWithParam<EndCase> {};

TEST_P(FrameEndWords, NameTheRealCause) {
    const EndCase &c = GetParam();
    ptzhost::FrameEndRecord r;
    r.timeMs = 1800;
    r.tick = 4;
    r.frame = {0x81, 0x01, 0x04, 0x3F, 0x02, 0x01, 0xFF};
    r.fate = c.fate;
    r.missing = c.missing;
    r.waitEnded = c.why;
    r.waitedMs = c.waitedMs;
    // Set for every row, though only the reused-socket row may mention it. The exact comparison
    // below catches it if it turns up in another.
    r.socket = 2;
    // Only an ambiguous end has another frame to name, so the other rows leave the tick unset, as
    // a session without a doubt would.
    if (c.fate == ptzhost::Fate::ambiguous) {
        r.doubtTick = 1;
    }
    const std::string text = ptzhost::textFormat.frameEnd(r, false);
    if (std::string(c.text).empty()) {
        EXPECT_EQ(text, "");
    } else {
        // The stamp is the same for every row (1800 ms), so the table holds only the words after
        // it.
        EXPECT_EQ(text, std::string("[     1.800] ") + c.text);
    }
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". It
    // is checked for every row: JSON writes an end even for the frames whose end the text passes
    // over.
    EXPECT_EQ(ptzhost::jsonFormat.frameEnd(r, false).rfind("{\"event\":\"frame_end\",\"time_ms\":1800,\"tick\":4,", 0), 0u);
}

using ptzhost::Fate;
using ptzhost::Missing;
using ptzhost::WaitEnd;
// Every row ends the same frame, so the wording can differ only by fate, missing reply, cause and
// time. Rows with the same fate and missing reply, such as the completions lost to a timeout and
// to a recall's limit, show that the cause alone changes the sentence.
INSTANTIATE_TEST_SUITE_P(
    Causes, FrameEndWords,
    ::testing::Values(
        EndCase{Fate::completed, Missing::none, WaitEnd::none, 0, ""},
        EndCase{Fate::unawaited, Missing::none, WaitEnd::none, 0, ""},
        EndCase{Fate::unanswered, Missing::ack, WaitEnd::timeout, 1000,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no ACK within 1000 ms"},
        EndCase{Fate::unanswered, Missing::completion, WaitEnd::timeout, 1000,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no completion within 1000 ms of its ACK"},
        EndCase{Fate::unanswered, Missing::completion, WaitEnd::recallLimit, 10000,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no completion within 10000 ms of its ACK, a preset "
                "recall's own limit"},
        EndCase{Fate::unanswered, Missing::completion, WaitEnd::socketReused, 7999,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no completion 7999 ms after its ACK: the camera gave "
                "its socket 2 to a later command"},
        EndCase{Fate::unanswered, Missing::completion, WaitEnd::runEnd, 300,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no completion 300 ms after its ACK, when the run ended"},
        EndCase{Fate::cutOff, Missing::ack, WaitEnd::closed, 300,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no ACK, cut off by the close of the connection"},
        EndCase{Fate::cutOff, Missing::ack, WaitEnd::lineFailure, 300,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no ACK, cut off by the failure of the line"},
        EndCase{Fate::cutOff, Missing::completion, WaitEnd::linkLost, 300,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no completion, cut off when the link to the camera was "
                "lost"},
        EndCase{Fate::notWaited, Missing::ack, WaitEnd::stopped, 0,
                "no answer tick 4 (81 01 04 3F 02 01 FF): no ACK, not waited for: the run was stopped"},
        EndCase{Fate::ambiguous, Missing::none, WaitEnd::none, 0,
                "ambiguous tick 4 (81 01 04 3F 02 01 FF): its replies may be those of tick 1, given up before; "
                "not counted as completed"}));

TEST(TextOutput, CallLineShowsTheFunctionArgumentsAndResult) {
    // The fields in order: time, script line, command text, function, arguments, result.
    const std::string line =
        ptzhost::textFormat.call({200, 7, "preset recall 9", "kovax_execute", {102, 9}, -2}, false);
    EXPECT_NE(line.find("[     0.200] line 7"), std::string::npos) << line;
    EXPECT_NE(line.find("preset recall 9"), std::string::npos) << line;
    // The record holds only the number -2; the format adds the result's name itself.
    EXPECT_NE(line.find("kovax_execute(102, 9) = -2 resultBadPreset"), std::string::npos) << line;
}

TEST(JsonOutput, FrameObjectCarriesTheSameContent) {
    // Compared whole, so the order of the members is fixed too. No camera member may appear with
    // the flag false, and the nested replies carry only their bytes and meaning, without a time or
    // tick of their own.
    EXPECT_EQ(ptzhost::jsonFormat.frame(panFrame(), false),
              "{\"event\":\"frame\",\"time_ms\":12400,\"tick\":62,"
              "\"bytes\":\"81 01 06 01 A6 28 02 03 FF\","
              "\"meaning\":\"pan/tilt drive: pan right speed A6, tilt stop speed 28\","
              "\"replies\":[{\"bytes\":\"90 41 FF\",\"meaning\":\"ACK, socket 1\"},"
              "{\"bytes\":\"90 51 FF\",\"meaning\":\"completion, socket 1\"}],\"id\":0}");
}

TEST(JsonOutput, CallObjectEscapesTheCommandText) {
    // The command is exec "1" with real quotes. In JSON each must be written as backslash and
    // quote, which takes a doubled backslash and an escaped quote in this literal.
    EXPECT_EQ(ptzhost::jsonFormat.call({0, 3, "exec \"1\"", "kovax_execute", {1, -1}, -1}, false),
              "{\"event\":\"call\",\"time_ms\":0,\"line\":3,\"command\":\"exec \\\"1\\\"\","
              "\"function\":\"kovax_execute\",\"args\":[1,-1],\"result\":-1,"
              "\"result_name\":\"resultUnknownCode\"}");
}

TEST(JsonOutput, ReplyEventNamesTheTickAndFrameItAnswers) {
    ptzhost::ReplyRecord r = reply({0x90, 0x51, 0xFF}, "completion, socket 1");
    r.timeMs = 1550;
    r.tick = 6;
    r.frame = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
    // Without a frame id the reply is written as a stray with a null id, even though its tick and
    // frame are set: the id alone decides that.
    EXPECT_EQ(ptzhost::jsonFormat.reply(r, false),
              "{\"event\":\"reply\",\"time_ms\":1550,\"tick\":6,\"frame\":\"81 01 04 38 02 FF\","
              "\"bytes\":\"90 51 FF\",\"meaning\":\"completion, socket 1\",\"frame_id\":null,\"stray\":\"no frame\"}");
    // The frame it answers by its id; the fate is the frame end's, not the reply's.
    r.frameId = 4;
    // The closing brace in the searched text makes the id the last member, which proves that the
    // stray member has gone.
    EXPECT_NE(ptzhost::jsonFormat.reply(r, false).find(",\"frame_id\":4}"), std::string::npos)
        << ptzhost::jsonFormat.reply(r, false);
    // Only the tick is cleared and the frame's bytes stay in the record, yet both must be written
    // as null: the frame is shown only together with its tick.
    r.tick.reset();
    EXPECT_NE(ptzhost::jsonFormat.reply(r, false).find("\"tick\":null,\"frame\":null"), std::string::npos);
}

TEST(JsonOutput, StateObjectWritesTypedValues) {
    camsim::Chain chain;
    // Sent in this order at time 0: two iris steps down give iris_steps -2, two preset stores give
    // presets 2 and 5, and the last frame starts a pan to the left that goes on until the clock is
    // advanced.
    const std::vector<std::vector<std::uint8_t>> frames = {
        {0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF}, {0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF},
        {0x81, 0x01, 0x04, 0x3F, 0x01, 0x02, 0xFF}, {0x81, 0x01, 0x04, 0x3F, 0x01, 0x05, 0xFF},
        {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x01, 0x03, 0xFF}};
    for (const auto &frame : frames) {
        chain.receive(0, frame);
    }
    // The drive only sets the head moving; the position comes from the time that passes. Without
    // this step the pan would not have reached -83.00 when the state is read.
    chain.advanceTo(2000); // 83 degrees to the left
    const std::string none = ptzhost::jsonFormat.state(ptzhost::stateRecord(chain.cameras()[0]));
    EXPECT_NE(none.find("\"pan_degrees\":-83.00,\"tilt_degrees\":0.00,\"zoom_position\":0,"
                        "\"focus_position\":4096,"),
              std::string::npos)
        << none;
    EXPECT_NE(none.find("\"iris_steps\":-2,"), std::string::npos) << none;
    EXPECT_NE(none.find("\"zoom\":\"stop\""), std::string::npos) << none;
    // Storing a preset is not recalling one, so the last recalled stays null until the recall
    // below.
    EXPECT_NE(none.find("\"presets_stored\":[2,5],\"last_recalled\":null,"), std::string::npos) << none;
    // Received at the time the chain has already reached, so that its clock does not go back.
    chain.receive(2000, std::vector<std::uint8_t>{0x81, 0x01, 0x04, 0x3F, 0x02, 0x05, 0xFF});
    const std::string recalled = ptzhost::jsonFormat.state(ptzhost::stateRecord(chain.cameras()[0]));
    EXPECT_NE(recalled.find("\"last_recalled\":5,"), std::string::npos) << recalled;
    // People read the same values as text.
    const std::string text = ptzhost::textFormat.state(ptzhost::stateRecord(chain.cameras()[0]));
    EXPECT_NE(text.find("presets stored   2 5"), std::string::npos) << text;
    // No time passes after the recall, so the head is still where the pan had brought it.
    EXPECT_NE(text.find("pan (degrees)    -83.00"), std::string::npos) << text;
}

TEST(JsonOutput, StateObjectIsTheCamerasOwnJson) {
    camsim::CameraState state;
    state.address = 2;
    // Positions are kept in millionths of a degree: 12,340,000 is written as 12.34.
    state.pan = 12'340'000;
    state.presetsStored = {1, 3};
    state.lastRecalled = 3;
    state.standby = true;
    ptzhost::StateRecord record = ptzhost::stateRecord(state);
    record.camera = 2;
    // The expected members come from the simulator's own JSON writer, so a field added there needs
    // no change here. What the output format itself may add is only the event name and the camera
    // number in front.
    EXPECT_EQ(ptzhost::jsonFormat.state(record),
              "{\"event\":\"camera_state\",\"camera\":2," + camsim::jsonMembers(camsim::stateFields(state)) + "}");
    const std::string text = ptzhost::textFormat.state(record);
    EXPECT_NE(text.find("\n  pan (degrees)    12.34\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  presets stored   1 3\n  last recalled    3\n"), std::string::npos) << text;
    // From the last newline to the end: power is the last row, and no newline follows it.
    EXPECT_EQ(text.substr(text.rfind('\n')), "\n  power            standby");
}

TEST(TextOutput, CountsTakeTheSingularForOne) {
    // The eight counts in order: sent, completed, errors, unanswered, cancelled, cancelled by the
    // camera, not waited for, ambiguous.
    ptzhost::EndRecord one{1000, 1, {1, 0, 1, 0, 0, 0, 0, 0}};
    one.unmatched = 1;
    EXPECT_EQ(ptzhost::textFormat.end(one), "[     1.000] end: 1 tick, 1 frame sent, 0 completed, 1 error, 0 unanswered, "
                                            "1 reply that answered no frame; instance released; reason: script done");
    EXPECT_EQ(ptzhost::textFormat.skipped({400, 1}), "[     0.400] 1 tick skipped");
    EXPECT_EQ(ptzhost::textFormat.skipped({400, 2}), "[     0.400] 2 ticks skipped");
    // Zero takes the plural. The next check passes a plural of its own, for words that do not just
    // add an s.
    EXPECT_EQ(ptzhost::counted(0, "frame"), "0 frames");
    EXPECT_EQ(ptzhost::counted(2, "reply", "replies"), "2 replies");
}

TEST(JsonOutput, EndCarriesTheCountsAndTheReason) {
    using ptzhost::EndReason;
    // The outcomes add up to the frames sent: 15 + 1 + 2 = 18. No reason is given, so the default,
    // script done, is printed.
    const ptzhost::EndRecord plain{14200, 71, {18, 15, 1, 2, 0, 0, 0, 0}};
    EXPECT_EQ(ptzhost::jsonFormat.end(plain),
              "{\"event\":\"end\",\"time_ms\":14200,\"ticks\":71,\"frames\":18,\"completed\":15,"
              "\"errors\":1,\"unanswered\":2,\"reason\":\"script done\"}");
    EXPECT_EQ(ptzhost::textFormat.end(plain),
              "[    14.200] end: 71 ticks, 18 frames sent, 15 completed, 1 error, 2 unanswered; "
              "instance released; reason: script done");
    // The rarer outcomes and unmatched replies only when there are some.
    const ptzhost::EndRecord rare{14200, 71, {18, 12, 0, 0, 3, 1, 2, 1}, 20, {}, EndReason::signal, 15};
    // Here 12 + 3 + 2 + 1 = 18. The one cancelled by the camera is among the 3 cancelled, not
    // beside them, and the 20 unmatched replies are no frames and stay out of the sum. Completed,
    // errors and unanswered are written even at zero; the others are not.
    EXPECT_EQ(ptzhost::jsonFormat.end(rare),
              "{\"event\":\"end\",\"time_ms\":14200,\"ticks\":71,\"frames\":18,\"completed\":12,"
              "\"errors\":0,\"unanswered\":0,\"cancelled\":3,\"cancelled_by_camera\":1,\"not_waited_for\":2,"
              "\"ambiguous\":1,\"unmatched\":20,\"reason\":\"signal\",\"signal\":15}");
    EXPECT_EQ(ptzhost::textFormat.end(rare),
              "[    14.200] end: 71 ticks, 18 frames sent, 12 completed, 0 errors, 0 unanswered, 3 cancelled "
              "(1 by the camera), 2 not waited for, 1 ambiguous, 20 replies that answered no frame; "
              "instance released; reason: signal 15");
    // Frames given up unsent fail the run with the camera never away too:
    // the end says how many, as it does after a loss.
    ptzhost::EndRecord gaveUp = plain;
    // Dropped frames were never sent, so they come on top of the 18 and leave the other counts as
    // they are.
    gaveUp.dropped = 2;
    EXPECT_NE(ptzhost::jsonFormat.end(gaveUp).find(",\"dropped\":2,"), std::string::npos)
        << ptzhost::jsonFormat.end(gaveUp);
    EXPECT_NE(ptzhost::textFormat.end(gaveUp).find("2 unanswered, 2 frames dropped unsent; instance released"),
              std::string::npos)
        << ptzhost::textFormat.end(gaveUp);
    ptzhost::EndRecord away = gaveUp;
    // With a loss as well, the losses come before the dropped frames in both formats.
    away.losses = 1;
    EXPECT_NE(ptzhost::jsonFormat.end(away).find(",\"link_losses\":1,\"dropped\":2,"), std::string::npos)
        << ptzhost::jsonFormat.end(away);
    EXPECT_NE(ptzhost::textFormat.end(away).find(", camera away 1 time, 2 frames dropped unsent;"), std::string::npos)
        << ptzhost::textFormat.end(away);
    // Both formats must use the same words for a reason. In JSON the brace after it also shows
    // that no signal member follows when no signal ended the run.
    for (const auto &[reason, text] : std::vector<std::pair<EndReason, std::string>>{
             {EndReason::connectionClosed, "connection closed"},
             {EndReason::lineError, "line error"},
             {EndReason::quit, "quit"},
             {EndReason::usage, "usage"}}) {
        ptzhost::EndRecord r = plain;
        r.reason = reason;
        EXPECT_NE(ptzhost::jsonFormat.end(r).find("\"reason\":\"" + text + "\"}"), std::string::npos) << text;
        EXPECT_NE(ptzhost::textFormat.end(r).find("; reason: " + text), std::string::npos) << text;
    }
}

// With several cameras each line names its camera right after the stamp,
// each event right after its name; with one, nothing does (above).
TEST(Output, SeveralCamerasNameTheCameraOfEveryEvent) {
    ptzhost::FrameRecord f = panFrame();
    f.camera = 3;
    EXPECT_EQ(ptzhost::textFormat.frame(f, true).rfind("[    12.400] camera 3 tick 62   81 01 06 01", 0), 0u)
        << ptzhost::textFormat.frame(f, true);
    EXPECT_EQ(ptzhost::jsonFormat.frame(f, true).rfind("{\"event\":\"frame\",\"camera\":3,\"time_ms\":12400,", 0), 0u)
        << ptzhost::jsonFormat.frame(f, true);
    // The record still says camera 3, but with the flag false the line equals that of the
    // untouched sample: the flag decides, not the number in the record.
    EXPECT_EQ(ptzhost::textFormat.frame(f, false), ptzhost::textFormat.frame(panFrame(), false));

    ptzhost::CallRecord call{200, -1, "stop", "kovax_movePtz", {0, 0, 0}, 0};
    call.camera = 2;
    EXPECT_EQ(ptzhost::textFormat.call(call, true).rfind("[     0.200] camera 2 host      stop ", 0), 0u)
        << ptzhost::textFormat.call(call, true);
    EXPECT_EQ(ptzhost::jsonFormat.call(call, true).rfind("{\"event\":\"call\",\"camera\":2,\"time_ms\":200,", 0), 0u);

    // The camera is set by hand on the record; 0xC0 is also the address byte with which camera 4
    // replies, as 0x90 is camera 1's.
    ptzhost::ReplyRecord r = reply({0xC0, 0x50, 0x00, 0xFF}, "completion with 1 data bytes");
    r.camera = 4;
    EXPECT_NE(ptzhost::textFormat.reply(r, true).find("] camera 4 reply     C0 50 00 FF"), std::string::npos)
        << ptzhost::textFormat.reply(r, true);
    EXPECT_EQ(ptzhost::jsonFormat.reply(r, true).rfind("{\"event\":\"reply\",\"camera\":4,", 0), 0u);

    ptzhost::FrameEndRecord u;
    u.timeMs = 3000;
    u.tick = 9;
    u.frame = {0x82, 0x01, 0xFF};
    u.fate = ptzhost::Fate::unanswered;
    u.missing = ptzhost::Missing::ack;
    u.waitedMs = 1000;
    u.waitEnded = ptzhost::WaitEnd::timeout;
    u.camera = 2;
    EXPECT_NE(ptzhost::textFormat.frameEnd(u, true).find("] camera 2 no answer tick 9 (82 01 FF): no ACK"),
              std::string::npos)
        << ptzhost::textFormat.frameEnd(u, true);
    EXPECT_EQ(ptzhost::jsonFormat.frameEnd(u, true).rfind("{\"event\":\"frame_end\",\"camera\":2,", 0), 0u);
}

TEST(Output, SeveralCamerasStartEndAndStateSayWhichCamera) {
    // The literal gives no camera count: the two parameter strings supply both the 2 and the
    // camera numbers beside them, counted from 1.
    ptzhost::StartRecord start{"1.2.0", "d.so", {"M"}, "simulated", true, 200, std::nullopt, {"<a>0</a>", "<a>1</a>"}};
    EXPECT_NE(ptzhost::textFormat.start(start).find(", 2 simulated cameras, virtual clock, tick 200 ms, "
                                                    "parameters <a>0</a> (camera 1), <a>1</a> (camera 2)"),
              std::string::npos)
        << ptzhost::textFormat.start(start);
    EXPECT_NE(ptzhost::jsonFormat.start(start).find("\"cameras\":2,\"parameters\":[\"<a>0</a>\",\"<a>1</a>\"]}"),
              std::string::npos)
        << ptzhost::jsonFormat.start(start);

    // The totals are the sums of the per-camera counts: 2 + 1 sent, 1 + 1 completed, 1 + 0 errors.
    // The two entries also turn "instance released" into "2 instances released". Only JSON lists
    // the counts of each camera.
    ptzhost::EndRecord end{1000, 5, {3, 2, 1, 0, 0, 0, 0, 0}, 0, {{1, {2, 1, 1, 0, 0, 0, 0, 0}}, {2, {1, 1, 0, 0, 0, 0, 0, 0}}}};
    EXPECT_EQ(ptzhost::textFormat.end(end), "[     1.000] end: 5 ticks, 3 frames sent, 2 completed, 1 error, 0 "
                                            "unanswered; 2 instances released; reason: script done");
    EXPECT_NE(ptzhost::jsonFormat.end(end).find(
                  "\"cameras\":[{\"camera\":1,\"frames\":2,\"completed\":1,\"errors\":1,\"unanswered\":0},"
                  "{\"camera\":2,\"frames\":1,\"completed\":1,\"errors\":0,\"unanswered\":0}],\"reason\":\"script done\"}"),
              std::string::npos)
        << ptzhost::jsonFormat.end(end);

    camsim::Chain chain;
    ptzhost::StateRecord state = ptzhost::stateRecord(chain.cameras()[0]);
    // The number is set on the record after it is made from the chain's first camera, and both
    // formats must print this one.
    state.camera = 2;
    EXPECT_EQ(ptzhost::textFormat.state(state).rfind("simulated camera 2, final state:\n", 0), 0u);
    EXPECT_EQ(ptzhost::jsonFormat.state(state).rfind("{\"event\":\"camera_state\",\"camera\":2,", 0), 0u);
}

} // namespace

namespace {

// Each change of the link, as the text line and JSON say it.
struct LinkCase {
    ptzhost::LinkRecord record;
    // The whole expected line, like the JSON below, not a fragment: an extra or missing member
    // fails the case.
    const char *text;
    const char *json;
};

// Fills in the numbers a case varies and keeps time, link and reason fixed. Values that do not
// belong to a state are passed as 0 and must not show up in its output.
ptzhost::LinkRecord linkRecord(ptzhost::LinkRecord::State state, std::uint64_t attempt, std::int64_t nextInMs,
                               std::int64_t awayMs, std::uint64_t dropped) {
    ptzhost::LinkRecord r;
    r.state = state;
    r.timeMs = 1400;
    r.link = "tcp:127.0.0.1:5678";
    // A link that is back has no failure to report, so its reason stays unset and JSON leaves the
    // member out.
    if (state != ptzhost::LinkRecord::State::back) {
        r.reason = "tcp:127.0.0.1:5678: connection closed by the camera";
    }
    r.attempt = attempt;
    r.nextInMs = nextInMs;
    r.awayMs = awayMs;
    r.dropped = dropped;
    return r;
}

class LinkWords : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkWords, SayEachChangeInBothFormats) {
    const LinkCase &c = GetParam();
    EXPECT_EQ(ptzhost::textFormat.link(c.record), c.text);
    EXPECT_EQ(ptzhost::jsonFormat.link(c.record), c.json);
}

using State = ptzhost::LinkRecord::State;
// The members follow the state: lost has a reason and the next try, retrying adds the attempt, and
// back has the attempt, the time away and the dropped frames instead. Times in the text are
// seconds without trailing zeros: 250 ms is 0.25 s, 1000 ms is 1 s, 1750 ms is 1.75 s. The JSON
// message repeats the text after "link lost:" and its like, so a change of wording must be made in
// both strings.
INSTANTIATE_TEST_SUITE_P(
    States, LinkWords,
    ::testing::Values(
        LinkCase{linkRecord(State::lost, 0, 250, 0, 0),
                 "[     1.400] link lost: the camera is away (tcp:127.0.0.1:5678: connection closed by the camera); "
                 "reconnecting, next try in 0.25 s",
                 R"({"event":"link","time_ms":1400,"state":"lost","link":"tcp:127.0.0.1:5678","reason":"tcp:127.0.0.1:5678: connection closed by the camera","next_in_ms":250,"message":"the camera is away (tcp:127.0.0.1:5678: connection closed by the camera); reconnecting, next try in 0.25 s"})"},
        LinkCase{linkRecord(State::retrying, 2, 1000, 0, 0),
                 "[     1.400] link retrying: the camera is still away (try 2: tcp:127.0.0.1:5678: connection closed "
                 "by the camera); next try in 1 s",
                 R"({"event":"link","time_ms":1400,"state":"retrying","link":"tcp:127.0.0.1:5678","reason":"tcp:127.0.0.1:5678: connection closed by the camera","next_in_ms":1000,"attempt":2,"message":"the camera is still away (try 2: tcp:127.0.0.1:5678: connection closed by the camera); next try in 1 s"})"},
        LinkCase{linkRecord(State::back, 3, 0, 1750, 1),
                 "[     1.400] link back: the camera is back after 1.75 s (try 3): IF_Clear, then the stop of what "
                 "was moving, then what is still held; 1 frame written while it was away was dropped unsent",
                 R"({"event":"link","time_ms":1400,"state":"back","link":"tcp:127.0.0.1:5678","attempt":3,"away_ms":1750,"dropped":1,"message":"the camera is back after 1.75 s (try 3): IF_Clear, then the stop of what was moving, then what is still held; 1 frame written while it was away was dropped unsent"})"}));

} // namespace
