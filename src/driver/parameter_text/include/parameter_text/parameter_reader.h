// Reads the camera address from the host's parameter text, e.g.
// "<parameter name='address'>2</parameter>", possibly wrapped in an
// enclosing element and among other parameters.
//
// Built on its own as the static library kovax_parameter_text, which the
// driver's objects link and so does a host that must know what the driver
// makes of a text (ptzhost's address warning). Nothing here is exported
// from the driver library.
#ifndef KOVAX_DRIVER_PARAMETER_READER_H
#define KOVAX_DRIVER_PARAMETER_READER_H

#include <cstdint>

namespace kovax {

// The address of an instance whose text names none.
inline constexpr std::int32_t defaultCameraAddress = 1;

// Returns the value of the last well-formed "address" parameter element in
// the NUL-terminated text, or fallback when there is none. Values are read
// as decimal integers wrapping modulo 2^32. Runs in time linear in the
// length of the text.
std::int32_t readCameraAddress(const char *text, std::int32_t fallback) noexcept;

// The first byte of every frame of an instance created with this text:
// headerByte of the address read, defaultCameraAddress when none is.
std::uint8_t parameterTextHeaderByte(const char *text) noexcept;

} // namespace kovax

#endif
