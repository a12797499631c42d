// The two output formats: the text lines people read and JSON Lines.
#include <gtest/gtest.h>

#include <string>

#include "report/json.h"
#include "report/output.h"

namespace {

// Pins the exact wording of the text and JSON Lines output, so that a change of spacing, member
// order or escaping in a frame fails here. panFrame builds one record with two replies, which goes
// once through textFormat and once through jsonFormat, so both are held against the same content.
// Call and state records are built in place, and jsonString is tested on its own.
ptzhost::FrameRecord panFrame() {
    ptzhost::FrameRecord f;
    f.timeMs = 12400;
    f.tick = 62;
    f.bytes = {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
    f.meaning = "pan/tilt drive: pan right speed A6, tilt stop speed 28";
    f.replies = {{{0x90, 0x41, 0xFF}, "ACK, socket 1"}, {{0x90, 0x51, 0xFF}, "completion, socket 1"}};
    return f;
}

TEST(JsonString, EscapesQuotesControlsAndHighBytes) {
    EXPECT_EQ(ptzhost::jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(ptzhost::jsonString("\n\t\r\x01\x7F"), "\"\\n\\t\\r\\u0001\\u007f\"");
    // The escaping goes byte by byte: é in UTF-8 is C3 A9 and comes out as two escapes, not as one
    // for the character.
    EXPECT_EQ(ptzhost::jsonString("\xC3\xA9"), "\"\\u00c3\\u00a9\"");
    // The length is given because a plain literal would end at the zero byte.
    EXPECT_EQ(ptzhost::jsonString(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(TextOutput, FrameLineShowsTimeTickBytesMeaningAndReplies) {
    const std::string line = ptzhost::textFormat.frame(panFrame());
    // 12400 ms is shown as seconds with three decimals, padded to ten characters inside the
    // brackets.
    EXPECT_EQ(line,
              "[    12.400] tick 62   81 01 06 01 A6 28 02 03 FF  pan/tilt drive: pan right speed "
              "A6, tilt stop speed 28  <- 90 41 FF ACK, socket 1; 90 51 FF completion, socket 1");
}

TEST(TextOutput, CallLineShowsTheFunctionArgumentsAndResult) {
    const std::string line =
        ptzhost::textFormat.call({200, 7, "preset recall 9", "kovax_execute", {102, 9}, -2});
    EXPECT_NE(line.find("[     0.200] line 7"), std::string::npos) << line;
    EXPECT_NE(line.find("preset recall 9"), std::string::npos) << line;
    EXPECT_NE(line.find("kovax_execute(102, 9) = -2 resultBadPreset"), std::string::npos) << line;
}

TEST(JsonOutput, FrameObjectCarriesTheSameContent) {
    EXPECT_EQ(ptzhost::jsonFormat.frame(panFrame()),
              "{\"event\":\"frame\",\"time_ms\":12400,\"tick\":62,"
              "\"bytes\":\"81 01 06 01 A6 28 02 03 FF\","
              "\"meaning\":\"pan/tilt drive: pan right speed A6, tilt stop speed 28\","
              "\"replies\":[{\"bytes\":\"90 41 FF\",\"meaning\":\"ACK, socket 1\"},"
              "{\"bytes\":\"90 51 FF\",\"meaning\":\"completion, socket 1\"}]}");
}

TEST(JsonOutput, CallObjectEscapesTheCommandText) {
    EXPECT_EQ(ptzhost::jsonFormat.call({0, 3, "exec \"1\"", "kovax_execute", {1, -1}, -1}),
              "{\"event\":\"call\",\"time_ms\":0,\"line\":3,\"command\":\"exec \\\"1\\\"\","
              "\"function\":\"kovax_execute\",\"args\":[1,-1],\"result\":-1,"
              "\"result_name\":\"resultUnknownCode\"}");
}

TEST(JsonOutput, StateObjectWritesCountersAsNumbers) {
    // The last member decides the JSON type: with -2 the value is a bare number, with nullopt the
    // text "stop" is written as a string.
    const std::string state = ptzhost::jsonFormat.state({{"iris_steps", "iris steps", "-2", -2},
                                                    {"zoom", "zoom", "stop", std::nullopt}});
    EXPECT_EQ(state, "{\"event\":\"camera_state\",\"iris_steps\":-2,\"zoom\":\"stop\"}");
}

} // namespace
