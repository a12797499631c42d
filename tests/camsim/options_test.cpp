// camsim's command line: where --listen points, in every form, and what it
// refuses before anything is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim_app/options.h"

namespace {

using camsim::app::Transport;

struct Listen {
    const char *text;
    Transport transport;
    const char *host;
    std::uint16_t port;
};

class ListenForms : public testing::TestWithParam<Listen> {};

TEST_P(ListenForms, NameTheTransportHostAndPort) {
    camsim::app::Options o;
    std::string error;
    ASSERT_TRUE(camsim::app::parseOptions({"--listen", GetParam().text}, o, error)) << error;
    EXPECT_EQ(o.transport, GetParam().transport);
    EXPECT_EQ(o.host, GetParam().host);
    EXPECT_EQ(o.port, GetParam().port);
}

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

TEST(CamsimOptions, TakeVersionHelpAndTheLastListen) {
    camsim::app::Options o;
    std::string error;
    ASSERT_TRUE(camsim::app::parseOptions({"--listen=tcp:[::1]:5", "--listen", "udp:6", "-V", "--js"}, o, error))
        << error;
    EXPECT_EQ(o.transport, Transport::udp);
    EXPECT_EQ(o.host, "127.0.0.1") << "a port alone takes the default host, not the last one given";
    EXPECT_EQ(o.port, 6);
    EXPECT_TRUE(o.version);
    EXPECT_TRUE(o.json);
    camsim::app::Options h;
    ASSERT_TRUE(camsim::app::parseOptions({"-h"}, h, error)) << error;
    EXPECT_TRUE(h.help);
}

TEST(CamsimOptions, TakeTheGradeTheQuietStretchAndTheRecord) {
    camsim::app::Options o;
    std::string error;
    EXPECT_FALSE(o.grade);
    EXPECT_EQ(o.idleAfterS, 0u);
    EXPECT_FALSE(o.record);
    ASSERT_TRUE(camsim::app::parseOptions({"--grade", "--idle-after=30", "--rec", "run.jsonl"}, o, error)) << error;
    EXPECT_TRUE(o.grade);
    EXPECT_EQ(o.idleAfterS, 30u);
    EXPECT_EQ(o.record.value_or(""), "run.jsonl");
}

// --web where the web layer is built; elsewhere (Windows) the option and
// the help say that this build has none.
TEST(CamsimOptions, WebTakesAPortOrHostAndPortWhereThereIsAWebPage) {
    camsim::app::Options o;
    std::string error;
    if (!camsim::app::haveWebPage()) {
        EXPECT_FALSE(camsim::app::parseOptions({"--web", "8080"}, o, error));
        EXPECT_EQ(error, "option '--web': this build has no web page");
        EXPECT_NE(camsim::app::usageText().find("--web [HOST:]PORT   not in this build: it has no web page"),
                  std::string::npos);
        return;
    }
    ASSERT_TRUE(camsim::app::parseOptions({"--web", "8080"}, o, error)) << error;
    ASSERT_TRUE(o.web);
    EXPECT_EQ(o.web->host, "127.0.0.1");
    EXPECT_EQ(o.web->port, 8080);
    ASSERT_TRUE(camsim::app::parseOptions({"--web=[::1]:0"}, o, error)) << error;
    EXPECT_EQ(o.web->host, "::1");
    EXPECT_EQ(o.web->port, 0);
    EXPECT_FALSE(camsim::app::parseOptions({"--web", "[::1]"}, o, error));
    EXPECT_EQ(error, "invalid argument '[::1]' for '--web': expected [HOST:]PORT, with a port");
    EXPECT_NE(camsim::app::usageText().find("--web [HOST:]PORT   a live view of the cameras"), std::string::npos);
}

struct Refused {
    std::vector<std::string> args;
    const char *error;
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
                "invalid argument 'sleepy' for '--fault': expected silent, syntax, busy, garbage, flood or none"},
        Refused{{"--link", "/tmp/x", "--listen", "udp:0"}, "option '--link' needs '--listen pty'"},
        Refused{{"--strict-sequence", "--listen", "tcp:0"},
                "option '--strict-sequence' needs '--listen udp:[HOST:][PORT]'"},
        Refused{{"--strict-sequence"}, "option '--strict-sequence' needs '--listen udp:[HOST:][PORT]'"},
        Refused{{"pty"}, "unexpected argument 'pty'"}));

} // namespace
