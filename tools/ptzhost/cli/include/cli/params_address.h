// The camera a --params text reaches: the driver reads the last
// <parameter name='address'>N</parameter> (N counted from 0, read as a
// decimal modulo 2^32) and puts 0x80 OR (N + 1) on 8 bits in each frame's
// header. An address outside 1 to 7 on the wire is worth one warning; the
// text itself still goes to the driver as it stands.
#ifndef PTZHOST_CLI_PARAMS_ADDRESS_H
#define PTZHOST_CLI_PARAMS_ADDRESS_H

#include <optional>
#include <string>
#include <string_view>

namespace ptzhost {

// The warning for text, or nothing when it names no address or one that
// maps to addresses 1 to 7.
std::optional<std::string> paramsAddressWarning(std::string_view text);

} // namespace ptzhost

#endif
