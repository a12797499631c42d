// The command-line reader: both value forms, prefixes, short flags, "--"
// and "-", and each usage error in the words a tool prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cmdline.h"

namespace {

using cmdline::Takes;

// The order matters: the number tests below pick reply-delay as options[4] and listen as
// options[0]. listen and link begin alike so that a short prefix can be ambiguous, and json, with
// no kind given, takes no value.
constexpr cmdline::Option options[] = {
    {"listen", 1, Takes::value},   {"link", 2, Takes::nonEmptyValue}, {"json", 3},
    {"help", 4, Takes::nothing, 'h'}, {"reply-delay", 5, Takes::value},
};

// "name=value" for an option, "value" for an operand, in order.
std::vector<std::string> read(const std::vector<std::string> &args, std::string &error) {
    std::vector<cmdline::Item> items;
    // The marker replaces any items read before the error, so a refused line compares equal to one
    // fixed result.
    if (!cmdline::parse(args, options, items, error)) {
        return {"(failed)"};
    }
    std::vector<std::string> shown;
    for (const cmdline::Item &item : items) {
        // An operand has no option pointer. An option shows its full name from the table, so --js
        // comes out as json=. A flag and an empty value look the same here.
        shown.push_back(item.option == nullptr ? item.value : std::string(item.option->name) + "=" + item.value);
    }
    return shown;
}

using Shown = std::vector<std::string>;

// In the first line --reply= passes with an empty value because reply-delay, unlike link, allows
// one. The -- ends the options and leaves no item itself, so the --json after it is an operand.
TEST(Cmdline, ReadsValuesInBothFormsFlagsPrefixesAndOperands) {
    std::string error;
    EXPECT_EQ(read({"--listen", "tcp:0", "--link=/tmp/x", "--js", "-h", "a", "--reply=", "-", "--", "--json"}, error),
              (Shown{"listen=tcp:0", "link=/tmp/x", "json=", "help=", "a", "reply-delay=", "-", "--json"}))
        << error;
    // A value that begins with a dash is still the value.
    EXPECT_EQ(read({"--listen", "--json"}, error), (Shown{"listen=--json"})) << error;
    // Everything after the first '=' is the value.
    EXPECT_EQ(read({"--listen=a=b"}, error), (Shown{"listen=a=b"})) << error;
}

// One command line that must fail, and the whole error text expected for it.
struct Refused {
    std::vector<std::string> args;
    const char *error;
};

class CmdlineRefuses : public testing::TestWithParam<Refused> {};

TEST_P(CmdlineRefuses, WithOneLineNamingTheProblem) {
    std::string error;
    EXPECT_EQ(read(GetParam().args, error), Shown{"(failed)"});
    EXPECT_EQ(error, GetParam().error);
}

// Some rows mark limits: --l fits both listen and link, -hh shows that short flags cannot be
// joined, and --link is refused for an empty value in either form.
INSTANTIATE_TEST_SUITE_P(
    Errors, CmdlineRefuses,
    testing::Values(Refused{{"--frobnicate"}, "unrecognized option '--frobnicate'"},
                    Refused{{"--json", "--l", "x"}, "option '--l' is ambiguous"},
                    Refused{{"-x"}, "invalid option '-x'"},
                    Refused{{"-hh"}, "invalid option '-hh'"},
                    Refused{{"a", "--listen"}, "option '--listen' requires an argument"},
                    Refused{{"--json=yes"}, "option '--json' doesn't allow an argument"},
                    Refused{{"--link="}, "option '--link' needs a non-empty argument"},
                    Refused{{"--link", ""}, "option '--link' needs a non-empty argument"},
                    // The first problem stops the reading.
                    Refused{{"--bogus", "--listen"}, "unrecognized option '--bogus'"}));

// A tool that takes no operands refuses the first one, after the options
// before it were read well, and an option's error still comes first.
TEST(Cmdline, OptionsOnlyRefusesAnOperand) {
    std::vector<cmdline::Item> items;
    std::string error;
    // Two items, not three: x is the value of --listen and so no operand.
    EXPECT_TRUE(cmdline::parseOptionsOnly(std::vector<std::string>{"--json", "--listen", "x"}, options, items, error));
    EXPECT_EQ(items.size(), 2u);
    EXPECT_FALSE(cmdline::parseOptionsOnly(std::vector<std::string>{"--json", "extra", "--", "more"}, options, items,
                                           error));
    EXPECT_EQ(error, "unexpected argument 'extra'");
    // The operand stands first, yet the bad option is reported. Operands are judged only after all
    // options were read.
    EXPECT_FALSE(cmdline::parseOptionsOnly(std::vector<std::string>{"extra", "--bogus"}, options, items, error));
    EXPECT_EQ(error, "unrecognized option '--bogus'");
}

TEST(Cmdline, PrintsTheUsageErrorAndTheHelpPointer) {
    EXPECT_EQ(cmdline::usageError("camsim", "unrecognized option '--x'"),
              "camsim: unrecognized option '--x'\nTry 'camsim --help'.\n");
    // This gives the problem alone, without the tool's name, the help pointer or a newline.
    EXPECT_EQ(cmdline::invalidArgument("--cameras", "9", "expected 1 to 7"),
              "invalid argument '9' for '--cameras': expected 1 to 7");
}

TEST(Cmdline, ReadsNumbersWholeAndInRange) {
    // Starts outside the range, so the 0 expected next can only have been written by the call.
    std::int64_t n = -1;
    EXPECT_TRUE(cmdline::number("0", 0, 7, n));
    EXPECT_EQ(n, 0);
    // The upper bound itself is accepted, as 0 was at the lower one.
    EXPECT_TRUE(cmdline::number("600000", 1, 600000, n));
    EXPECT_EQ(n, 600000);
    // 8 and -1 lie outside 0 to 7, the last is too large for 64 bits, and the others are not plain
    // decimal digits from end to end.
    for (const char *bad : {"", "8", "-1", "+1", " 1", "1 ", "1x", "0x1", "99999999999999999999"}) {
        n = 42;
        EXPECT_FALSE(cmdline::number(bad, 0, 7, n)) << bad;
        // A refused text leaves the number as it was, so a caller's earlier value survives.
        EXPECT_EQ(n, 42) << bad;
    }
}

TEST(Cmdline, NamesTheOptionAndTheRangeOfABadNumber) {
    std::string error;
    std::int64_t n = 0;
    // The item is built by hand from an option and its text, as parse would deliver it. The option
    // supplies the name in the message.
    EXPECT_TRUE(cmdline::numberValue({&options[4], "250"}, 0, 600000, n, error, "milliseconds"));
    EXPECT_EQ(n, 250);
    // Success leaves the error text untouched.
    EXPECT_EQ(error, "");
    EXPECT_FALSE(cmdline::numberValue({&options[4], "1s"}, 0, 600000, n, error, "milliseconds"));
    EXPECT_EQ(error, "invalid argument '1s' for '--reply-delay': expected 0 to 600000 milliseconds");
    // Without a unit the message ends after the range.
    EXPECT_FALSE(cmdline::numberValue({&options[0], "8"}, 1, 7, n, error));
    EXPECT_EQ(error, "invalid argument '8' for '--listen': expected 1 to 7");
}

} // namespace
