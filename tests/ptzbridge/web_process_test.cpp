// ptzbridge --web as a process: the page's address said on both outputs,
// and a page that cannot be served ends the bridge with status 1, the
// reason on one line.
#include <gtest/gtest.h>

#include <string>

#include "bridge_process.h"
#include "netio/socket.h"
#include "support/child_process.h"

namespace {

using bridgetest::waitMs;

TEST(BridgeWeb, TheAddressIsSaidAsAnEvent) {
    const testsupport::ChildResult plain = [] {
        testsupport::ChildProcess p;
        // EXPECT rather than ASSERT here, because a fatal assertion returns void and this lambda
        // returns a ChildResult.
        EXPECT_TRUE(p.start({PTZBRIDGE_PATH, "--camera", "sim", "--listen", "tcp:0", "--web", "0"}));
        EXPECT_TRUE(p.waitForLine("ptzbridge: web page at http://127.0.0.1:", waitMs)) << p.output();
        p.stop(SIGTERM, waitMs);
        return p.finish(waitMs);
    }();
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    bridgetest::Bridge json({"--camera", "sim", "--listen", "tcp:0", "--web", "0"});
    ASSERT_EQ(json.ports.size(), 1u) << json.process.output();
    const auto line = json.process.waitForLine("{\"event\":\"web\"", waitMs);
    // Fatal, since the next check dereferences line, which holds nothing if the event never came.
    ASSERT_TRUE(line) << json.process.output();
    EXPECT_NE(line->find("\"detail\":\"web page at http://127.0.0.1:"), std::string::npos) << *line;
}

TEST(BridgeWeb, APortInUseEndsTheBridgeWithStatusOne) {
    std::string error;
    // Port 0 lets the system pick a free port. The socket must stay in scope until runChild
    // returns, as it is what keeps that port occupied.
    netio::Socket taken = netio::listenTcp(netio::Address::loopback(netio::Family::ipv4, 0), error);
    ASSERT_TRUE(taken.valid()) << error;
    const std::string port = std::to_string(taken.localAddress().port);
    const testsupport::ChildResult r = testsupport::runChild(
        {PTZBRIDGE_PATH, "--camera", "sim", "--listen", "tcp:0", "--web", "127.0.0.1:" + port}, "", waitMs);
    EXPECT_EQ(r.exitCode, 1);
    // rfind from position 0 can match only at the very start, so nothing may precede the reason.
    EXPECT_EQ(r.err.rfind("ptzbridge: cannot serve the web page on 127.0.0.1:" + port + ": ", 0), 0u) << r.err;
    // The first newline must also be the last character, hence exactly one line. Empty text would
    // pass too, npos equalling 0 - 1, but the prefix check above rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.out.find("listening"), std::string::npos) << "said nothing of a bridge that does not run: " << r.out;
}

} // namespace
