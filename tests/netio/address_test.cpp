// HOST[:PORT] as users write it, both families as text, and what
// getaddrinfo's answers become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netio/host_port.h"
#include "netio/socket.h"

namespace {

// A row serves both readers. A null host means the text must be refused, and then the port is not
// looked at.
struct Written {
    const char *text;
    const char *host; // nullptr: refused
    int port;         // -1: none given
    const char *why;  // when refused: a part of the reason
};

class HostPorts : public testing::TestWithParam<Written> {};

// What a reader made of w.text against what the row expects.
void expectRead(const Written &w, bool ok, const netio::HostPort &out, const std::string &why) {
    // An ASSERT in a helper leaves only the helper, not the test that called it. Here that is
    // enough, as nothing follows the call.
    ASSERT_EQ(ok, w.host != nullptr) << w.text << ": " << why;
    if (!ok) {
        // After a refusal only the reason is checked, not what the reader left in the result.
        EXPECT_NE(why.find(w.why), std::string::npos) << why;
        return;
    }
    EXPECT_EQ(out.host, w.host);
    // A missing port becomes -1 and so stays distinct from port 0, which is a valid answer.
    EXPECT_EQ(out.port ? int{*out.port} : -1, w.port);
}

// Called without a lowest port, so 0 is accepted, as the row camera-2:0 shows.
TEST_P(HostPorts, AreReadOrRefusedWithTheReason) {
    const Written &w = GetParam();
    netio::HostPort out;
    std::string why;
    const bool ok = netio::parseHostPort(w.text, out, why);
    expectRead(w, ok, out, why);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostPorts,
    testing::Values(Written{"127.0.0.1:5678", "127.0.0.1", 5678, ""},
                    Written{"camera.local", "camera.local", -1, ""},
                    Written{"camera-2:0", "camera-2", 0, ""},
                    Written{"[::1]:5678", "::1", 5678, ""},
                    Written{"[::1]", "::1", -1, ""},
                    Written{"[fe80::1%eth0]:52381", "fe80::1%eth0", 52381, ""},
                    Written{"[::ffff:127.0.0.1]:1", "::ffff:127.0.0.1", 1, ""},
                    Written{"::1", nullptr, 0, "an IPv6 address goes in brackets"},
                    Written{"::1:5678", nullptr, 0, "an IPv6 address goes in brackets"},
                    Written{"[::1:5678", nullptr, 0, "'[' without its ']'"},
                    Written{"[1.2.3.4]:5", nullptr, 0, "'[1.2.3.4]' is not an IPv6 address"},
                    Written{"[camera]:5", nullptr, 0, "'[camera]' is not an IPv6 address"},
                    Written{"[]:5", nullptr, 0, "'[]' is not an IPv6 address"},
                    Written{"[fe80::1%]", nullptr, 0, "is not an IPv6 address"},
                    Written{"[::1]5678", nullptr, 0, "expected ':PORT' or nothing after ']'"},
                    Written{"300.1.1.1:5", nullptr, 0, "'300.1.1.1' is not an IPv4 address"},
                    Written{"1.2.3:5", nullptr, 0, "'1.2.3' is not an IPv4 address"},
                    Written{"", nullptr, 0, "no host"},
                    Written{":5678", nullptr, 0, "no host"},
                    Written{"cam era:1", nullptr, 0, "'cam era' is not a host name or address"},
                    Written{"camera:65536", nullptr, 0, "'65536' is not a port (0 to 65535)"},
                    Written{"camera:", nullptr, 0, "'' is not a port"},
                    Written{"camera:+1", nullptr, 0, "'+1' is not a port"},
                    Written{"[::1]:99999999999", nullptr, 0, "is not a port"}));

// A port to connect to starts at 1: the lowest port is part of the range
// the message gives.
TEST(HostPorts, TakeALowestPortAndNameItInTheRange) {
    for (const Written &w : {Written{"camera:1", "camera", 1, ""}, Written{"[::1]:65535", "::1", 65535, ""},
                             Written{"camera", "camera", -1, ""},
                             Written{"camera:0", nullptr, 0, "'0' is not a port (1 to 65535)"},
                             Written{"[::1]:65536", nullptr, 0, "'65536' is not a port (1 to 65535)"}}) {
        // A fresh result for each row, so no host or port is left over from the one before.
        netio::HostPort out;
        std::string why;
        // The last argument raises the lowest port to 1. It does not make a port necessary: camera
        // alone still passes.
        const bool ok = netio::parseHostPort(w.text, out, why, 1);
        expectRead(w, ok, out, why);
    }
}

// [HOST:]PORT where a server listens: a port alone means the default host.
class ListenAddresses : public testing::TestWithParam<Written> {};

// Here a port is required and the host is optional, the reverse of the reader above.
TEST_P(ListenAddresses, TakeTheDefaultHostAndNeedAPort) {
    const Written &w = GetParam();
    netio::HostPort out;
    std::string why;
    const bool ok = netio::parseListenAddress(w.text, "127.0.0.1", out, why);
    expectRead(w, ok, out, why);
}

// A lone number is read as a port, so 65536 is refused as one and not taken for a host. A lone
// name or bracketed address is refused because it lacks the port.
INSTANTIATE_TEST_SUITE_P(
    Table, ListenAddresses,
    testing::Values(Written{"8080", "127.0.0.1", 8080, ""}, Written{"0", "127.0.0.1", 0, ""},
                    Written{"0.0.0.0:80", "0.0.0.0", 80, ""}, Written{"[::1]:0", "::1", 0, ""},
                    Written{"localhost:9000", "localhost", 9000, ""},
                    Written{"camera", nullptr, 0, "with a port"}, Written{"[::1]", nullptr, 0, "with a port"},
                    Written{"65536", nullptr, 0, "'65536' is not a port"},
                    Written{"", nullptr, 0, "no host"}, Written{"::1:80", nullptr, 0, "in brackets"}));

TEST(Addresses, FormatBothFamiliesWithIpv6InBrackets) {
    // The IPv4 value is written with its first part in the highest byte: 7F 00 00 01 is 127.0.0.1.
    EXPECT_EQ(netio::formatAddress(netio::Address::ipv4(0x7F000001u, 5678)), "127.0.0.1:5678");
    EXPECT_EQ(netio::formatAddress(netio::Address::loopback(netio::Family::ipv6, 52381)), "[::1]:52381");
    EXPECT_EQ(netio::formatAddress(netio::Address::any(netio::Family::ipv6, 0)), "[::]:0");
    EXPECT_EQ(netio::joinHostPort("camera.local", 23), "camera.local:23");
    // This function gets the host as text and adds brackets when it is an IPv6 address. Without
    // them the port could not be told from the address.
    EXPECT_EQ(netio::joinHostPort("fe80::1%eth0", 23), "[fe80::1%eth0]:23");
}

TEST(Addresses, KnowTheLoopbackAndCompareHostsWithoutThePort) {
    const netio::Address v4 = netio::Address::ipv4(0x7F000001u, 1);
    const netio::Address v6 = netio::Address::loopback(netio::Family::ipv6, 1);
    EXPECT_TRUE(v4.isLoopback());
    EXPECT_TRUE(netio::Address::ipv4(0x7F0000FEu, 1).isLoopback());
    EXPECT_TRUE(v6.isLoopback());
    EXPECT_FALSE(netio::Address::ipv4(0xC0A80001u, 1).isLoopback());
    // The address that means every interface is not loopback either.
    EXPECT_FALSE(netio::Address::any(netio::Family::ipv6, 1).isLoopback());
    // The ports are 1 and 2, and the hosts still count as the same.
    EXPECT_TRUE(v6.sameHost(netio::Address::loopback(netio::Family::ipv6, 2)));
    EXPECT_FALSE(v6.sameHost(v4));
    // ::1 and 0.0.0.1 have the same last byte, not the same family.
    netio::Address low = netio::Address::ipv4(1, 1);
    // ::1 is fifteen zero bytes and then a 1, so the last byte is set by hand to match it.
    // sameHost must still say no.
    low.bytes[15] = 1;
    EXPECT_FALSE(low.sameHost(v6));
}

TEST(Resolve, GivesEitherFamilyWithThePortAndIpv4First) {
    std::string error;
    // Done ahead of the lookups, so a failure here ends the test with its own reason instead of
    // looking like a failed lookup.
    ASSERT_TRUE(netio::startup(error)) << error;
    netio::Address a;
    ASSERT_TRUE(netio::resolve("::1", 5678, a, error)) << error;
    // Compares the whole address, so the port passed to resolve must be in it.
    EXPECT_EQ(a, netio::Address::loopback(netio::Family::ipv6, 5678));
    ASSERT_TRUE(netio::resolve("127.0.0.1", 9, a, error)) << error;
    EXPECT_EQ(a, netio::Address::ipv4(0x7F000001u, 9));
    std::vector<netio::Address> all;
    ASSERT_TRUE(netio::resolveAll("localhost", 7, all, error)) << error;
    // Needed because the loop below would pass on an empty list without checking anything.
    ASSERT_FALSE(all.empty());
    // Remembers whether an IPv6 address has come up, after which no IPv4 one may follow. A machine
    // that gives localhost only one family passes as well.
    bool seenIpv6 = false;
    for (const netio::Address &each : all) {
        EXPECT_EQ(each.port, 7);
        EXPECT_FALSE(seenIpv6 && each.family == netio::Family::ipv4) << "IPv4 after IPv6";
        seenIpv6 = seenIpv6 || each.family == netio::Family::ipv6;
    }
    // The ending .invalid is reserved and never names a real host, so the lookup fails on any
    // network that keeps to the standard.
    EXPECT_FALSE(netio::resolve("no-such-host.invalid", 1, a, error));
    EXPECT_NE(error.find("cannot resolve no-such-host.invalid"), std::string::npos) << error;
}

} // namespace
