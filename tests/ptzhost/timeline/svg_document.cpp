/*
 * Turns SVG text into a flat list of elements and measures the drawn picture from it. Expat
 * callbacks fill a Document, and the other functions work from that Document's attribute values
 * alone, so nothing is rendered. The overlap check reduces texts and circles to boxes and compares
 * them; the idle share sums the distances between the marks of calls and frames. Numbers go
 * through std::stod and std::stoll, which throw on an absent or empty attribute, so a malformed
 * picture ends the test with an exception instead of a wrong measure.
 */
#include "svg_document.h"

#include <expat.h>

#include <algorithm>
#include <utility>

namespace timeline_test {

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
            // Taken before the push, so it is the new element's own position. Indices stay valid
            // when the vector grows and moves its elements, which pointers would not.
            d.open.push_back(d.elements.size());
            d.elements.push_back(std::move(e));
        },
        [](void *data, const XML_Char *) { static_cast<Document *>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *s, int len) {
        auto &d = *static_cast<Document *>(data);
        if (!d.open.empty()) {
            // Expat may deliver one run of text in several pieces, hence append. The text goes to
            // the innermost open element only, not to those around it.
            d.elements[d.open.back()].text.append(s, static_cast<std::size_t>(len));
        }
    });
    // The final 1 marks this as the whole input, so an element left unclosed is an error too.
    // Elements read before an error stay in the result; callers have to look at ok.
    doc.ok = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    if (!doc.ok) {
        doc.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return doc;
}

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): C3 A9 counts as one
// character, not two.
std::size_t characters(const std::string &s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

} // namespace

// Ten characters at size 10 are 60 wide; anchored "middle" at x 100, y 50, they span 70 to 130
// across and 42 to 52 down. An absent anchor means x is the left edge.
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
    // With boxes ordered by left edge, the inner loop can stop at the first one starting at or
    // beyond the current right edge, since the rest start no further left.
    std::sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) { return a.x0 < b.x0; });
    const auto isMark = [](const Box &b) { return b.text.rfind("mark at ", 0) == 0; };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1; ++j) {
            if (isMark(boxes[i]) && isMark(boxes[j])) {
                continue; // marks may touch marks when calls crowd
            }
            // Strict comparisons: boxes that merely share an edge do not count as overlapping.
            if (boxes[j].y0 < boxes[i].y1 && boxes[i].y0 < boxes[j].y1) {
                found.push_back("'" + boxes[i].text + "' and '" + boxes[j].text + "'");
            }
        }
    }
    return found;
}


std::vector<Event> events(const Document &doc) {
    std::vector<Event> found;
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        const Element &g = doc.elements[i];
        if (g.name != "g" || (!g.hasClass("call") && !g.hasClass("frame"))) {
            continue;
        }
        // The mark is the group's first shape: a circle, a square or a diamond.
        for (std::size_t j = i + 1; j < doc.elements.size(); ++j) {
            // The list keeps no nesting, so the group's first shape is the first circle, rect or
            // path listed after it; titles and texts in between are skipped.
            const Element &m = doc.elements[j];
            double x = 0;
            if (m.name == "circle") {
                x = std::stod(m.attr("cx"));
            } else if (m.name == "rect") {
                x = std::stod(m.attr("x")) + std::stod(m.attr("width")) / 2;
            } else if (m.name == "path") {
                x = std::stod(m.attr("d").substr(1)); // "Mx y-6L...": the top corner
            } else {
                continue;
            }
            found.push_back({std::stoll(g.attr("data-ms")), x});
            break;
        }
    }
    // Document order need not be time order, and the gaps between neighbours only mean something
    // once sorted by time.
    std::sort(found.begin(), found.end(), [](const Event &a, const Event &b) { return a.ms < b.ms; });
    return found;
}

// With events at 0, 200, 5200 and 5400 ms drawn at x 0, 20, 60 and 80 and a limit of 1000, only
// the middle gap counts: 40 of 80, so 0.5. Fewer than two events give 0.
double idleShare(const Document &doc, long long longerThanMs) {
    const std::vector<Event> e = events(doc);
    if (e.size() < 2) {
        return 0;
    }
    double idle = 0;
    for (std::size_t i = 1; i < e.size(); ++i) {
        if (e[i].ms - e[i - 1].ms > longerThanMs) {
            idle += e[i].x - e[i - 1].x;
        }
    }
    return idle / (e.back().x - e.front().x);
}

} // namespace timeline_test
