// camsim driven by the npm package visca-over-ip, a VISCA-over-IP
// controller written elsewhere, through npm/drive_camsim.mjs: every call it
// makes must get its answers, and camsim must have answered everything and
// dropped no datagram.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

#include "camsim_process.h"

namespace {

constexpr int scriptMs = 180000;

std::string lastLine(const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// The version of the package installed under NPM_PREFIX, empty when it is
// not there.
std::string installedVersion() {
    std::ifstream manifest(NPM_PREFIX "/node_modules/visca-over-ip/package.json");
    std::stringstream text;
    text << manifest.rdbuf();
    const std::string json = text.str();
    const std::string key = "\"version\"";
    const std::size_t at = json.find(key);
    const std::size_t open = at == std::string::npos ? at : json.find('"', at + key.size());
    const std::size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    return close == std::string::npos ? std::string() : json.substr(open + 1, close - open - 1);
}

TEST(NpmViscaOverIp, EveryCallOfThePackageIsAnswered) {
    ASSERT_EQ(installedVersion(), NPM_PACKAGE_VERSION)
        << "the npm package visca-over-ip " NPM_PACKAGE_VERSION " is not installed in " NPM_PREFIX
           "; run: bash scripts/setup (or: npm install --prefix " NPM_PREFIX
           " --ignore-scripts --no-audit --no-fund visca-over-ip@" NPM_PACKAGE_VERSION ")";

    camsimtest::Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;

    testsupport::ChildProcess node;
    ASSERT_TRUE(node.start({NODE_EXE, DRIVE_SCRIPT, camsim.port(), NPM_PREFIX}));
    const int status = node.wait(scriptMs);
    std::cout << node.output();
    EXPECT_EQ(status, 0) << node.errors();

    EXPECT_EQ(camsim.process.stop(SIGTERM, 3000), 0);
    const std::string &out = camsim.process.output();
    const std::string end = lastLine(out);
    EXPECT_NE(end.find(", 0 not answered, 0 datagrams dropped"), std::string::npos) << end;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const bool reply = line.find(" reply ") != std::string::npos;
        EXPECT_FALSE(reply && line.find(" 60 02 FF") != std::string::npos) << line;
    }
}

} // namespace
