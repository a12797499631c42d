// A small, strict reader for the driver's capabilities text and for the
// serial settings it announces ("9600,8N1").
#ifndef PTZHOST_CAPABILITIES_H
#define PTZHOST_CAPABILITIES_H

#include <cstdint>
#include <string>

namespace ptzhost {

enum class Parity : std::uint8_t { none, even, odd };

struct LineSettings {
    std::uint32_t baud = 0;
    std::uint8_t dataBits = 0;   // 5..8
    Parity parity = Parity::none;
    std::uint8_t stopBits = 0;   // 1 or 2
};

struct Capabilities {
    std::int32_t presetFirst = 0;      // presetRange "A-B"
    std::int32_t presetLast = 0;
    std::string interfaceType;         // "RS232"
    std::string settingsText;          // "9600,8N1"
    LineSettings line;                 // settingsText, parsed
    std::int32_t timerIntervalMs = 0;  // milliseconds between ticks
    std::string addressOffered;        // content of <parameter name='address'>
};

// Both return false and set error to what was wrong.
bool parseCapabilities(const char *text, Capabilities &caps, std::string &error);
bool parseLineSettings(const std::string &text, LineSettings &line, std::string &error);

std::string describeLineSettings(const LineSettings &line);

} // namespace ptzhost

#endif
