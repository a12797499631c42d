// Usage errors of both tools, run as a user runs them: one line naming the
// problem and the pointer to --help on standard error, exit status 2, and
// nothing opened: no camsim pseudo-terminal link, no ptzhost timeline, no
// connection to the TCP port ptzhost was pointed at.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "camsim_app/faults.h"
#include "netio/socket.h"
#include "camsim_process.h"

namespace {

// One mistaken command line. The error is the bare problem text; the test itself adds the tool's
// name in front and the --help line behind.
struct Usage {
    const char *tool; // "camsim" or "ptzhost"
    std::vector<std::string> args;
    std::string error;
};

// Many rows share a tool, so the index is what makes each name unique: the first row is camsim_0
// and the first ptzhost row, after 25 for camsim, is ptzhost_25. The error text could not serve,
// as test names may not hold spaces or quotes.
std::string name(const testing::TestParamInfo<Usage> &info) {
    return std::string(info.param.tool) + "_" + std::to_string(info.index);
}

class UsageError : public testing::TestWithParam<Usage> {};

// lstat looks at the path itself. A symbolic link whose target is gone still counts as existing,
// where stat would follow it and report nothing there.
bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Each row runs the real program with something to open and then the mistake, and checks the exit
// status, both output streams, the sentinel path and the listener.
TEST_P(UsageError, IsOneLineAndStatus2WithNothingOpened) {
    const Usage &u = GetParam();
    const bool camsim = std::string(u.tool) == "camsim";
    // The path the tool would create if it went ahead: a link for camsim, a timeline for ptzhost.
    // The pid keeps test processes running side by side apart; rows for one tool within a process
    // share the path, so it is cleared before each run.
    const std::string sentinel =
        ::testing::TempDir() + "usage-" + u.tool + "-" + std::to_string(::getpid()) + (camsim ? ".pty" : ".svg");
    ::unlink(sentinel.c_str()); // left by an earlier process that had this pid
    std::string error;
    // A real listener, so that a connection attempt by ptzhost would succeed and leave a trace
    // instead of failing unseen.
    netio::Socket listener = netio::listenTcp(netio::Address::loopback(netio::Family::ipv4, 0), error);
    ASSERT_TRUE(listener.valid()) << error;
    const std::string port = std::to_string(listener.localAddress().port);

    // Things a run would open, given before the mistake.
    std::vector<std::string> argv = {camsim ? CAMSIM_PATH : PTZHOST_PATH};
    if (camsim) {
        // The row with only "--listen udp:0" depends on this option: its expected error is that
        // --link needs '--listen pty'.
        argv.insert(argv.end(), {"--link", sentinel});
    } else {
        // ptzhost gets a valid port of its own here, so in the rows that add a bad --port the
        // error must name the later value, not this one.
        argv.insert(argv.end(), {"--timeline", sentinel, "--port", "tcp:127.0.0.1:" + port});
    }
    argv.insert(argv.end(), u.args.begin(), u.args.end());
    testsupport::ChildProcess p;
    ASSERT_TRUE(p.start(argv));
    // The later checks need a finished process: its output is then complete, and anything it
    // opened or connected to has already happened. A run that went ahead instead of refusing fails
    // here too.
    ASSERT_EQ(p.wait(10000), 2) << p.errors();
    // Standard error is compared whole, so an extra line fails as well. For the first row it must
    // be "camsim: unrecognized option '--bogus'" and then "Try 'camsim --help'.", each ending in a
    // newline.
    EXPECT_EQ(p.errors(), std::string(u.tool) + ": " + u.error + "\nTry '" + u.tool + " --help'.\n");
    EXPECT_EQ(p.output(), "");
    EXPECT_FALSE(exists(sentinel)) << sentinel;
    // A listening socket becomes readable when a connection is waiting to be accepted. The wait of
    // 0 is enough because the tool has already exited, and a connection it made over loopback
    // would be queued by now.
    netio::Socket *const sockets[] = {&listener};
    std::vector<bool> ready;
    ASSERT_TRUE(netio::waitReadable(sockets, 0, ready, error)) << error;
    // Index 0 is the listener, the only socket passed in. For camsim rows this holds in any case,
    // as camsim is never told the port.
    EXPECT_FALSE(ready[0]) << "a connection came";
}

// Each row is one test and quotes its message word for word, so rewording an error in a tool means
// changing its row too. The list of faults is the exception: it comes from knownFaults(), so a new
// fault needs no edit here. Where a row gives several options, the error must single out the bad
// one: with latency=20 and then loss=2, only loss=2 is named. Add rows anywhere, but the numbers
// in later test names shift.
INSTANTIATE_TEST_SUITE_P(
    BothTools, UsageError,
    testing::Values(
        Usage{"camsim", {"--bogus"}, "unrecognized option '--bogus'"},
        Usage{"camsim", {"--cameras"}, "option '--cameras' requires an argument"},
        Usage{"camsim", {"--listen", "tcp:::1:5678"},
              "invalid argument 'tcp:::1:5678' for '--listen': an IPv6 address goes in brackets, as in [::1]:5678"},
        Usage{"camsim", {"--listen=udp:[::1"}, "invalid argument 'udp:[::1' for '--listen': '[' without its ']'"},
        Usage{"camsim", {"--listen", "tcp:[127.0.0.1]:5"},
              "invalid argument 'tcp:[127.0.0.1]:5' for '--listen': '[127.0.0.1]' is not an IPv6 address"},
        Usage{"camsim", {"--listen", "udp:999.0.0.1:5"},
              "invalid argument 'udp:999.0.0.1:5' for '--listen': '999.0.0.1' is not an IPv4 address"},
        Usage{"camsim", {"--listen", "tcp:70000"},
              "invalid argument 'tcp:70000' for '--listen': '70000' is not a port (0 to 65535)"},
        Usage{"camsim", {"--cameras", "8"}, "invalid argument '8' for '--cameras': expected 1 to 7"},
        Usage{"camsim", {"--fault", "sleepy"},
              "invalid argument 'sleepy' for '--fault': " + camsim::app::knownFaults()},
        Usage{"camsim", {"--fault", "latency=20", "--fault", "loss=2"},
              "invalid argument 'loss=2' for '--fault': loss expects a chance from 0 to 1, such as 0.25"},
        Usage{"camsim", {"--fault", "slow-inquiry=1e3"},
              "invalid argument 'slow-inquiry=1e3' for '--fault': slow-inquiry expects 0 to 600000 milliseconds"},
        Usage{"camsim", {"--listen", "pty", "--listen", "tcp:0", "--listen", "pty"},
              "invalid argument 'pty' for '--listen': given twice"},
        Usage{"camsim", {"--baud", "9000"},
              "invalid argument '9000' for '--baud': expected a line rate (1200, 2400, 4800, 9600, 19200, 38400, "
              "57600, 115200, 230400, 300 or 600) or 0 for none"},
        Usage{"camsim", {"--reply-delay", "-1"},
              "invalid argument '-1' for '--reply-delay': expected 0 to 600000 milliseconds"},
        Usage{"camsim", {"--listen", "udp:0"}, "option '--link' needs '--listen pty'"},
        Usage{"camsim", {"--strict-sequence"}, "option '--strict-sequence' needs '--listen udp:[HOST:][PORT]'"},
        Usage{"camsim", {"--json=yes"}, "option '--json' doesn't allow an argument"},
        Usage{"camsim", {"tcp:0"}, "unexpected argument 'tcp:0'"},
        Usage{"camsim", {"--record", "/nonexistent-folder/run.jsonl"},
              "cannot write the record '/nonexistent-folder/run.jsonl'"},
        Usage{"camsim", {"--idle-after", "0"}, "invalid argument '0' for '--idle-after': expected 1 to 86400 seconds"},
        Usage{"camsim", {"--grade=1"}, "invalid argument '1' for '--grade': expected --grade or --grade=strict"},
        Usage{"camsim", {"--grade="}, "invalid argument '' for '--grade': expected --grade or --grade=strict"},
        Usage{"camsim", {"--profile", "fast"},
              "invalid argument 'fast' for '--profile': expected instant, measured, ip-camera or raw-port"},
        Usage{"camsim", {"--event", "5s:nap"},
              "invalid argument '5s:nap' for '--event': unknown event 'nap': expected reset, drop=D, power-cycle=B "
              "or spurious-error"},
        Usage{"camsim", {"--exam", "--event", "5s:drop"},
              "invalid argument '5s:drop' for '--event': drop needs how long, as drop=2s (a day at most)"},
        Usage{"ptzhost", {"--bogus", "s.ptz"}, "unrecognized option '--bogus'"},
        Usage{"ptzhost", {"s.ptz", "--driver"}, "option '--driver' requires an argument"},
        Usage{"ptzhost", {"--port", "tcp:::1:5678", "s.ptz"},
              "invalid argument 'tcp:::1:5678' for '--port': an IPv6 address goes in brackets, as in [::1]:5678"},
        Usage{"ptzhost", {"--port=udp:[::1", "s.ptz"}, "invalid argument 'udp:[::1' for '--port': '[' without its ']'"},
        Usage{"ptzhost", {"--port", "tcp:[::1]", "s.ptz"},
              "invalid argument 'tcp:[::1]' for '--port': expected tcp:HOST:PORT with a port from 1 to 65535"},
        Usage{"ptzhost", {"--port", "udp:[camera]", "s.ptz"},
              "invalid argument 'udp:[camera]' for '--port': '[camera]' is not an IPv6 address"},
        Usage{"ptzhost", {"--port", "udp:10.0.0.256", "s.ptz"},
              "invalid argument 'udp:10.0.0.256' for '--port': '10.0.0.256' is not an IPv4 address"},
        Usage{"ptzhost", {"--address", "7", "s.ptz"}, "invalid argument '7' for '--address': expected 0 to 6"},
        Usage{"ptzhost", {"--fast=yes", "s.ptz"}, "option '--fast' doesn't allow an argument"},
        Usage{"ptzhost", {"--p", "x", "s.ptz"}, "option '--p' is ambiguous"}),
    name);

} // namespace
