// The strict capabilities reader and the serial settings parser.
#include <gtest/gtest.h>

#include <string>

#include "driver/capabilities.h"

namespace {

// Checks what parseCapabilities takes from a capabilities text and what it refuses, then tests
// parseLineSettings on its own. The text below is the shared good sample: the first test reads it
// whole, and each rejection case swaps one piece of it for a broken one. Changing it can therefore
// leave a rejection case with nothing to replace, or make it fail for another reason.
const std::string driverCaps =
    "<caps><presetRange>1-6</presetRange><supports ptz='1' iris='manual'/>"
    "<parameter name='address'>0</parameter><interface><type>RS232</type>"
    "<settings>9600,8N1</settings></interface><timerInterval>200</timerInterval></caps>";

TEST(Capabilities, ReadsTheDriversText) {
    ptzhost::Capabilities caps;
    std::string error;
    // Stops here on failure, since the fields checked below are only worth reading after a
    // successful parse.
    ASSERT_TRUE(ptzhost::parseCapabilities(driverCaps.c_str(), caps, error)) << error;
    EXPECT_EQ(caps.presetFirst, 1);
    EXPECT_EQ(caps.presetLast, 6);
    EXPECT_EQ(caps.interfaceType, "RS232");
    // The settings are kept twice: as the text found in the element, and split up in line, where
    // 9600,8N1 gives 9600 baud, 8 data bits, no parity and 1 stop bit.
    EXPECT_EQ(caps.settingsText, "9600,8N1");
    EXPECT_EQ(caps.line.baud, 9600u);
    EXPECT_EQ(caps.line.dataBits, 8);
    EXPECT_EQ(caps.line.parity, serialline::Parity::none);
    EXPECT_EQ(caps.line.stopBits, 1);
    EXPECT_EQ(caps.timerIntervalMs, 200);
    EXPECT_EQ(caps.addressOffered, "0");
}

TEST(Capabilities, AcceptsWhiteSpaceDoubleQuotesAndOtherElements) {
    // Differs from the shared sample in layout only where a reader could trip: settings comes
    // before type, an unknown element carries an entity, and a parameter with another name stands
    // before the address one. Its value 1 must not end up in addressOffered.
    const char *text =
        "\n<caps>\n  <timerInterval> 100 </timerInterval>\n  <extra a=\"&amp;\">x</extra>\n"
        "  <parameter name=\"other\">1</parameter>\n  <parameter name = \"address\">3</parameter>\n"
        "  <interface><settings>19200,7E2</settings><type>RS232</type></interface>\n"
        "  <presetRange>0-15</presetRange>\n</caps>\n";
    ptzhost::Capabilities caps;
    std::string error;
    ASSERT_TRUE(ptzhost::parseCapabilities(text, caps, error)) << error;
    // The spaces around 100 in the element do not count as part of the number.
    EXPECT_EQ(caps.timerIntervalMs, 100);
    EXPECT_EQ(caps.addressOffered, "3");
    EXPECT_EQ(caps.line.baud, 19200u);
    EXPECT_EQ(caps.line.dataBits, 7);
    EXPECT_EQ(caps.line.parity, serialline::Parity::even);
    EXPECT_EQ(caps.line.stopBits, 2);
    EXPECT_EQ(caps.presetFirst, 0);
    EXPECT_EQ(caps.presetLast, 15);
}

// One way to break the sample: the first occurrence of from becomes to, and the parser's message
// must contain error, which is a fragment and not the whole message.
struct BadCaps {
    std::string from; // replaced in the driver's text
    std::string to;
    const char *error;
};

class RejectsCapabilities : public testing::TestWithParam<BadCaps> {};

TEST_P(RejectsCapabilities, NamingTheFault) {
    const BadCaps &c = GetParam();
    std::string text = driverCaps;
    // A from that no longer occurs in the sample would leave nothing to break, so the case stops
    // here before replace is called with npos, which would throw.
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    ptzhost::Capabilities caps;
    std::string error;
    EXPECT_FALSE(ptzhost::parseCapabilities(text.c_str(), caps, error)) << text;
    EXPECT_NE(error.find(c.error), std::string::npos) << "error: " << error;
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix of the message.
    EXPECT_EQ(error.rfind("capabilities: ", 0), 0u) << error;
}

// Some replacements work through the text that follows them. With ptz='1' ptz the old iris value
// becomes a second ptz attribute, and the doubled timerInterval reuses the original 200 and its
// closing tag.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RejectsCapabilities,
    testing::Values(
        BadCaps{"</caps>", "", "expected a closing tag"},
        BadCaps{"</timerInterval>", "</timer>", "matching closing tag"},
        BadCaps{"<caps>", "<kaps>", "expected the matching closing tag"},
        BadCaps{"</caps>", "</caps>x", "unexpected text after </caps>"},
        BadCaps{"iris='manual'", "iris='manual", "closing quotation mark"},
        BadCaps{"ptz='1'", "ptz=1", "quoted attribute value"},
        BadCaps{"ptz='1' iris", "ptz='1' ptz", "each attribute once"},
        BadCaps{"<presetRange>1-6</presetRange>", "", "missing <presetRange>"},
        BadCaps{"1-6", "6-1", "<presetRange> must be FIRST-LAST"},
        BadCaps{"1-6", "1-", "<presetRange> must be FIRST-LAST"},
        BadCaps{"<timerInterval>200", "<timerInterval>0", "<timerInterval> must be 1 to 10000"},
        BadCaps{"<timerInterval>200", "<timerInterval>2x", "<timerInterval> must be 1 to 10000"},
        BadCaps{"<timerInterval>200</timerInterval>", "", "missing <timerInterval>"},
        BadCaps{"<timerInterval>", "<timerInterval>1</timerInterval><timerInterval>",
                "more than one <timerInterval>"},
        BadCaps{"<type>RS232</type>", "", "missing <type> in <interface>"},
        BadCaps{"<type>RS232</type>", "<type> </type>", "<type> in <interface> is empty"},
        BadCaps{"9600,8N1", "9600,8X1", "<settings> in <interface>"},
        BadCaps{"9600,8N1", "fast", "<settings> in <interface>"},
        BadCaps{"name='address'", "name='port'", "missing <parameter name='address'>"},
        BadCaps{"<parameter name='address'>0", "<parameter name='address'>zero",
                "must hold a whole number"},
        BadCaps{"<parameter name='address'>", "<parameter>", "without a name attribute"},
        BadCaps{"iris='manual'", "iris='&bad;'", "&lt;"}));

TEST(Capabilities, RefusesNoTextAndEndlessText) {
    ptzhost::Capabilities caps;
    std::string error;
    EXPECT_FALSE(ptzhost::parseCapabilities(nullptr, caps, error));
    // 9013 characters in all. The text also lacks every required element, so the message is
    // checked to be about the length and not about a missing element.
    const std::string huge = "<caps>" + std::string(9000, ' ') + "</caps>";
    EXPECT_FALSE(ptzhost::parseCapabilities(huge.c_str(), caps, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

struct SettingsCase {
    const char *text;
    bool ok;
};

class LineSettingsText : public testing::TestWithParam<SettingsCase> {};

// Only the verdict is compared; the message is left unchecked.
TEST_P(LineSettingsText, IsReadStrictly) {
    serialline::LineSettings line;
    std::string error;
    EXPECT_EQ(serialline::parseLineSettings(GetParam().text, line, error), GetParam().ok)
        << GetParam().text;
}

// Each refused form departs from BAUD,8N1 in one way: a lower-case parity letter, 9 data bits, 3
// stop bits, a space for the comma, a trailing character, no baud rate, a minus sign, or nothing
// after the comma.
INSTANTIATE_TEST_SUITE_P(
    Forms, LineSettingsText,
    testing::Values(SettingsCase{"9600,8N1", true}, SettingsCase{"115200,7O2", true},
                    SettingsCase{"9600,8n1", false}, SettingsCase{"9600,9N1", false},
                    SettingsCase{"9600,8N3", false}, SettingsCase{"9600 8N1", false},
                    SettingsCase{"9600,8N1x", false}, SettingsCase{",8N1", false},
                    SettingsCase{"-9600,8N1", false}, SettingsCase{"9600,", false}));

TEST(LineSettings, DescribesTheFrame) {
    serialline::LineSettings line;
    std::string error;
    ASSERT_TRUE(serialline::parseLineSettings("9600,8N1", line, error));
    EXPECT_EQ(serialline::describeLineSettings(line), "9600 baud, 8 data bits, no parity, 1 stop bit");
}

} // namespace
