// A small, strict reader for the XML subset the driver's capabilities text
// uses: elements, quoted attributes, text and the five predefined entities.
// No declarations, comments, CDATA or numeric character references.
#ifndef PTZHOST_DRIVER_XML_READER_H
#define PTZHOST_DRIVER_XML_READER_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ptzhost {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order, unique
    std::vector<Element> children;
    std::string text; // character data directly inside, entities resolved
};

// Reads one root element with nothing but white space around it, at most 8
// levels deep. Returns false and sets error to what was expected and where.
bool readXmlDocument(std::string_view text, Element &root, std::string &error);

// The white space XML allows between markup.
bool isXmlSpace(char c) noexcept;

} // namespace ptzhost

#endif
