// The name a record gives a message: its catalogue row's.
#ifndef RECORD_MESSAGE_NAME_H
#define RECORD_MESSAGE_NAME_H

#include <cstdint>
#include <span>
#include <string>

#include "visca/catalogue.h"

namespace record {

// A message's catalogue name ("zoom-direct"), the nearest row's for a
// known message refused, empty for none; a command to every camera other
// than Address Set and IF_Clear is named by its row.
std::string messageName(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded);

} // namespace record

#endif
