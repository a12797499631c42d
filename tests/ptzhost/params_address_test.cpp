// The --params address check: which texts reach a camera at 1 to 7, and
// what the warning names for the others.
#include <gtest/gtest.h>

#include "cli/params_address.h"

namespace {

struct AddressCase {
    const char *text;
    const char *warning; // a part of it; nullptr: none
};

class ParamsAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParamsAddress, WarnsOnlyOutsideOneToSeven) {
    const AddressCase &c = GetParam();
    const std::optional<std::string> warning = ptzhost::paramsAddressWarning(c.text);
    if (c.warning == nullptr) {
        EXPECT_FALSE(warning) << *warning;
    } else {
        ASSERT_TRUE(warning) << c.text;
        EXPECT_NE(warning->find(c.warning), std::string::npos) << *warning;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParamsAddress,
    ::testing::Values(AddressCase{"", nullptr}, AddressCase{"<parameter name='speed'>7</parameter>", nullptr},
                      AddressCase{"<parameter name='address'>0</parameter>", nullptr},
                      AddressCase{"<parameter name=\"address\"> 6</parameter>", nullptr},
                      AddressCase{"<parameter name='address'>7</parameter>", "header 88: the camera sees the broadcast"},
                      AddressCase{"<parameter name='address'>-1</parameter>", "header 80: the camera sees address 0"},
                      AddressCase{"<parameter name='address'>8</parameter>", "header 89: the camera sees address 9"},
                      AddressCase{"<parameter name='address'>100</parameter>", "header E5: the camera sees no camera address"},
                      // 255 + 1 wraps to 0 on the header's 8 bits, as the driver does.
                      AddressCase{"<parameter name='address'>255</parameter>", "header 80"},
                      AddressCase{"<parameter name='address'>256</parameter>", nullptr},
                      // The last one counts.
                      AddressCase{"<parameter name='address'>9</parameter><parameter name='address'>2</parameter>",
                                  nullptr},
                      AddressCase{"<parameter name='address'>2</parameter><parameter name='address'>7</parameter>",
                                  "address 7 gives"}));

} // namespace
