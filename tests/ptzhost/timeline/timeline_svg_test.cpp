// The timeline's SVG, read back with expat: one mark per call and per frame,
// the dotted links of the replaced calls, text that survives any input, and
// labels that never overlap, also on a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver_run.h"
#include "kovax.h"
#include "timeline/timeline.h"
#include "svg_document.h"

namespace {

using namespace ptzhost::timeline;
using timeline_test::Document;
using timeline_test::DriverRun;
using timeline_test::Element;
using timeline_test::overlaps;
using timeline_test::parse;

// Turns a run into SVG and reads it back, so the tests below check the document a viewer would get
// instead of the renderer's internals.
Document render(const Run &run) {
    const std::string svg = renderSvg(run);
    Document doc = parse(svg);
    // A parse failure is recorded here without ending the test: ASSERT_ macros need a function
    // returning void, and this one returns the document.
    EXPECT_TRUE(doc.ok) << doc.error;
    return doc;
}

// A small script with one replaced call of each drive kind and one
// replaced preset recall; its frames and links are known.
void smallScript(DriverRun &d) {
    // Calls made with no ticks between them compete for the same tick. This pan and the opposite
    // one after it both precede the first ticks(), so the second replaces the first. The number
    // beside each call is the data-call index the assertions use, so inserting or reordering a
    // call shifts every expected pair.
    d.move(3000, 0, 0);          // 0
    d.move(-3000, 0, 0);         // 1
    d.ticks(2);
    d.move(0, 0, 0);             // 2
    d.move(0, 0, 40);            // 3
    d.move(0, 0, -40);           // 4
    d.ticks(2);
    d.execute(19, 500);          // 5
    d.execute(19, -500);         // 6
    d.execute(20, 1);            // 7
    d.execute(102, 2);           // 8
    d.execute(102, 3);           // 9
    d.execute(103, 9);           // 10: refused
    d.execute(105, 0);           // 11: unknown code
    d.ticks(4);
    d.move(0, 0, 0);             // 12
    d.settle();
}

// Checks the drawing against a script whose outcome was worked out by hand: 13 calls give 9
// frames. The expected lists below all follow from smallScript(), so a change there has to be
// carried through here.
TEST(TimelineSvg, OneMarkPerCallAndFrameAndADottedLinkPerReplacedCall) {
    DriverRun d;
    smallScript(d);
    const Document doc = render(d.run());
    ASSERT_EQ(doc.elements.front().name, "svg");
    EXPECT_LE(std::stod(doc.elements.front().attr("width")), 1600.0);

    // Refused calls count too: calls 10 and 11 put no frame on the wire but still get a mark,
    // which makes 13.
    EXPECT_EQ(doc.all("g", "call").size(), 13u);
    const auto frames = doc.all("g", "frame");
    ASSERT_EQ(frames.size(), d.run().frames.size());
    std::vector<std::string> kinds;
    for (const Element *f : frames) {
        kinds.push_back(f->attr("data-kind"));
    }
    // The kinds are compared in document order, which is also the order of sending. Calls 0 and 1
    // leave one pan-tilt frame between them, the second pan-tilt frame is the stop, and the later
    // zoom frame is the stop from call 12.
    EXPECT_EQ(kinds, (std::vector<std::string>{"focus-mode", "pan-tilt", "pan-tilt", "zoom", "focus-drive",
                                               "iris", "preset-recall", "zoom", "focus-mode"}));

    std::set<std::pair<int, int>> replaced;
    for (const Element *l : doc.all("path", "replaced")) {
        replaced.insert({std::stoi(l->attr("data-call")), std::stoi(l->attr("data-frame"))});
        EXPECT_FALSE(l->attr("stroke-dasharray").empty()) << "replaced links are dotted";
    }
    // Each pair is a replaced call and the frame that went out with its successor's values, both
    // counted from 0. Call 0 lost to call 1, whose pan went out as frame 1, after the focus-mode
    // frame 0. In the same way 3 lost to 4, 5 to 6 and 8 to 9. Call 7 has no pair because no
    // second iris call followed it before the tick.
    EXPECT_EQ(replaced, (std::set<std::pair<int, int>>{{0, 1}, {3, 3}, {5, 4}, {8, 6}}));
    // One link fewer than there are frames: the closing focus-mode frame comes from the countdown
    // running out, not from a call.
    EXPECT_EQ(doc.all("path", "carried").size(), 8u);

    std::vector<int> refused;
    for (const Element *c : doc.all("g", "call")) {
        if (c->attr("data-result") != "0") {
            refused.push_back(std::stoi(c->attr("data-call")));
        }
    }
    EXPECT_EQ(refused, (std::vector<int>{10, 11}));
    // Call 2 also stops the camera, but calls 3 and 4 start the zoom before the next tick, so only
    // the stop in call 12 leaves a countdown to draw.
    const auto countdowns = doc.all("rect", "countdown");
    ASSERT_EQ(countdowns.size(), 1u);
    EXPECT_EQ(countdowns[0]->attr("data-call"), "12");
}

// The outcomes are written over a copy of a real run, so each one can be tested without having to
// provoke it from the driver. One move and three ticks give two frames: the focus mode first, then
// the pan.
TEST(TimelineSvg, FrameMarksCarryTheirOutcome) {
    DriverRun d;
    d.move(3000, 0, 0);
    d.ticks(3);
    ptzhost::timeline::Run run = d.run();
    run.frames[1].outcome = Outcome::error;
    run.frames[1].errorName = "syntax error";
    run.frames[0].outcome = Outcome::unanswered;
    const Document doc = render(run);
    const auto frames = doc.all("g", "frame");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->attr("data-outcome"), "unanswered");
    EXPECT_EQ(frames[1]->attr("data-outcome"), "error");
    bool named = false;
    for (const Element *t : doc.all("text", "label")) {
        // The label joins what the frame does, its speed byte in hex and the error's name, so a
        // reader sees which command failed without opening a tooltip.
        named = named || t->text == "pan right A6: syntax error";
    }
    EXPECT_TRUE(named);
    // The legend explains only outcomes that occur in the run. This has to be checked before frame
    // 0 is set to cancelled below, as the same text is expected from then on.
    EXPECT_EQ(renderSvg(run).find("frame cancelled"), std::string::npos) << "no legend entry without one";

    run.frames[0].outcome = Outcome::cancelled;
    // Changing a frame's outcome does not touch these totals, so the test sets them separately to
    // get the cancelled count into the title.
    run.info.outcomes = {2, 0, 1, 0, 1, 0, 0, 0}; // the title gives the end record's counts
    EXPECT_EQ(render(run).all("g", "frame")[0]->attr("data-outcome"), "cancelled");
    const std::string svg = renderSvg(run);
    EXPECT_NE(svg.find("frame cancelled (a cancel, IF_Clear)"), std::string::npos);
    EXPECT_NE(svg.find(", 1 cancelled"), std::string::npos);
}

// Markup characters, invalid UTF-8 and control characters are put into the free-text fields of the
// run, its call and its frame, because one unescaped field is enough to make the whole file
// unreadable to an XML parser.
TEST(TimelineSvg, AnyTextGivesValidXmlAndReadsBack) {
    ptzhost::timeline::Run run;
    // The second text mixes four cases: a valid two-byte character that must survive, the byte FF
    // that never occurs in UTF-8, the control character 01 that XML 1.0 forbids even when escaped,
    // and the sequence ]]> that may not stand literally in text.
    run.info = {"<driver> & \"co\" 'x'", "caf\xC3\xA9 \xFF\x01 ]]>", std::string("<parameter name='address'>0</parameter>"),
                200, 1000, 1, "<reason> & \"co\""};
    run.calls = {{0, "<key>", "a&b\x02", "kovax_movePtz", {1, 2, 3}, 0, std::nullopt}};
    run.frames = {{200, 1, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, "<&>", Outcome::error, "\"bad\" \xC0\xAF", std::nullopt}};
    const Document doc = render(run);
    ASSERT_TRUE(doc.ok);
    const auto titles = doc.all("title");
    ASSERT_FALSE(titles.empty());
    // The byte FF and the control character each become one replacement character, EF BF BD in
    // UTF-8, while the accented letter and the markup characters come back unchanged.
    EXPECT_EQ(titles[0]->text, "<driver> & \"co\" 'x', caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ]]>");
}

TEST(TimelineSvg, MotionGivesThreeLinesWithAPointPerSample) {
    DriverRun d;
    d.move(3000, 0, 0);
    d.ticks(10);
    ptzhost::timeline::Run run = d.run();
    // Without samples there must be no motion line at all, not three empty ones.
    EXPECT_TRUE(render(run).all("polyline", "motion").empty());
    // Eleven samples, from 0 to 2000 ms in steps of 200 ms, cover the ten ticks run above
    // including both ends.
    for (int i = 0; i <= 10; ++i) {
        run.motion.push_back({i * 200, 3.5 * i, -1.0 * i, 1000 * i});
    }
    const Document doc = render(run);
    const auto lines = doc.all("polyline", "motion");
    ASSERT_EQ(lines.size(), 3u);
    for (const Element *l : lines) {
        const std::string points = l->attr("points");
        // A point is written as "x,y", so the commas count the points: 11 samples give 11 commas.
        // Dropping or merging samples would show here.
        EXPECT_EQ(std::count(points.begin(), points.end(), ','), 11) << l->attr("data-series");
    }
}

// Guards the layout at full length, where a fixed page width leaves little room per event. The run
// takes 15 ticks a round, or 11 on every seventh, which is 17312 ticks of 200 ms or about 58
// minutes.
TEST(TimelineSvg, NoLabelsOverlapOnALongBusyRun) {
    DriverRun d;
    // An hour of a host that moves every few seconds, focuses and recalls.
    for (int i = 0; i < 1200; ++i) {
        // The periods 2, 3 and 5 differ so that pan, tilt and zoom change in shifting
        // combinations, giving labels of varied text and length.
        d.move(i % 2 == 0 ? 3000 : -2000, i % 3 == 0 ? 1500 : 0, i % 5 == 0 ? 40 : 0);
        d.ticks(i % 7 == 0 ? 1 : 5);
        if (i % 4 == 0) {
            d.execute(19, 300);
            d.execute(102, 1 + i % 6);
        }
        d.ticks(10);
    }
    d.settle();
    const Document doc = render(d.run());
    EXPECT_LE(std::stod(doc.elements.front().attr("width")), 1600.0);
    // Crowding may cost a frame its label but never its mark, so the counts must still match the
    // run exactly.
    EXPECT_EQ(doc.all("g", "frame").size(), d.run().frames.size());
    EXPECT_EQ(doc.all("g", "call").size(), d.run().calls.size());
    const auto labels = doc.all("text", "time-label");
    // Dropping all the labels would also avoid overlaps. This lower bound, five for each of two
    // axes, rules that out.
    EXPECT_GE(labels.size(), 2 * 5u) << "each axis keeps several labelled ticks";
    const std::vector<std::string> found = overlaps(doc);
    // The message after << is evaluated only when the expectation fails, so front() is not reached
    // on an empty list.
    EXPECT_TRUE(found.empty()) << found.size() << " overlaps, first " << found.front();
}

// Runs where frames crowd between stretches of nothing: bursts of every
// kind each tick, many short pauses, one very long one.
struct CrowdedCase {
    const char *name;
    void (*script)(DriverRun &);
};

// Issues four calls before each tick and flips their direction from one tick to the next, so
// frames of several kinds fall on the same moment. It ends with two stopping calls and no tick
// after them; the caller has to run ticks or settle() for those to go out.
void burst(DriverRun &d, int ticks) {
    for (int t = 0; t < ticks; ++t) {
        d.move(t % 2 == 0 ? 3000 : -3000, t % 3 == 0 ? 2000 : -2000, t % 2 == 0 ? 40 : -40);
        d.execute(19, t % 2 == 0 ? 500 : -500);
        d.execute(20, t % 2 == 0 ? 1 : -1);
        d.execute(t % 2 == 0 ? 101 : 102, 1 + t % 5);
        d.ticks(1);
    }
    d.move(0, 0, 0);
    d.execute(19, 0); // the focus motor too: a drive left running is no pause
}

class CrowdedRun : public testing::TestWithParam<CrowdedCase> {};

// Runs each crowded script through the same checks: every frame drawn, idle time squeezed, no
// texts touching, and an honest count of the labels that were left out.
TEST_P(CrowdedRun, LabelsStayApartAndIdleTakesUnderAThird) {
    DriverRun d;
    GetParam().script(d);
    d.settle();
    const Document doc = render(d.run());
    EXPECT_EQ(doc.all("g", "frame").size(), d.run().frames.size());
    // Makes sure the script really produced breaks, as a share of zero would pass the limit below
    // without testing anything.
    EXPECT_FALSE(doc.all("g", "idle").empty());
    const double share = timeline_test::idleShare(doc, 2000);
    EXPECT_LT(share, 1.0 / 3) << "idle share " << share;
    EXPECT_GE(doc.all("text", "time-label").size(), 2 * 3u) << "the axes keep labelled ticks";
    const std::vector<std::string> found = overlaps(doc);
    EXPECT_TRUE(found.empty()) << found.size() << " overlaps, first " << found.front();

    // The frames that went without a label, counted in the header.
    std::size_t unlabelled = 0;
    // The elements form a flat list in document order, so a frame's own content is what follows
    // its group up to the next "g". The search relies on frame groups holding no nested group;
    // adding one would cut it short and count labelled frames as unlabelled.
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        if (doc.elements[i].name != "g" || !doc.elements[i].hasClass("frame")) {
            continue;
        }
        bool labelled = false;
        for (std::size_t j = i + 1; j < doc.elements.size() && doc.elements[j].name != "g"; ++j) {
            labelled = labelled || (doc.elements[j].name == "text" && doc.elements[j].hasClass("label"));
        }
        unlabelled += labelled ? 0 : 1;
    }
    std::size_t stated = 0;
    for (const Element *t : doc.all("text")) {
        const std::size_t at = t->text.find(" left out for room");
        if (at != std::string::npos) {
            // The number stands right after the last separator before the phrase. The separator is
            // a middle dot, two bytes in UTF-8, and two spaces, hence the step of 4; stoul then
            // stops at the first character that is not a digit. With no such note the count stays
            // 0, which must mean that every frame has its label.
            const std::size_t from = t->text.rfind("\xC2\xB7  ", at); // after the separator
            stated = std::stoul(t->text.substr(from + 4));
        }
    }
    EXPECT_EQ(stated, unlabelled);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CrowdedRun,
    testing::Values(CrowdedCase{"burstsBetweenPauses",
                                [](DriverRun &d) {
                                    for (int i = 0; i < 20; ++i) {
                                        burst(d, 10);
                                        d.ticks(60); // the countdown's frame cuts the pause in two
                                    }
                                }},
                    CrowdedCase{"manyShortPauses",
                                [](DriverRun &d) {
                                    // Twelve ticks are 2.4 s, just over the two seconds above
                                    // which a gap is idle, so this gives hundreds of breaks that
                                    // are barely long enough to count.
                                    for (int i = 0; i < 300; ++i) {
                                        d.move(3000, 0, 0);
                                        d.ticks(2);
                                        d.move(0, 0, 0);
                                        d.ticks(12);
                                    }
                                }},
                    CrowdedCase{"oneHourOfNothing",
                                [](DriverRun &d) {
                                    burst(d, 30);
                                    // 18000 ticks of 200 ms make the hour. The bursts on either
                                    // side must stay readable although they last only 6 s each.
                                    d.ticks(18000);
                                    burst(d, 30);
                                }}),
    [](const testing::TestParamInfo<CrowdedCase> &p) { return std::string(p.param.name); });

// Every break has its length written at it, or the title counts those
// that found no room: a pause split in two by the countdown's frame, an
// hour after it, and so many pauses that the breaks are too thin to label.
struct BreakCase {
    const char *name;
    void (*script)(DriverRun &);
    bool everyOneLabelled;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BreakCase. It makes a failing case show its name instead of its raw bytes.
void PrintTo(const BreakCase &c, std::ostream *os) { *os << c.name; }

class BreakLengths : public testing::TestWithParam<BreakCase> {};

// Written and counted lengths must add up to the number of breaks, so a length can neither vanish
// silently nor be counted although it was written.
TEST_P(BreakLengths, AreWrittenOrCountedInTheTitle) {
    DriverRun d;
    GetParam().script(d);
    d.settle();
    const Document doc = render(d.run());
    const std::size_t breaks = doc.all("g", "idle").size();
    const std::size_t labelled = doc.all("text", "idle-length").size();
    ASSERT_GT(breaks, 0u);
    std::size_t stated = 0;
    for (const Element *t : doc.all("text", "breaks-note")) {
        EXPECT_NE(t->text.find(" too narrow for "), std::string::npos) << t->text;
        // The note begins with its number and stoul ignores the words after it. Without a note the
        // count stays 0.
        stated = std::stoul(t->text);
    }
    EXPECT_EQ(labelled + stated, breaks);
    // Checked in both directions: the roomy cases must not give up on a length, and the crowded
    // one must really run out of room, or the counting would go untested.
    EXPECT_EQ(stated == 0, GetParam().everyOneLabelled) << stated << " of " << breaks << " without their length";
    const std::vector<std::string> found = overlaps(doc);
    EXPECT_TRUE(found.empty()) << found.size() << " overlaps, first " << found.front();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BreakLengths,
    testing::Values(BreakCase{"anHourAfterTheCountdown",
                              [](DriverRun &d) {
                                  d.move(3000, 0, 0);
                                  d.ticks(5);
                                  d.move(0, 0, 0);
                                  d.ticks(18000);
                                  // A call after the hour gives the long break an event at its far
                                  // end, so it lies between two events instead of running out with
                                  // the run.
                                  d.execute(32, 0);
                              },
                              true},
                    BreakCase{"pausesSplitByCountdowns",
                              [](DriverRun &d) {
                                  for (int i = 0; i < 4; ++i) {
                                      d.move(3000, 0, 0);
                                      d.ticks(2);
                                      d.move(0, 0, 0);
                                      // The pauses grow from 12 s to 212, 412 and 612 s. All
                                      // outlast the 10 s countdown, so each is split into a part
                                      // of the same length and a rest that varies widely.
                                      d.ticks(60 + 1000 * i);
                                  }
                              },
                              true},
                    BreakCase{"tooManyToLabel",
                              [](DriverRun &d) {
                                  // Each round leaves a gap of nearly 3 s. Some 200 breaks share
                                  // less than a third of a page at most 1600 wide, so each gets
                                  // under 3 units, too thin for any text.
                                  for (int i = 0; i < 200; ++i) {
                                      d.execute(20, 1);
                                      d.ticks(15);
                                  }
                              },
                              false}),
    [](const testing::TestParamInfo<BreakCase> &p) { return std::string(p.param.name); });

// With several cameras the focus-mode lane holds one strip per camera, and
// each camera's countdown lies on its own.
TEST(TimelineSvg, DrawsEachCamerasCountdownOnItsOwnStrip) {
    // The run is built by hand, so that the times of both cameras' frames are fixed exactly.
    ptzhost::timeline::Run run;
    run.info.cameras = 2;
    const auto call = [&](std::uint8_t camera, std::int64_t ms) {
        Call c{ms, "1", "move 3000 0 0", "kovax_movePtz", {3000, 0, 0}, 0, std::nullopt};
        c.camera = camera;
        run.calls.push_back(c);
    };
    const auto frame = [&](std::uint8_t camera, std::int64_t ms, std::vector<std::uint8_t> bytes) {
        Frame f;
        f.timeMs = ms;
        f.tick = static_cast<std::uint64_t>(ms / 200);
        f.bytes = std::move(bytes);
        f.camera = camera;
        run.frames.push_back(f);
    };
    call(1, 0);
    // The focus-mode frames come in pairs: 02 switches a camera to automatic focus and 03 back to
    // manual. Camera 1 has its pair at 200 and 10200 ms, camera 2 at 1200 and 11200 ms. The
    // countdowns overlap for 9 s, so on a shared strip one would cover the other.
    frame(1, 200, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF});
    call(2, 1000);
    frame(2, 1200, {0x82, 0x01, 0x04, 0x38, 0x02, 0xFF});
    frame(1, 10200, {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF});
    frame(2, 11200, {0x82, 0x01, 0x04, 0x38, 0x03, 0xFF});
    const Document doc = render(run);
    const auto bands = doc.all("rect", "countdown");
    ASSERT_EQ(bands.size(), 2u);
    std::map<std::string, const Element *> byCamera;
    for (const Element *b : bands) {
        byCamera[b->attr("data-camera")] = b;
    }
    // Two bands could still belong to one camera; two distinct keys show that each camera has its
    // own.
    ASSERT_EQ(byCamera.size(), 2u);
    const double y1 = std::stod(byCamera["1"]->attr("y"));
    const double y2 = std::stod(byCamera["2"]->attr("y"));
    const double h = std::stod(byCamera["1"]->attr("height"));
    EXPECT_DOUBLE_EQ(y2, y1 + h) << "camera 2 right under camera 1";
    EXPECT_DOUBLE_EQ(std::stod(byCamera["2"]->attr("height")), h);
    // Camera 1 starts a second earlier, so its band must begin further left. This catches bands
    // that are stacked correctly but assigned to the wrong camera.
    EXPECT_LT(std::stod(byCamera["1"]->attr("x")), std::stod(byCamera["2"]->attr("x")));
    std::size_t named = 0;
    for (const Element *t : doc.all("text", "label")) {
        // rfind with position 0 can match only at the start of the text, so this counts labels
        // that begin with the camera and also name the countdown.
        named += t->text.rfind("camera ", 0) == 0 && t->text.find("focus countdown") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 2u) << "each countdown's label names its camera";
}

// The short run is the opposite of the hour above: few events, but several calls and frames at the
// same moment, with refused calls and replaced links among them.
TEST(TimelineSvg, NoLabelsOverlapOnTheSmallScript) {
    DriverRun d;
    smallScript(d);
    const std::vector<std::string> found = overlaps(render(d.run()));
    EXPECT_TRUE(found.empty()) << found.size() << " overlaps, first " << found.front();
}

} // namespace
