#include "cli/params_address.h"

#include "parameter_text/parameter_reader.h"
#include "visca/hex.h"

namespace ptzhost {
namespace {

bool reachesACamera(std::uint8_t header) {
    const unsigned recipient = header & 0x0Fu;
    return recipient >= 1 && recipient <= 7 && (header & 0x70u) == 0;
}

// True when the driver finds an address element in text: it then reads
// the same value whatever the fallback.
bool namesAnAddress(const char *text) {
    return kovax::readCameraAddress(text, 0) != 0 || kovax::readCameraAddress(text, 1) != 1;
}

std::string noAddressWarning(std::uint8_t header, const std::string &offered) {
    const std::string offeredText = "<parameter name='address'>" + offered + "</parameter>";
    std::string warning = "--params names no address, so the driver uses its default, address ";
    warning.append(std::to_string(kovax::defaultCameraAddress))
        .append(", which gives the frame header ")
        .append(visca::hexByte(header))
        .append(": the camera sees address ")
        .append(std::to_string(header & 0x0Fu))
        .append("; a run without --params passes the capabilities' address ")
        .append(offered)
        .append(" (header ")
        .append(visca::hexByte(kovax::parameterTextHeaderByte(offeredText.c_str())))
        .append(")");
    return warning;
}

} // namespace

std::optional<std::string> paramsAddressWarning(const std::string &text, const std::string &offered) {
    const std::uint8_t header = kovax::parameterTextHeaderByte(text.c_str());
    if (!namesAnAddress(text.c_str())) {
        return noAddressWarning(header, offered);
    }
    if (reachesACamera(header)) {
        return std::nullopt;
    }
    const unsigned recipient = header & 0x0Fu;
    const std::int32_t address = kovax::readCameraAddress(text.c_str(), kovax::defaultCameraAddress);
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
        .append(visca::hexByte(header))
        .append(": the camera sees ")
        .append(sees)
        .append(" (addresses 1 to 7 are --params address 0 to 6)");
    return warning;
}

std::optional<std::uint8_t> paramsViscaAddress(const std::string &text) {
    const std::uint8_t header = kovax::parameterTextHeaderByte(text.c_str());
    if (!reachesACamera(header)) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(header & 0x0Fu);
}

} // namespace ptzhost
