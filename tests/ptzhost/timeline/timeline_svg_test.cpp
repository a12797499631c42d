// The timeline's SVG, read back with expat: one mark per call and per frame,
// the dotted links of the replaced calls, text that survives any input, and
// labels that never overlap, also on a long run.
#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver_run.h"
#include "kovax.h"
#include "report/timeline.h"

namespace {

using namespace ptzhost::timeline;
using timeline_test::DriverRun;

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text; // character data directly inside
    bool hasClass(const std::string &c) const {
        const auto it = attributes.find("class");
        if (it == attributes.end()) {
            return false;
        }
        const std::string padded = " " + it->second + " ";
        return padded.find(" " + c + " ") != std::string::npos;
    }
    std::string attr(const std::string &key) const {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
};

struct Document {
    bool ok = false;
    std::string error;
    std::vector<Element> elements; // in document order
    std::vector<std::size_t> open;

    std::vector<const Element *> all(const std::string &name, const std::string &cls = "") const {
        std::vector<const Element *> found;
        for (const Element &e : elements) {
            if (e.name == name && (cls.empty() || e.hasClass(cls))) {
                found.push_back(&e);
            }
        }
        return found;
    }
};

Document parse(const std::string &svg) {
    Document doc;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &doc);
    XML_SetElementHandler(
        parser,
        [](void *data, const XML_Char *name, const XML_Char **attributes) {
            auto &d = *static_cast<Document *>(data);
            Element e;
            e.name = name;
            for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
                e.attributes[attributes[i]] = attributes[i + 1];
            }
            d.open.push_back(d.elements.size());
            d.elements.push_back(std::move(e));
        },
        [](void *data, const XML_Char *) { static_cast<Document *>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *s, int len) {
        auto &d = *static_cast<Document *>(data);
        if (!d.open.empty()) {
            d.elements[d.open.back()].text.append(s, static_cast<std::size_t>(len));
        }
    });
    doc.ok = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    if (!doc.ok) {
        doc.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return doc;
}

Document render(const Run &run) {
    const std::string svg = renderSvg(run);
    Document doc = parse(svg);
    EXPECT_TRUE(doc.ok) << doc.error;
    return doc;
}

// A small script with one replaced call of each drive kind and one
// replaced preset recall; its frames and links are known.
void smallScript(DriverRun &d) {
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

TEST(TimelineSvg, OneMarkPerCallAndFrameAndADottedLinkPerReplacedCall) {
    DriverRun d;
    smallScript(d);
    const Document doc = render(d.run());
    ASSERT_EQ(doc.elements.front().name, "svg");
    EXPECT_LE(std::stod(doc.elements.front().attr("width")), 1600.0);

    EXPECT_EQ(doc.all("g", "call").size(), 13u);
    const auto frames = doc.all("g", "frame");
    ASSERT_EQ(frames.size(), d.run().frames.size());
    std::vector<std::string> kinds;
    for (const Element *f : frames) {
        kinds.push_back(f->attr("data-kind"));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"focus-mode", "pan-tilt", "pan-tilt", "zoom", "focus-drive",
                                               "iris", "preset-recall", "zoom", "focus-mode"}));

    std::set<std::pair<int, int>> replaced;
    for (const Element *l : doc.all("path", "replaced")) {
        replaced.insert({std::stoi(l->attr("data-call")), std::stoi(l->attr("data-frame"))});
        EXPECT_FALSE(l->attr("stroke-dasharray").empty()) << "replaced links are dotted";
    }
    EXPECT_EQ(replaced, (std::set<std::pair<int, int>>{{0, 1}, {3, 3}, {5, 4}, {8, 6}}));
    EXPECT_EQ(doc.all("path", "carried").size(), 8u);

    std::vector<int> refused;
    for (const Element *c : doc.all("g", "call")) {
        if (c->attr("data-result") != "0") {
            refused.push_back(std::stoi(c->attr("data-call")));
        }
    }
    EXPECT_EQ(refused, (std::vector<int>{10, 11}));
    const auto countdowns = doc.all("rect", "countdown");
    ASSERT_EQ(countdowns.size(), 1u);
    EXPECT_EQ(countdowns[0]->attr("data-call"), "12");
}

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
        named = named || t->text == "pan right A6: syntax error";
    }
    EXPECT_TRUE(named);
}

TEST(TimelineSvg, AnyTextGivesValidXmlAndReadsBack) {
    ptzhost::timeline::Run run;
    run.info = {"<driver> & \"co\" 'x'", "caf\xC3\xA9 \xFF\x01 ]]>", std::string("<parameter name='address'>0</parameter>"),
                200, 1000};
    run.calls = {{0, "<key>", "a&b\x02", "kovax_movePtz", {1, 2, 3}, 0, std::nullopt}};
    run.frames = {{200, 1, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, "<&>", Outcome::error, "\"bad\" \xC0\xAF"}};
    const Document doc = render(run);
    ASSERT_TRUE(doc.ok);
    const auto titles = doc.all("title");
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[0]->text, "<driver> & \"co\" 'x', caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ]]>");
}

TEST(TimelineSvg, MotionGivesThreeLinesWithAPointPerSample) {
    DriverRun d;
    d.move(3000, 0, 0);
    d.ticks(10);
    ptzhost::timeline::Run run = d.run();
    EXPECT_TRUE(render(run).all("polyline", "motion").empty());
    for (int i = 0; i <= 10; ++i) {
        run.motion.push_back({i * 200, 3.5 * i, -1.0 * i, 1000 * i});
    }
    const Document doc = render(run);
    const auto lines = doc.all("polyline", "motion");
    ASSERT_EQ(lines.size(), 3u);
    for (const Element *l : lines) {
        const std::string points = l->attr("points");
        EXPECT_EQ(std::count(points.begin(), points.end(), ','), 11) << l->attr("data-series");
    }
}

// The extent of a text element, from its position, anchor and size, with
// the same generous glyph width the layout uses.
struct Box {
    double x0, x1, y0, y1;
    std::string text;
};

std::size_t characters(const std::string &s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

Box boxOf(const Element &t) {
    const double x = std::stod(t.attr("x"));
    const double y = std::stod(t.attr("y"));
    const double size = std::stod(t.attr("font-size"));
    const double w = static_cast<double>(characters(t.text)) * size * 0.6;
    const std::string anchor = t.attr("text-anchor");
    const double x0 = anchor == "middle" ? x - w / 2 : anchor == "end" ? x - w : x;
    return {x0, x0 + w, y - size * 0.8, y + size * 0.2, t.text};
}

// Texts that overlap each other, leave the picture, or lie over a round mark.
std::vector<std::string> overlaps(const Document &doc) {
    const double width = std::stod(doc.elements.front().attr("width"));
    std::vector<Box> boxes;
    std::vector<std::string> found;
    for (const Element *t : doc.all("text")) {
        boxes.push_back(boxOf(*t));
        if (boxes.back().x0 < 0 || boxes.back().x1 > width) {
            found.push_back("'" + boxes.back().text + "' leaves the picture");
        }
    }
    for (const Element *c : doc.all("circle")) {
        const double x = std::stod(c->attr("cx"));
        const double y = std::stod(c->attr("cy"));
        const double r = std::stod(c->attr("r"));
        boxes.push_back({x - r, x + r, y - r, y + r, "mark at " + c->attr("cx") + "," + c->attr("cy")});
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) { return a.x0 < b.x0; });
    const auto isMark = [](const Box &b) { return b.text.rfind("mark at ", 0) == 0; };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1; ++j) {
            if (isMark(boxes[i]) && isMark(boxes[j])) {
                continue; // marks may touch marks when calls crowd
            }
            if (boxes[j].y0 < boxes[i].y1 && boxes[i].y0 < boxes[j].y1) {
                found.push_back("'" + boxes[i].text + "' and '" + boxes[j].text + "'");
            }
        }
    }
    return found;
}

TEST(TimelineSvg, NoLabelsOverlapOnALongBusyRun) {
    DriverRun d;
    // An hour of a host that moves every few seconds, focuses and recalls.
    for (int i = 0; i < 1200; ++i) {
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
    EXPECT_EQ(doc.all("g", "frame").size(), d.run().frames.size());
    EXPECT_EQ(doc.all("g", "call").size(), d.run().calls.size());
    const auto labels = doc.all("text", "time-label");
    EXPECT_GE(labels.size(), 2 * 5u) << "each axis keeps several labelled ticks";
    const std::vector<std::string> found = overlaps(doc);
    EXPECT_TRUE(found.empty()) << found.size() << " overlaps, first " << found.front();
}

TEST(TimelineSvg, NoLabelsOverlapOnTheSmallScript) {
    DriverRun d;
    smallScript(d);
    const std::vector<std::string> found = overlaps(render(d.run()));
    EXPECT_TRUE(found.empty()) << found.size() << " overlaps, first " << found.front();
}

} // namespace
