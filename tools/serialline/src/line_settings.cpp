#include "serialline/line_settings.h"

#include <charconv>

namespace serialline {

bool parseLineSettings(std::string_view text, LineSettings &line, std::string &error) {
    const std::size_t comma = text.find(',');
    const std::string_view rate = text.substr(0, comma);
    const std::string_view frame = comma == std::string_view::npos ? "" : text.substr(comma + 1);
    std::uint32_t baud = 0;
    const auto parsed = std::from_chars(rate.data(), rate.data() + rate.size(), baud);
    const bool digitsOnly = !rate.empty() && rate.front() >= '0' && rate.front() <= '9';
    if (comma == std::string_view::npos || !digitsOnly || parsed.ec != std::errc() ||
        parsed.ptr != rate.data() + rate.size() || baud < 50 || frame.size() != 3) {
        error = "expected BAUD,DPS such as 9600,8N1, got '" + std::string(text) + "'";
        return false;
    }
    const char data = frame[0];
    const char parity = frame[1];
    const char stop = frame[2];
    if (data < '5' || data > '8' || (parity != 'N' && parity != 'E' && parity != 'O') ||
        (stop != '1' && stop != '2')) {
        error = "expected data bits 5-8, parity N, E or O and stop bits 1 or 2, got '" +
                std::string(text) + "'";
        return false;
    }
    line.baud = baud;
    line.dataBits = static_cast<std::uint8_t>(data - '0');
    line.parity = parity == 'N' ? Parity::none : (parity == 'E' ? Parity::even : Parity::odd);
    line.stopBits = static_cast<std::uint8_t>(stop - '0');
    return true;
}

std::string describeLineSettings(const LineSettings &line) {
    const char *parity =
        line.parity == Parity::none ? "no" : (line.parity == Parity::even ? "even" : "odd");
    return std::to_string(line.baud) + " baud, " + std::to_string(line.dataBits) +
           " data bits, " + parity + " parity, " + std::to_string(line.stopBits) + " stop bit" +
           (line.stopBits == 1 ? "" : "s");
}

} // namespace serialline
