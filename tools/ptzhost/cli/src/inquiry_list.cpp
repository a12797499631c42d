/*
 * Lists the catalogue's inquiry rows as text, one per line, in two passes: the first finds the
 * longest name, the second pads each name to that width plus two, so that the patterns line up.
 */
#include "cli/inquiry_list.h"

#include <algorithm>

#include "visca/catalogue.h"

namespace ptzhost {

std::string inquiryListText() {
    std::size_t width = 0;
    for (const visca::Row &row : visca::catalogue()) {
        if (visca::isInquiry(row)) {
            width = std::max(width, row.name.size());
        }
    }
    std::string out;
    for (const visca::Row &row : visca::catalogue()) {
        if (!visca::isInquiry(row)) {
            continue;
        }
        std::string name(row.name);
        name.resize(width + 2, ' ');
        out += name + std::string(row.pattern) + "  -> " + std::string(row.answer) + "\n";
    }
    return out;
}

} // namespace ptzhost
