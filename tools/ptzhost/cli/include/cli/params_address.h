// The camera a --params text reaches, as the driver itself reads the text
// (its own parameter reader, linked from kovax_parameter_text): the header
// byte of the frames an instance created with it sends. A header outside
// 81 to 87 is worth one warning; the text itself still goes to the driver
// as it stands.
#ifndef PTZHOST_CLI_PARAMS_ADDRESS_H
#define PTZHOST_CLI_PARAMS_ADDRESS_H

#include <optional>
#include <string>

namespace ptzhost {

// The warning for text, or nothing when the driver's frames for it go to
// a camera at VISCA address 1 to 7 (a text that names no address among
// them: the driver then uses its own).
std::optional<std::string> paramsAddressWarning(const std::string &text);

} // namespace ptzhost

#endif
