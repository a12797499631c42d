// The serial settings as text ("9600,8N1", as a driver announces them or a
// command line gives them), parsed, so that a serial line knows what to
// apply without knowing where the text came from.
#ifndef SERIALLINE_LINE_SETTINGS_H
#define SERIALLINE_LINE_SETTINGS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace serialline {

enum class Parity : std::uint8_t { none, even, odd };

struct LineSettings {
    std::uint32_t baud = 0;
    std::uint8_t dataBits = 0;   // 5..8
    Parity parity = Parity::none;
    std::uint8_t stopBits = 0;   // 1 or 2
};

// "BAUD,DPS" such as "9600,8N1". Returns false and sets error to what was wrong.
bool parseLineSettings(std::string_view text, LineSettings &line, std::string &error);

// "9600 baud, 8 data bits, no parity, 1 stop bit".
std::string describeLineSettings(const LineSettings &line);

} // namespace serialline

#endif
