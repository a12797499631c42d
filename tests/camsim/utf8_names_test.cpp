// A name that is UTF-8, such as a path with an accent, reads back as the
// same name from the JSON of both tools: camsim's --json lines and its
// --record file, ptzhost's --json lines.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

#include "camsim_process.h"
#include "support/json_lines.h"

namespace {

using camsimtest::Camsim;
using camsimtest::waitMs;
using testsupport::Json;

TEST(Utf8Names, APathWithAnAccentReadsBackTheSameFromEveryJsonOfBothTools) {
    const std::string link = ::testing::TempDir() + "cam\xC3\xA9ra-" + std::to_string(::getpid());
    const std::string record = testsupport::writeTempFile("r\xC3\xA9sum\xC3\xA9.jsonl", "");
    Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "pty", "--link", link, "--record", record});
    const Json listening = Json::parse(camsim.line, nullptr, false);
    ASSERT_TRUE(listening.is_object()) << camsim.line;
    EXPECT_EQ(listening.value("link", ""), link) << camsim.line;

    const std::string script = testsupport::writeTempFile("caf\xC3\xA9.ptz", "move 3000 0 0\nwait 2t\nstop\n");
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start({PTZHOST_PATH, "--fast", "--json", "--port", link, script}));
    EXPECT_EQ(ptzhost.wait(20000), 0) << ptzhost.output() << ptzhost.errors();
    EXPECT_EQ(testsupport::lastEvent(ptzhost.output(), "start").value("camera", ""), link) << ptzhost.output();

    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    const std::string where = "pty " + listening.value("address", "") + " (link " + link + ")";
    const std::vector<Json> recorded = testsupport::jsonLines(testsupport::readFile(record));
    ASSERT_FALSE(recorded.empty()) << record;
    for (const Json &line : recorded) {
        ASSERT_TRUE(line.is_object()) << testsupport::readFile(record);
        EXPECT_EQ(line.value("endpoint", ""), where) << line.dump();
    }
}

} // namespace
