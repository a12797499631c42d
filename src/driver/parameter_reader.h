// Reads the camera address from the host's parameter text, e.g.
// "<parameter name='address'>2</parameter>", possibly wrapped in an
// enclosing element and among other parameters.
#ifndef KOVAX_DRIVER_PARAMETER_READER_H
#define KOVAX_DRIVER_PARAMETER_READER_H

#include <cstdint>

namespace kovax {

// Returns the value of the last well-formed "address" parameter element in
// the NUL-terminated text, or fallback when there is none. Values are read
// as decimal integers wrapping modulo 2^32. Runs in time linear in the
// length of the text.
std::int32_t readCameraAddress(const char *text, std::int32_t fallback) noexcept;

} // namespace kovax

#endif
