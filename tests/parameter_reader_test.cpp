// The camera address read from the host's parameter text.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "parameter_text/parameter_reader.h"
#include "kovax.h"
#include "support/driver_session.h"

namespace {

// Checks how a camera address is read from parameter text, first by calling the reader directly
// and then through a driver session. The table pairs each text with the address expected when the
// fallback is 1, and one parameterised test runs over all the pairs. Separate tests cover a null
// text and a text cut short at each length. The last two start a session with a parameter text,
// execute a command and compare the frame the next tick gives, so they show that the address
// reaches the camera's frames.
struct ParameterCase {
    std::string text;
    std::int32_t address;
};

// GoogleTest finds this by argument lookup and uses it to show a failing row; the quotes make
// spaces at either end of the text visible.
void PrintTo(const ParameterCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

// Name and value go in as they are, with no escaping; rows that need other quotes, odd spacing or
// a missing tag spell out their text instead.
std::string element(const std::string &name, const std::string &value) {
    return "<parameter name='" + name + "'>" + value + "</parameter>";
}

const std::string name64(64, 'n');
const std::string name65(65, 'n');
// The digit stands last, behind 63 spaces that the number parse skips, so the result is 4 only if
// all 64 characters are kept.
const std::string value64 = std::string(63, ' ') + "4";
// One character over the limit. Cutting it to 64 would leave only spaces and give 0, and ignoring
// the limit would give 4; the expected 1 shows that the element is passed over.
const std::string value65 = std::string(64, ' ') + "4";

// Only the TEST_P below uses this fixture. The plain TESTs share its name but derive from
// testing::Test and take no parameter.
class ParameterText : public testing::TestWithParam<ParameterCase> {};

// With 1 as the fallback, a row expecting 1 means no element was accepted, except "4294967297",
// which wraps round to 1.
TEST_P(ParameterText, GivesTheAddress) {
    EXPECT_EQ(kovax::readCameraAddress(GetParam().text.c_str(), 1), GetParam().address);
}

// An empty value keeps the fallback, but a value that is there without a leading number gives 0.
// Numbers wrap to 32 signed bits: 2147483648 becomes INT32_MIN, and 4294967295 becomes -1.
INSTANTIATE_TEST_SUITE_P(
    Table, ParameterText,
    testing::Values(
        // No element at all.
        ParameterCase{"", 1}, ParameterCase{"address=3", 1}, ParameterCase{"<", 1},
        ParameterCase{"<parameter", 1},
        // The plain and the wrapped element.
        ParameterCase{element("address", "3"), 3},
        ParameterCase{"<params>" + element("address", "3") + "</params>", 3},
        ParameterCase{"<a><b x='1'>" + element("other", "9") + element("address", "2") + "</b></a>", 2},
        // Quoting and white space.
        ParameterCase{"<parameter name = \"address\" >3</parameter>", 3},
        ParameterCase{"<parametername='address'>3</parameter>", 3},
        ParameterCase{"<parameter\tname\n=\r'address'\f\v>3</parameter>", 3},
        ParameterCase{"<parameter name=\"address'>3</parameter>", 3},
        ParameterCase{"<parameter name=xaddress'>3</parameter>", 3},
        ParameterCase{"<parameter name=xaddressx>3</parameter>", 1},
        ParameterCase{"<parameter name=''address'>3</parameter>", 1},
        ParameterCase{"<parameter name='address' x>3</parameter>", 1},
        ParameterCase{"<parameter name='address'>3</parameter >", 1},
        ParameterCase{"<parameter  name='address'>3< /parameter>", 1},
        ParameterCase{"<parameter nam='address'>3</parameter>", 1},
        ParameterCase{"<parameter name ", 1},
        ParameterCase{"<parameter name='", 1},
        ParameterCase{"<parameter name='address", 1},
        ParameterCase{"<parameter name='address'", 1},
        // Case and exact names.
        ParameterCase{element("Address", "3"), 1},
        ParameterCase{element(" address", "3"), 1},
        ParameterCase{element("address ", "3"), 1},
        ParameterCase{element("addr", "3"), 1},
        ParameterCase{"<PARAMETER name='address'>3</PARAMETER>", 1},
        ParameterCase{"<parameter name='address'>3</Parameter>", 1},
        // Values.
        ParameterCase{element("address", ""), 1},
        ParameterCase{element("address", "abc"), 0},
        ParameterCase{element("address", " "), 0},
        ParameterCase{element("address", " 5 "), 5},
        ParameterCase{element("address", "\t\n5x9"), 5},
        ParameterCase{element("address", "+6"), 6},
        ParameterCase{element("address", "-1"), -1},
        ParameterCase{element("address", "--1"), 0},
        ParameterCase{element("address", "+ 1"), 0},
        ParameterCase{element("address", "007"), 7},
        ParameterCase{element("address", "2147483647"), 2147483647},
        ParameterCase{element("address", "2147483648"), INT32_MIN},
        ParameterCase{element("address", "4294967295"), -1},
        ParameterCase{element("address", "4294967297"), 1},
        ParameterCase{element("address", "-4294967297"), -1},
        ParameterCase{element("address", "99999999999999999999"), 1661992959},
        // The 64-character limits.
        ParameterCase{element("address", value64), 4},
        ParameterCase{element("address", value65), 1},
        ParameterCase{element(name64, "2") + element("address", "5"), 5},
        ParameterCase{element(name65, "2"), 1},
        ParameterCase{"<parameter name='" + name64 + "address'>2</parameter>", 1},
        ParameterCase{"<parameter name='" + std::string(57, 'n') + "address'>2</parameter>", 1},
        // Several elements: the last good one wins; elements back to back.
        ParameterCase{element("address", "2") + element("address", "5"), 5},
        ParameterCase{element("x", "9") + element("address", "4"), 4},
        ParameterCase{element("address", "4") + element("address", ""), 4},
        // A missing closing tag, then a good element.
        ParameterCase{"<parameter name='address'>2" + element("address", "6"), 6},
        ParameterCase{"<parameter name='address'>2</param>" + element("address", "6"), 6},
        ParameterCase{"<parameter name='address'>2", 1},
        // An element whose name holds the start of another one.
        ParameterCase{"<parameter name='<parameter name=" + std::string("'address'>3</parameter>"), 3},
        // The search resumes after the element, not one character after its '<':
        // from there "<parameter name=zaddress'>7</parameter>" would read as address 7.
        ParameterCase{"<parameter name='<parameter name=zaddress'>7</parameter>", 1}));

// The second fallback, -7, shows that the caller's value comes back unchanged, negative or not,
// and not a fixed 1.
TEST(ParameterText, NullTextKeepsTheFallback) {
    EXPECT_EQ(kovax::readCameraAddress(nullptr, 1), 1);
    EXPECT_EQ(kovax::readCameraAddress(nullptr, -7), -7);
}

TEST(ParameterText, ReadStopsAtTheEndOfTheText) {
    // The text ends inside the element; nothing beyond the terminator is read.
    const char text[] = "<parameter name='address'>3</parameter>";
    // sizeof counts the terminator, so cut runs from 0 to 38 of the 39 characters. The whole
    // element, which would give 3, is left out.
    for (std::size_t cut = 0; cut + 1 < sizeof text; ++cut) {
        // The copy puts a terminator right at the cut; a pointer into text itself would still show
        // the reader the rest.
        const std::string prefix(text, cut);
        EXPECT_EQ(kovax::readCameraAddress(prefix.c_str(), 1), 1) << prefix;
    }
}

// The frame differs from the one in the next test in its first byte alone, which is where the
// address shows.
TEST(ParameterText, InitUsesTheAddressForEveryFrame) {
    testing_support::DriverSession session("<config><parameter name=\"address\">5</parameter></config>");
    session.execute(execFocusManual);
    EXPECT_EQ(session.tick(), testing_support::hex("86 01 04 38 03 FF"));
}

TEST(ParameterText, InitWithoutAddressUsesOne) {
    // The cast gives all three entries one type; a bare nullptr beside string literals would leave
    // the list's type undeducible.
    for (const char *text : {static_cast<const char *>(nullptr), "", "<parameter name='port'>3</parameter>"}) {
        testing_support::DriverSession session(text);
        session.execute(execFocusManual);
        EXPECT_EQ(session.tick(), testing_support::hex("82 01 04 38 03 FF")) << (text ? text : "null");
    }
}

} // namespace
