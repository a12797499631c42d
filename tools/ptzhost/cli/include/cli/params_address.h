// The camera a --params text reaches, as the driver itself reads the text
// (its own parameter reader, linked from kovax_parameter_text): the header
// byte of the frames an instance created with it sends. A header outside
// 81 to 87 is worth one warning, and so is a text that names no address,
// for which the driver takes its own default (address 1, header 82) where
// a run without --params passes the capabilities' offer (address 0, header
// 81); the text itself still goes to the driver as it stands.
#ifndef PTZHOST_CLI_PARAMS_ADDRESS_H
#define PTZHOST_CLI_PARAMS_ADDRESS_H

#include <cstdint>
#include <optional>
#include <string>

namespace ptzhost {

// The warning for text, or nothing when it names an address whose frames
// go to a camera at VISCA address 1 to 7. offered is the address the
// capabilities offer, which a run without --params passes.
std::optional<std::string> paramsAddressWarning(const std::string &text, const std::string &offered);

// The VISCA address (1 to 7) the driver's frames for text go to, or nothing
// for a header outside 81 to 87.
std::optional<std::uint8_t> paramsViscaAddress(const std::string &text);

} // namespace ptzhost

#endif
