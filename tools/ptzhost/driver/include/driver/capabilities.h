// What the driver's capabilities text announces, read strictly: the preset
// range, the interface and its line settings, the timer interval and the
// address parameter it offers.
#ifndef PTZHOST_DRIVER_CAPABILITIES_H
#define PTZHOST_DRIVER_CAPABILITIES_H

#include <cstdint>
#include <string>

#include "serialline/line_settings.h"

namespace ptzhost {

struct Capabilities {
    std::int32_t presetFirst = 0;      // presetRange "A-B"
    std::int32_t presetLast = 0;
    std::string interfaceType;         // "RS232"
    std::string settingsText;          // "9600,8N1"
    serialline::LineSettings line;                 // settingsText, parsed
    std::int32_t timerIntervalMs = 0;  // milliseconds between ticks
    std::string addressOffered;        // content of <parameter name='address'>
};

// Returns false and sets error to what was wrong.
bool parseCapabilities(const char *text, Capabilities &caps, std::string &error);

} // namespace ptzhost

#endif
