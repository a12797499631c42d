// camsim's command line: where --listen points, in every form, and what it
// refuses before anything is opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camsim_app/options.h"

namespace {

using camsim::app::Transport;

// Hands argument lists to parseOptions and checks either the Options it fills or the error text it
// leaves, without opening a port or starting a process. Accepted lines are read back field by
// field, and refused ones must match their whole message. Tables drive the listen forms and the
// refusals, while separate tests cover options that act on each other, such as the grade and the
// profile, or many faults at once. Most checks start from a new Options, since a parse writes into
// the one it is given. The last test works from the program's own list of fault names, so text and
// parser are held to each other.
struct Listen {
    const char *text;
    Transport transport;
    // The host as parsed: an IPv6 address stands here without its brackets, and a form that names
    // no host expects 127.0.0.1.
    const char *host;
    // The port after defaults are filled in, so it may be a number that the text does not contain.
    std::uint16_t port;
};

class ListenForms : public testing::TestWithParam<Listen> {};

// One argument pair goes in and exactly one listen must come out. The parse and the size are
// asserted, not just expected, because the lines below index the first entry and must not run on
// an empty list.
TEST_P(ListenForms, NameTheTransportHostAndPort) {
    camsim::app::Options o;
    std::string error;
    ASSERT_TRUE(camsim::app::parseOptions({"--listen", GetParam().text}, o, error)) << error;
    ASSERT_EQ(o.listens.size(), 1u);
    EXPECT_EQ(o.listens[0].transport, GetParam().transport);
    EXPECT_EQ(o.listens[0].host, GetParam().host);
    EXPECT_EQ(o.listens[0].port, GetParam().port);
}

// A lone number is a port on the default host, while a lone name is a host: udp:localhost takes
// port 52381, the udp default. For tcp there is no default port, so tcp:localhost is in the table
// of refusals instead. Brackets keep an address's own colons apart from the one before the port:
// udp:[::1]:52381 splits into ::1 and 52381, and udp:[::1] has no port and takes the default. Port
// 0 is a value of its own and is kept as 0, not replaced by the default.
INSTANTIATE_TEST_SUITE_P(
    Table, ListenForms,
    testing::Values(Listen{"pty", Transport::pty, "127.0.0.1", 0},
                    Listen{"tcp:5678", Transport::tcp, "127.0.0.1", 5678},
                    Listen{"tcp:0", Transport::tcp, "127.0.0.1", 0},
                    Listen{"udp:0.0.0.0:1259", Transport::udp, "0.0.0.0", 1259},
                    Listen{"tcp:[::1]:5678", Transport::tcp, "::1", 5678},
                    Listen{"udp:[::1]", Transport::udp, "::1", 52381},
                    Listen{"udp:[::1]:52381", Transport::udp, "::1", 52381},
                    Listen{"udp:[::]:0", Transport::udp, "::", 0},
                    Listen{"udp:localhost", Transport::udp, "localhost", 52381},
                    Listen{"tcp:localhost:23", Transport::tcp, "localhost", 23}));

TEST(CamsimOptions, TakeVersionHelpAndEveryListen) {
    camsim::app::Options o;
    std::string error;
    // Mixes the spellings on purpose: a value after an equals sign, a value as the next argument,
    // a short option, and --js as a shortened --json.
    ASSERT_TRUE(camsim::app::parseOptions({"--listen=tcp:[::1]:5", "--listen", "udp:6", "--listen", "pty", "-V",
                                           "--js"},
                                          o, error))
        << error;
    // Listens are kept in the order given, and the default pty is not added to them: three asked
    // for, three stored.
    ASSERT_EQ(o.listens.size(), 3u);
    EXPECT_EQ(o.listens[0], (camsim::app::Listen{Transport::tcp, "::1", 5}));
    EXPECT_EQ(o.listens[1], (camsim::app::Listen{Transport::udp, "127.0.0.1", 6}))
        << "a port alone takes the default host, not the last one given";
    EXPECT_EQ(o.listens[2].transport, Transport::pty);
    EXPECT_TRUE(o.version);
    EXPECT_TRUE(o.json);
    // A new Options shows that -h is enough for a successful parse on its own.
    camsim::app::Options h;
    ASSERT_TRUE(camsim::app::parseOptions({"-h"}, h, error)) << error;
    EXPECT_TRUE(h.help);
}

TEST(CamsimOptions, TakeTheGradeTheQuietStretchAndTheRecord) {
    camsim::app::Options o;
    std::string error;
    // The values before any parse, so that the checks after it prove a change and not a default.
    EXPECT_EQ(o.grade, camsim::app::Grade::none);
    EXPECT_EQ(o.idleAfterS, 0u);
    EXPECT_FALSE(o.record);
    // The value of --grade is optional: followed by another option, it takes none and means
    // breaches. In contrast, --rec, short for --record, takes the next argument as its file.
    ASSERT_TRUE(camsim::app::parseOptions({"--grade", "--idle-after=30", "--rec", "run.jsonl"}, o, error)) << error;
    EXPECT_EQ(o.grade, camsim::app::Grade::breaches);
    EXPECT_EQ(camsim::app::profileOf(o), camsim::app::Profile::measured) << "--grade alone answers at a camera's pace";
    EXPECT_EQ(o.idleAfterS, 30u);
    EXPECT_EQ(o.record.value_or(""), "run.jsonl");
}

TEST(CamsimOptions, TakeTheStrictGradeAndTheProfiles) {
    using camsim::app::Profile;
    struct GradeCase {
        std::vector<std::string> args;
        camsim::app::Grade grade;
        Profile profile;
    };
    // The profile follows from several options together. A named profile wins, over --grade as
    // well as over a reply delay; without one, --grade brings measured, unless a reply delay is
    // given. The delay counts by being given, not by its size: --grade with --reply-delay 0 is
    // instant, although 0 adds no wait. With none of these the profile is instant.
    const GradeCase cases[] = {
        {{"--grade=strict"}, camsim::app::Grade::strict, Profile::measured},
        {{"--grade", "--reply-delay", "0"}, camsim::app::Grade::breaches, Profile::instant},
        {{"--grade", "--profile", "instant"}, camsim::app::Grade::breaches, Profile::instant},
        {{"--profile=measured", "--reply-delay", "20"}, camsim::app::Grade::none, Profile::measured},
        {{"--profile", "ip-camera"}, camsim::app::Grade::none, Profile::ipCamera},
        {{"--prof", "raw-port"}, camsim::app::Grade::none, Profile::rawPort},
        {{}, camsim::app::Grade::none, Profile::instant},
    };
    // Each case gets its own Options, so a grade or profile from one row cannot leak into the
    // next.
    for (const GradeCase &c : cases) {
        camsim::app::Options o;
        std::string error;
        ASSERT_TRUE(camsim::app::parseOptions(c.args, o, error)) << error;
        EXPECT_EQ(o.grade, c.grade) << c.args.size();
        EXPECT_EQ(camsim::app::profileOf(o), c.profile) << c.args.size();
    }
    // An empty value is not the same as no value: --grade alone is taken, --grade= is refused. The
    // first element spells out its type so that the compiler can deduce the list's type from it;
    // the others convert to it.
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--grade=lax"}, {"--grade="}, {"--profile", "fast"}, {"--profile="}}) {
        camsim::app::Options o;
        std::string error;
        EXPECT_FALSE(camsim::app::parseOptions(bad, o, error)) << bad[0];
        EXPECT_NE(error.find("invalid argument"), std::string::npos) << error;
    }
}

// --web where the web layer is built; elsewhere (Windows) the option and
// the help say that this build has none.
TEST(CamsimOptions, WebTakesAPortOrHostAndPortWhereThereIsAWebPage) {
    camsim::app::Options o;
    std::string error;
    // Both kinds of build are tested by the one source. Without a web page even a well-formed port
    // is refused, and the test must return here, since the checks below need o.web to be filled.
    if (!camsim::app::haveWebPage()) {
        EXPECT_FALSE(camsim::app::parseOptions({"--web", "8080"}, o, error));
        EXPECT_EQ(error, "option '--web': this build has no web page");
        EXPECT_NE(camsim::app::usageText().find("--web [HOST:]PORT   not in this build: it has no web page"),
                  std::string::npos);
        return;
    }
    ASSERT_TRUE(camsim::app::parseOptions({"--web", "8080"}, o, error)) << error;
    // Stops the test if the option is empty, because the next lines dereference it.
    ASSERT_TRUE(o.web);
    EXPECT_EQ(o.web->host, "127.0.0.1");
    EXPECT_EQ(o.web->port, 8080);
    ASSERT_TRUE(camsim::app::parseOptions({"--web=[::1]:0"}, o, error)) << error;
    EXPECT_EQ(o.web->host, "::1");
    EXPECT_EQ(o.web->port, 0);
    // Unlike a udp listen, the web page has no default port, so an address alone is refused,
    // whereas port 0 above is taken.
    EXPECT_FALSE(camsim::app::parseOptions({"--web", "[::1]"}, o, error));
    EXPECT_EQ(error, "invalid argument '[::1]' for '--web': expected [HOST:]PORT, with a port");
    EXPECT_NE(camsim::app::usageText().find("--web [HOST:]PORT   a live view of the cameras"), std::string::npos);
}

struct Refused {
    std::vector<std::string> args;
    // The complete message, compared for equality, so a change of wording in the parser needs the
    // same change in the table.
    std::string error;
};

class CamsimRefuses : public testing::TestWithParam<Refused> {};

TEST_P(CamsimRefuses, NamingTheProblem) {
    camsim::app::Options o;
    std::string error;
    EXPECT_FALSE(camsim::app::parseOptions(GetParam().args, o, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CamsimRefuses,
    testing::Values(
        Refused{{"--listen", "serial"},
                "invalid argument 'serial' for '--listen': expected pty, tcp:[HOST:]PORT or udp:[HOST:][PORT]"},
        Refused{{"--listen", "tcp:[::1]"}, "invalid argument 'tcp:[::1]' for '--listen': expected tcp:[HOST:]PORT, with a port"},
        Refused{{"--listen", "tcp:localhost"},
                "invalid argument 'tcp:localhost' for '--listen': expected tcp:[HOST:]PORT, with a port"},
        Refused{{"--listen", "tcp:70000"}, "invalid argument 'tcp:70000' for '--listen': '70000' is not a port (0 to 65535)"},
        Refused{{"--listen", "udp:::1:5"},
                "invalid argument 'udp:::1:5' for '--listen': an IPv6 address goes in brackets, as in [::1]:5678"},
        Refused{{"--listen", "udp:"}, "invalid argument 'udp:' for '--listen': no host"},
        Refused{{"--cameras", "8"}, "invalid argument '8' for '--cameras': expected 1 to 7"},
        Refused{{"--reply-delay", "-1"}, "invalid argument '-1' for '--reply-delay': expected 0 to 600000 milliseconds"},
        Refused{{"--fault", "sleepy"},
                "invalid argument 'sleepy' for '--fault': " + camsim::app::knownFaults()},
        Refused{{"--fault", "loss=1.5"}, "invalid argument 'loss=1.5' for '--fault': loss expects a chance from 0 to 1, such as 0.25"},
        Refused{{"--fault", "garble=0.1234567"},
                "invalid argument 'garble=0.1234567' for '--fault': garble expects a chance from 0 to 1, such as 0.25"},
        Refused{{"--fault", "reorder=.5"}, "invalid argument 'reorder=.5' for '--fault': reorder expects a chance from 0 to 1, such as 0.25"},
        Refused{{"--fault", "latency=ten"},
                "invalid argument 'latency=ten' for '--fault': latency expects 0 to 600000 milliseconds"},
        Refused{{"--fault", "jitter=-3"}, "invalid argument 'jitter=-3' for '--fault': jitter expects 0 to 600000 milliseconds"},
        Refused{{"--fault", "slow-inquiry=600001"},
                "invalid argument 'slow-inquiry=600001' for '--fault': slow-inquiry expects 0 to 600000 milliseconds"},
        Refused{{"--fault", "disconnect-after=0"},
                "invalid argument 'disconnect-after=0' for '--fault': disconnect-after expects 1 to 1000000000 messages"},
        Refused{{"--fault", "reply-port=65536"}, "invalid argument 'reply-port=65536' for '--fault': reply-port expects 1 to 65535"},
        Refused{{"--fault", "latency"}, "invalid argument 'latency' for '--fault': latency needs a value, as in latency=100"},
        Refused{{"--fault", "no-completion=1"}, "invalid argument 'no-completion=1' for '--fault': no-completion takes no value"},
        Refused{{"--fault", "busy", "--fault", "syntax"},
                "invalid argument 'syntax' for '--fault': the camera answers one way at a time: silent, syntax, busy, "
                "garbage and flood do not go together"},
        Refused{{"--listen", "pty", "--listen", "pty"}, "invalid argument 'pty' for '--listen': given twice"},
        Refused{{"--listen", "tcp:5678", "--listen", "tcp:127.0.0.1:5678"},
                "invalid argument 'tcp:127.0.0.1:5678' for '--listen': given twice"},
        Refused{{"--baud", "9601"},
                "invalid argument '9601' for '--baud': expected a line rate (1200, 2400, 4800, 9600, 19200, 38400, "
                "57600, 115200, 230400, 300 or 600) or 0 for none"},
        Refused{{"--baud", "fast"},
                "invalid argument 'fast' for '--baud': expected a line rate (1200, 2400, 4800, 9600, 19200, 38400, "
                "57600, 115200, 230400, 300 or 600) or 0 for none"},
        Refused{{"--baud", "0", "--listen", "tcp:0"}, "option '--baud' needs '--listen pty'"},
        Refused{{"--seed", "x"}, "invalid argument 'x' for '--seed': expected 0 to 9223372036854775807"},
        Refused{{"--link", "/tmp/x", "--listen", "udp:0"}, "option '--link' needs '--listen pty'"},
        Refused{{"--strict-sequence", "--listen", "tcp:0"},
                "option '--strict-sequence' needs '--listen udp:[HOST:][PORT]'"},
        Refused{{"--strict-sequence"}, "option '--strict-sequence' needs '--listen udp:[HOST:][PORT]'"},
        Refused{{"pty"}, "unexpected argument 'pty'"}));

// Every fault at once, each with its value, read back as it was asked for.
TEST(CamsimOptions, CombineEveryFaultWithOneAnswerKind) {
    // Only one answer kind may be given, here flood; the other faults combine with it. The closing
    // none does not clear those before it, and it is absent from the description. --baud 0 is
    // accepted beside a udp listen because a pty is also among the listens.
    camsim::app::Options o;
    std::string error;
    std::vector<std::string> args = {"--listen", "pty", "--listen", "udp:0", "--seed", "42", "--instant", "--baud", "0"};
    for (const char *fault : {"flood", "latency=20", "jitter=5", "loss=0.25", "duplicate=0.5", "reorder=1",
                              "disconnect-after=3", "no-completion", "slow-inquiry=300", "busy-inquiry",
                              "reply-port=52381", "deaf-after-reply=3", "network-change", "garble=0.000001", "none"}) {
        args.insert(args.end(), {"--fault", fault});
    }
    ASSERT_TRUE(camsim::app::parseOptions(args, o, error)) << error;
    EXPECT_EQ(camsim::app::describeFaults(o.faults),
              "flood latency=20 jitter=5 loss=0.25 duplicate=0.5 reorder=1 disconnect-after=3 no-completion "
              "slow-inquiry=300 busy-inquiry reply-port=52381 deaf-after-reply=3 network-change garble=0.000001");
    // Chances are stored as whole parts per million: 0.25 becomes 250000, and 0.000001, the
    // smallest step six decimals allow, becomes 1. A chance of 1 is stored as certain.
    EXPECT_EQ(o.faults.lossPpm, 250000u);
    EXPECT_EQ(o.faults.reorderPpm, camsim::app::certain);
    EXPECT_EQ(o.faults.garblePpm, 1u);
    EXPECT_TRUE(o.faults.drawsChance());
    EXPECT_EQ(o.seed, 42u);
    EXPECT_TRUE(o.instant);
    EXPECT_EQ(o.baud, 0u);
    // An empty command line is valid and yields one pty listen, which is where the default comes
    // from that other tests rely on.
    camsim::app::Options plain;
    ASSERT_TRUE(camsim::app::parseOptions({}, plain, error)) << error;
    EXPECT_EQ(camsim::app::describeFaults(plain.faults), "none");
    EXPECT_EQ(plain.baud, 9600u) << "a pty keeps a 9600-baud pace unless told otherwise";
    ASSERT_EQ(plain.listens.size(), 1u);
    EXPECT_EQ(plain.listens[0].transport, Transport::pty);
}

} // namespace

// The names an unknown fault is told are those --fault takes: each one, with
// a value where it shows one, is taken alone.
TEST(CamsimOptions, EveryNameInTheUnknownFaultsTextIsTaken) {
    std::string text = camsim::app::knownFaults();
    const std::string prefix = "expected ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    text = text.substr(prefix.size());
    const std::size_t last = text.rfind(" or ");
    ASSERT_NE(last, std::string::npos) << text;
    // Turns the closing " or ", four characters long, into the separator used elsewhere, so one
    // loop can split the whole list: "a, b or c" becomes "a, b, c".
    text.replace(last, 4, ", ");
    std::size_t names = 0;
    for (std::size_t at = 0; at <= text.size();) {
        // After the last name find gives npos, which min cuts to the text's length; the position
        // then moves two past the end and the loop stops.
        const std::size_t end = std::min(text.find(", ", at), text.size());
        std::string name = text.substr(at, end - at);
        at = end + 2;
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            const std::string value = name.substr(equals + 1);
            // Puts a usable value in place of the placeholder and keeps the equals sign: P, a
            // chance, becomes 0.5, and other placeholders become 3, which has to lie in the range
            // of each such fault. A new fault that refuses 3 needs its own case here.
            name = name.substr(0, equals + 1) + (value == "P" ? "0.5" : "3");
        }
        // New settings for each name, as two answer kinds in the same settings would be refused.
        camsim::app::FaultSettings settings;
        std::string why;
        EXPECT_TRUE(camsim::app::parseFault(name, settings, why)) << name << ": " << why;
        ++names;
    }
    // Catches a name left out of the text, which the loop alone would miss. The six are silent,
    // syntax, busy, garbage, flood and none, so a new answer kind changes this number.
    EXPECT_EQ(names, camsim::app::faultKindCount + 6) << "the faults, five answer kinds and none";
}
