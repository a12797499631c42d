// --list-inquiries: the names that 'inquire NAME' takes, from the codec's
// catalogue, each with the frame it sends and the answer it expects.
#ifndef PTZHOST_CLI_INQUIRY_LIST_H
#define PTZHOST_CLI_INQUIRY_LIST_H

#include <string>

namespace ptzhost {

// One line per inquiry: "zoom-position  8x 09 04 47 FF  -> y0 50 0p 0p 0p 0p FF".
std::string inquiryListText();

} // namespace ptzhost

#endif
