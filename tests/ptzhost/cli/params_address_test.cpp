// The --params address warning against the driver itself: for each text, a
// driver instance is created with it and ticked, and the header byte of the
// frame it really sends is the one the warning must name (always due
// outside 81 to 87, and for a text that names no address) and the address
// the run expects replies from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/params_address.h"
#include "kovax.h"
#include "support/driver_session.h"

namespace {

struct AddressCase {
    std::string text;
    const char *sees; // a part of the warning beyond its header; nullptr: none due
};

void PrintTo(const AddressCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

std::string element(const std::string &value) { return "<parameter name='address'>" + value + "</parameter>"; }

// The first byte of the frame the driver sends for text.
std::uint8_t sentHeader(const std::string &text) {
    testing_support::DriverSession driver(text.c_str());
    EXPECT_EQ(driver.execute(execFocusAuto), resultOk);
    const std::optional<testing_support::Bytes> frame = driver.tick();
    EXPECT_TRUE(frame && !frame->data.empty());
    return frame && !frame->data.empty() ? frame->data.front() : 0;
}

class ParamsAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParamsAddress, WarnsWhenTheDriverSendsAHeaderOutside81To87OrUsesItsDefault) {
    const AddressCase &c = GetParam();
    const std::uint8_t header = sentHeader(c.text);
    const std::optional<std::string> warning = ptzhost::paramsAddressWarning(c.text, "0");
    ASSERT_EQ(warning.has_value(), c.sees != nullptr) << "header " << std::hex << unsigned{header} << ": "
                                                      << warning.value_or("no warning");
    if (header < 0x81 || header > 0x87) {
        EXPECT_TRUE(warning) << "a header outside 81 to 87 always has its warning";
    }
    if (warning) {
        char named[24];
        std::snprintf(named, sizeof named, "frame header %02X:", unsigned{header});
        EXPECT_NE(warning->find(named), std::string::npos) << *warning;
        EXPECT_NE(warning->find(c.sees), std::string::npos) << *warning;
    }
    if (header >= 0x81 && header <= 0x87) {
        EXPECT_EQ(ptzhost::paramsViscaAddress(c.text), header & 0x0F) << "the address the run expects replies from";
    } else {
        EXPECT_EQ(ptzhost::paramsViscaAddress(c.text), std::nullopt);
    }
}

// The driver's default, against the address a run without --params passes.
TEST(ParamsAddress, ATextWithNoAddressNamesBothHeaders) {
    EXPECT_EQ(ptzhost::paramsAddressWarning("", "0"),
              "--params names no address, so the driver uses its default, address 1, which gives the frame header "
              "82: the camera sees address 2; a run without --params passes the capabilities' address 0 (header 81)");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParamsAddress,
    ::testing::Values(
        AddressCase{"", "names no address"}, AddressCase{"<parameter name='speed'>7</parameter>", "names no address"},
        AddressCase{element("0"), nullptr}, AddressCase{"<parameter name=\"address\"> 6</parameter>", nullptr},
        AddressCase{element("7"), "address 7 gives the frame header 88: the camera sees the broadcast"},
        AddressCase{element("-1"), "the camera sees address 0"},
        AddressCase{element("8"), "the camera sees address 9, which no camera has"},
        AddressCase{element("100"), "the camera sees no camera address"},
        // 255 + 1 wraps to 0 on the header's 8 bits.
        AddressCase{element("255"), "the camera sees address 0"}, AddressCase{element("256"), nullptr},
        // The decimal reading wraps modulo 2^32: 2^32 + 7 is 7.
        AddressCase{element("4294967303"), "address 7 gives"},
        // The last one counts.
        AddressCase{element("9") + element("2"), nullptr}, AddressCase{element("2") + element("7"), "address 7 gives"},
        // Texts that a reader of its own got wrong, where the driver sends 88:
        // white space around '=' and before '>', any opening quotation mark,
        // a vertical tab before the number, a later element spaced out.
        AddressCase{"<parameter name = 'address' >7</parameter>", "the broadcast"},
        AddressCase{"<parameter name=`address'>7</parameter>", "the broadcast"},
        AddressCase{element("\v7"), "the broadcast"},
        AddressCase{element("6") + "<parameter name = \"address\">7</parameter>", "the broadcast"},
        // ... and where the driver ignores the element (its value stops at
        // '<', or is over 64 characters, or empty) and sends its default
        // header 82.
        AddressCase{"<parameter name='address'>7<!-- x --></parameter>", "names no address"},
        AddressCase{element(std::string(70, ' ') + "7"), "names no address"},
        AddressCase{"<parameter name='address'>7</parameter >", "names no address"},
        AddressCase{element(""), "names no address"},
        AddressCase{"<parameter name='x'/><other name='address'>7</parameter>", "names no address"}));

} // namespace
