#include "cli/params_address.h"

#include <cstdint>
#include <cstdio>

#include "parameter_text/parameter_reader.h"

namespace ptzhost {

std::optional<std::string> paramsAddressWarning(const std::string &text) {
    const std::uint8_t header = kovax::parameterTextHeaderByte(text.c_str());
    const unsigned recipient = header & 0x0Fu;
    if (recipient >= 1 && recipient <= 7 && (header & 0x70u) == 0) {
        return std::nullopt;
    }
    const std::int32_t address = kovax::readCameraAddress(text.c_str(), kovax::defaultCameraAddress);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(header));
    std::string sees;
    if ((header & 0x70u) != 0) {
        sees = "no camera address: the header is not one a host sends";
    } else if (recipient == 8) {
        sees = "the broadcast to every camera";
    } else {
        sees = "address ";
        sees.append(std::to_string(recipient)).append(", which no camera has");
    }
    std::string warning = "--params address ";
    warning.append(std::to_string(address))
        .append(" gives the frame header ")
        .append(hex)
        .append(": the camera sees ")
        .append(sees)
        .append(" (addresses 1 to 7 are --params address 0 to 6)");
    return warning;
}

} // namespace ptzhost
