// The record line as both tools write it, read back by the shared reader;
// what the reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/message_name.h"
#include "record/record_line.h"
#include "record/record_reader.h"
#include "visca/catalogue.h"

namespace {

// The example record, with fault present but empty: it has to be written as "fault":"", whereas a
// fault that is not set is left out of the line.
record::Line zoomTele() {
    record::Line l;
    l.timeMs = 2;
    l.direction = "message";
    l.endpoint = "tcp 127.0.0.1:42235";
    l.controller = "tcp 127.0.0.1:33284";
    l.controllerPort = 33284;
    l.camera = 1;
    l.bytes = "81 01 04 07 02 FF";
    l.length = 6;
    l.name = "zoom-tele";
    l.meaning = "zoom drive: tele at standard speed";
    l.fault = "";
    return l;
}

// camsim's record as its README shows it, member for member.
TEST(RecordLine, IsWrittenInTheOrderOfTheFormat) {
    EXPECT_EQ(record::writeLine(zoomTele()),
              "{\"time_ms\":2,\"direction\":\"message\",\"endpoint\":\"tcp 127.0.0.1:42235\",\"controller\":\"tcp "
              "127.0.0.1:33284\",\"controller_port\":33284,\"camera\":1,\"bytes\":\"81 01 04 07 02 FF\",\"length\":6,"
              "\"name\":\"zoom-tele\",\"meaning\":\"zoom drive: tele at standard speed\",\"fault\":\"\"}");

    // The second line takes the members the first lacks. Those it does not set, such as endpoint
    // and camera, must not appear at all, and the tool's own members come last in the order given.
    record::Line ip;
    ip.timeMs = 18446744073709551615u; // the whole range of the clock
    ip.direction = "reply";
    ip.controller = "udp [::1]:5555";
    // The largest value of 32 bits; the reader's test below refuses 4294967296, one more.
    ip.sequence = 4294967295u;
    // The type becomes two hex bytes, the high one first: 0x0111 gives "01 11".
    ip.payloadType = record::payloadTypeText(0x0111);
    ip.bytes = "90 41 FF";
    // One own member of each kind: a text, a whole number and a truth value, which are written as
    // "controller", 7 and true, only the first in quotes.
    ip.own = {{"side", std::string("controller")}, {"camera_reply", std::int64_t{7}}, {"cut", true}};
    EXPECT_EQ(record::writeLine(ip),
              "{\"time_ms\":18446744073709551615,\"direction\":\"reply\",\"controller\":\"udp [::1]:5555\","
              "\"sequence\":4294967295,\"payload_type\":\"01 11\",\"bytes\":\"90 41 FF\",\"side\":\"controller\","
              "\"camera_reply\":7,\"cut\":true}");
}

TEST(RecordLine, ReadsBackAsWritten) {
    record::Line tool = zoomTele();
    // Not set, where zoomTele has it empty. The two must stay apart through writing and reading,
    // which the comparison of fault in the loop checks.
    tool.fault.reset();
    tool.sequence = 9;
    tool.payloadType = "01 00";
    // A letter of two UTF-8 bytes, a line break and quotes: the break has to be escaped, or the
    // record would no longer be one line.
    tool.controller = "pty /dev/pts/4 \xC3\xA9\n\"x\"";
    // The own number is negative on purpose; time_ms, by contrast, is refused below zero.
    tool.own = {{"side", std::string("camera")}, {"bridge_ms", std::int64_t{-3}}, {"cut", false}};
    for (const record::Line &written : {zoomTele(), tool}) {
        std::string why;
        const auto read = record::readLine(record::writeLine(written), why);
        ASSERT_TRUE(read) << why;
        // Writing the read line again compares all that the writer puts out, but not what it might
        // leave out both times, so three members are also compared directly.
        EXPECT_EQ(record::writeLine(*read), record::writeLine(written));
        EXPECT_EQ(read->controller, written.controller);
        EXPECT_EQ(read->sequence, written.sequence);
        EXPECT_EQ(read->fault, written.fault);
    }
    std::string why;
    const auto read = record::readLine(record::writeLine(tool), why);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text("side"), "camera");
    EXPECT_EQ(read->number("bridge_ms"), -3);
    EXPECT_EQ(read->number("side"), std::nullopt) << "a text is no number";
    EXPECT_EQ(read->text("absent"), std::nullopt);
}

// A line of another kind than the shared one (camsim's events) reads too,
// its members its own.
TEST(RecordReader, TakesAToolsOwnLines) {
    std::string why;
    const auto e = record::readLine(
        R"({"time_ms":200,"direction":"event","name":"drop","label":"drop=700ms","phase":"begins","for_ms":700})", why);
    ASSERT_TRUE(e) << why;
    EXPECT_EQ(e->direction, "event");
    EXPECT_EQ(e->name, "drop");
    // A record without "bytes" is no error: the member reads as an empty text.
    EXPECT_EQ(e->bytes, "");
    EXPECT_EQ(e->text("phase"), "begins");
    EXPECT_EQ(e->number("for_ms"), 700);
}

TEST(RecordReader, RefusesWhatIsNoRecord) {
    // The rows for numbers stand just past a limit: 65536 for a port of 16 bits, 4294967296 for a
    // sequence of 32. The last row has 18446744073709551615 as an own member, which is refused
    // because own numbers are signed 64-bit, although time_ms takes that very value. The row with
    // x after the closing brace shows that a line must be one JSON value and nothing more. The
    // deeply nested array has to end in a reason too, like a flat one.
    const struct {
        const char *text;
        const char *why; // a part of the reason
    } cases[] = {
        {"", "not JSON"},
        {"{\"time_ms\":1,", "not JSON"},
        {"[1,2]", "array"},
        {"\"text\"", "not an object"},
        {"{\"time_ms\":1,\"direction\":\"message\"} x", "not JSON"},
        {"{\"direction\":\"message\"}", "no time_ms"},
        {"{\"time_ms\":1}", "no direction"},
        {"{\"time_ms\":-1,\"direction\":\"message\"}", "time_ms"},
        {"{\"time_ms\":1.5,\"direction\":\"message\"}", "not whole"},
        {"{\"time_ms\":1,\"direction\":2}", "direction"},
        {"{\"time_ms\":1,\"direction\":\"reply\",\"time_ms\":2}", "given twice"},
        {"{\"time_ms\":1,\"direction\":\"reply\",\"sequence\":4294967296}", "sequence"},
        {"{\"time_ms\":1,\"direction\":\"reply\",\"controller_port\":65536}", "controller_port"},
        {"{\"time_ms\":1,\"direction\":\"reply\",\"bytes\":null}", "null"},
        {"{\"time_ms\":1,\"direction\":\"reply\",\"x\":{\"y\":1}}", "object inside"},
        {"{\"time_ms\":1,\"direction\":\"reply\",\"x\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
         "array"},
        {"{\"time_ms\":1,\"direction\":\"reply\",\"x\":18446744073709551615}", "\"x\""},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_FALSE(record::readLine(c.text, why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
}

TEST(RecordReader, ReadsEveryLineOfAFileAndCountsTheOthers) {
    // Four lines: a record, an empty one, one that is no record, and a record without a line break
    // after it. The empty line counts neither as read nor as bad, hence 2 and 1.
    const std::string text = record::writeLine(zoomTele()) + "\n\nnot a record\n" + record::writeLine(zoomTele());
    std::size_t bad = 0;
    const std::vector<record::Line> lines = record::readLines(text, &bad);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(bad, 1u);
}

TEST(MessageName, IsTheCatalogueRowOrTheBroadcastsRowOrNothing) {
    const struct {
        // Each row's bytes go to messageName both raw and decoded. The last row has no bytes at
        // all, so the decoder and the lookup must both cope with an empty message and give an
        // empty name.
        std::vector<std::uint8_t> bytes;
        const char *name;
    } cases[] = {
        {{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, "zoom-tele"},
        {{0x88, 0x30, 0x01, 0xFF}, "address-set"},
        {{0x88, 0x01, 0x04, 0x07, 0x02, 0xFF}, "zoom-tele"}, // to every camera, named by its row
        {{0x81, 0x01, 0x7E, 0x7E, 0xFF}, ""},
        {{}, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(record::messageName(c.bytes, visca::decode(c.bytes)), c.name) << c.name;
    }
}

} // namespace
