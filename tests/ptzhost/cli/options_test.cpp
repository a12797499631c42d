// Command-line options: GNU forms, and errors that name the option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace {

// An option's value may be the next argument, as for --driver and --address, or be joined to its
// name with '=', as for --port. The list starts with the first option, without a program name, and
// the one argument that belongs to no option becomes the script.
TEST(Options, ReadsEveryOptionInBothForms) {
    ptzhost::Options o;
    std::string error;
    ASSERT_TRUE(ptzhost::parseOptions({"--driver", "d.so", "--port=/dev/ttyS1", "--address", "3",
                                       "--fast", "--json", "tour.ptz"},
                                      o, error))
        << error;
    EXPECT_EQ(o.driverPath, "d.so");
    EXPECT_EQ(o.port, "/dev/ttyS1");
    EXPECT_EQ(o.address, 3);
    EXPECT_TRUE(o.fast);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.script, "tour.ptz");
}

// A shortened name is accepted when it fits a single option: --par fits --params but not --port,
// and --fa fits --fast. The params value keeps its quotes and inner space. The '-' after '--' is
// the script, and it stands for standard input.
TEST(Options, TakesParamsAsTheyStandAndPrefixesThatAreUnique) {
    ptzhost::Options o;
    std::string error;
    ASSERT_TRUE(ptzhost::parseOptions({"--par=<x a='1'> </x>", "--fa", "--", "-"}, o, error)) << error;
    EXPECT_EQ(o.params, "<x a='1'> </x>");
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.script, "-");
}

TEST(Options, NeedsNoScriptForListInteractiveHelpOrVersion) {
    for (const char *flag : {"--list", "--interactive", "--help", "-h", "--version", "-V"}) {
        // Fresh options for each flag, so that one flag cannot affect the next: --list followed by
        // --interactive in the same object could meet the rule that the two exclude each other.
        ptzhost::Options o;
        std::string error;
        EXPECT_TRUE(ptzhost::parseOptions({flag}, o, error)) << flag << ": " << error;
    }
}

// A command line that must be refused, and the whole error text expected for it.
struct BadUsage {
    std::vector<std::string> args;
    const char *error;
};

class RejectsUsage : public testing::TestWithParam<BadUsage> {};

// Compares the complete message, so a change of wording in the parser fails here. The Web cases
// further down run through this same test body.
TEST_P(RejectsUsage, NamingTheOption) {
    ptzhost::Options o;
    std::string error;
    EXPECT_FALSE(ptzhost::parseOptions(GetParam().args, o, error));
    EXPECT_EQ(error, GetParam().error);
}

// The "s" is a script name that keeps "missing SCRIPT" from being the error. An address stops at 6
// because the frame header is 81 plus the address: 6 gives 87, while 7 would give 88, the
// broadcast. An empty value has two outcomes: --address= fails its range check, --driver= has a
// message of its own.
INSTANTIATE_TEST_SUITE_P(
    Errors, RejectsUsage,
    testing::Values(
        BadUsage{{"--frobnicate", "s"}, "unrecognized option '--frobnicate'"},
        BadUsage{{"-x", "s"}, "invalid option '-x'"},
        BadUsage{{"--driver"}, "option '--driver' requires an argument"},
        BadUsage{{"s", "--port"}, "option '--port' requires an argument"},
        BadUsage{{"--fast=yes", "s"}, "option '--fast' doesn't allow an argument"},
        BadUsage{{"--address", "7", "s"}, "invalid argument '7' for '--address': expected 0 to 6"},
        BadUsage{{"--address=1x", "s"}, "invalid argument '1x' for '--address': expected 0 to 6"},
        BadUsage{{"--address=", "s"}, "invalid argument '' for '--address': expected 0 to 6"},
        BadUsage{{"--driver=", "s"}, "option '--driver' needs a non-empty argument"},
        BadUsage{{"--address=1", "--params=x", "s"},
                 "options '--address' and '--params' cannot be used together"},
        BadUsage{{"--interactive", "s"}, "option '--interactive' takes no SCRIPT"},
        BadUsage{{"--interactive", "--fast"}, "options '--interactive' and '--fast' cannot be used together"},
        BadUsage{{"--fast"}, "missing SCRIPT (a file, or - for standard input)"},
        BadUsage{{"a", "b"}, "unexpected argument 'b': only one SCRIPT is allowed"},
        BadUsage{{"--cameras", "0", "s"}, "invalid argument '0' for '--cameras': expected 1 to 7"},
        BadUsage{{"--cameras=8", "s"}, "invalid argument '8' for '--cameras': expected 1 to 7"},
        BadUsage{{"--cameras", "2", "--address", "1", "s"},
                 "option '--address' cannot be used with '--cameras' above 1 (camera K gets address K)"},
        BadUsage{{"--cameras", "3", "--params=<parameter name='address'>2</parameter>", "s"},
                 "option '--params' cannot be used with '--cameras' above 1 (camera K gets address K)"},
        BadUsage{{"--cameras", "2", "--probe"}, "option '--probe' cannot be used with '--cameras' above 1"}));

// Covers the top of the camera range, 7, and the border of the conflict rule: --cameras 1 still
// goes with --address, which is refused from 2 cameras up.
TEST(Options, TakesACountOfCamerasAndKeepsOneAddressOrTextForOne) {
    ptzhost::Options o;
    std::string error;
    EXPECT_EQ(o.cameras, 1);
    ASSERT_TRUE(ptzhost::parseOptions({"--cameras=7", "s"}, o, error)) << error;
    EXPECT_EQ(o.cameras, 7);
    ptzhost::Options one;
    ASSERT_TRUE(ptzhost::parseOptions({"--cameras", "1", "--address", "4", "s"}, one, error)) << error;
    EXPECT_EQ(one.cameras, 1);
    EXPECT_EQ(one.address, 4);
}

TEST(Options, CallsAnAmbiguousPrefixAmbiguous) {
    ptzhost::Options o;
    std::string error;
    // --p could be --port or --params.
    EXPECT_FALSE(ptzhost::parseOptions({"--p", "x", "s"}, o, error));
    // The message quotes the prefix as it was typed, not one of the options it could mean.
    EXPECT_EQ(error, "option '--p' is ambiguous");
}

} // namespace

// --web: the page is the run's input, in real time, beside the line's own
// options; a build without the web layer says it has none.
#ifdef PTZHOST_WEB
TEST(Options, WebTakesAnAddressAndTheLinesOptionsButNoOtherInput) {
    ptzhost::Options o;
    std::string error;
    // A bare port is enough for --web, and the text is kept as given. Three cameras are accepted
    // here because no --address comes with them.
    ASSERT_TRUE(ptzhost::parseOptions({"--web", "0", "--cameras", "3", "--port", "tcp:127.0.0.1:5678", "--json",
                                       "--timeline", "t.svg"},
                                      o, error))
        << error;
    EXPECT_EQ(o.web, "0");
    ptzhost::Options other;
    // The brackets keep the colons of an IPv6 host apart from the colon before the port.
    ASSERT_TRUE(ptzhost::parseOptions({"--web=[::1]:8080", "--address", "2"}, other, error)) << error;
    EXPECT_EQ(other.web, "[::1]:8080");
}

INSTANTIATE_TEST_SUITE_P(
    Web, RejectsUsage,
    testing::Values(BadUsage{{"--web", "0", "s"}, "option '--web' takes no SCRIPT"},
                    BadUsage{{"--web", "0", "--interactive"},
                             "options '--web' and '--interactive' cannot be used together"},
                    BadUsage{{"--web", "0", "--fast"}, "options '--web' and '--fast' cannot be used together"},
                    BadUsage{{"--web", "0", "--list"}, "options '--web' and '--list' cannot be used together"},
                    BadUsage{{"--web", "0", "--probe"}, "options '--web' and '--probe' cannot be used together"},
                    BadUsage{{"--web", "127.0.0.1"},
                             "invalid argument '127.0.0.1' for '--web': expected [HOST:]PORT, with a port"},
                    BadUsage{{"--web", "70000"}, "invalid argument '70000' for '--web': '70000' is not a port (0 to 65535)"},
                    BadUsage{{"--web="}, "option '--web' needs a non-empty argument"}));
#else
// The argument is a valid port, so the refusal is about the build alone, and the help text has to
// say the same.
TEST(Options, WebIsRefusedWhereTheBuildHasNoPage) {
    ptzhost::Options o;
    std::string error;
    EXPECT_FALSE(ptzhost::parseOptions({"--web", "8080"}, o, error));
    EXPECT_EQ(error, "option '--web' is not in this build: it has no web page");
    EXPECT_NE(ptzhost::usageText().find("not in this build"), std::string::npos);
}
#endif
