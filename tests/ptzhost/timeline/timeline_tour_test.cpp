// The tour with a long wait, drawn by ptzhost: the stretches where nothing
// happened take under a third of the width, each is drawn as a break with
// its length written at it, and no two texts overlap.
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"
#include "svg_document.h"

namespace {

using namespace timeline_test;

// The tour with "wait 30s" after its first stop, where only the focus
// countdown runs.
std::string tourWithALongWait() {
    std::string tour = testsupport::readFile(TOUR_PATH);
    const std::string after = "stop\nwait 2t\n";
    const std::size_t at = tour.find(after);
    if (at == std::string::npos) {
        return {};
    }
    return tour.insert(at + after.size(), "wait 30s\n");
}

TEST(TimelineOfTheTour, ALongWaitTakesUnderAThirdOfTheWidth) {
    const std::string script = tourWithALongWait();
    ASSERT_FALSE(script.empty()) << "the tour has no 'stop' then 'wait 2t' to wait after";
    const std::string svgPath = testsupport::writeTempFile("long-wait.svg", "");
    const testsupport::ChildResult r = testsupport::runChild(
        {PTZHOST_PATH, "--fast", "--timeline", svgPath, testsupport::writeTempFile("long-wait.ptz", script)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Document doc = parse(testsupport::readFile(svgPath));
    ASSERT_TRUE(doc.ok) << doc.error;

    const double share = idleShare(doc, 2000);
    EXPECT_GT(share, 0.0);
    EXPECT_LT(share, 1.0 / 3) << "idle share " << share;

    // The 30 s wait is cut by the countdown's manual-focus frame 10 s after
    // the stop; then the tour's own countdown at the end: three breaks.
    const auto breaks = doc.all("g", "idle");
    EXPECT_EQ(breaks.size(), 3u);
    std::vector<std::string> lengths;
    for (const Element *t : doc.all("text", "idle-length")) {
        lengths.push_back(t->text);
    }
    EXPECT_EQ(lengths.size(), breaks.size()) << "each break's length written at it";
    long long longest = 0;
    for (const Element *b : breaks) {
        longest = std::max(longest, std::stoll(b->attr("data-to-ms")) - std::stoll(b->attr("data-from-ms")));
    }
    EXPECT_GT(longest, 19000);

    const std::vector<std::string> found = overlaps(doc);
    EXPECT_TRUE(found.empty()) << found.size() << " overlaps, first " << found.front();
}

} // namespace
