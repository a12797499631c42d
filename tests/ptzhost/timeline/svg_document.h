// The timeline's SVG read back with expat, for the tests: its elements in
// document order, the boxes its texts and round marks take, and what the
// picture gives to stretches where nothing happened.
#ifndef PTZHOST_TESTS_TIMELINE_SVG_DOCUMENT_H
#define PTZHOST_TESTS_TIMELINE_SVG_DOCUMENT_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace timeline_test {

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

Document parse(const std::string &svg);

// The extent of a text element, from its position, anchor and size, with
// the same generous glyph width the layout uses.
struct Box {
    double x0, x1, y0, y1;
    std::string text;
};

Box boxOf(const Element &t);

// Texts that overlap each other, leave the picture, or lie over a round mark.
std::vector<std::string> overlaps(const Document &doc);

// The calls' and frames' marks by time: their data-ms and x.
struct Event {
    long long ms;
    double x;
};
std::vector<Event> events(const Document &doc);

// The share of the width from the first event to the last that goes to
// gaps longer than longerThanMs between one event and the next.
double idleShare(const Document &doc, long long longerThanMs);

} // namespace timeline_test

#endif
