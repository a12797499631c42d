// What the log, the record and the web page say of a message: its
// catalogue name and its meaning.
#ifndef CAMSIM_APP_MESSAGE_TEXT_H
#define CAMSIM_APP_MESSAGE_TEXT_H

#include <cstdint>
#include <span>
#include <string>

#include "visca/catalogue.h"

namespace camsim::app {

// A message's catalogue name ("zoom-direct"), the nearest row's for a
// known message refused, empty for none; a command to every camera other
// than Address Set and IF_Clear is named by its row.
std::string messageName(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded);
// What the log says a message means.
std::string messageMeaning(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded);

} // namespace camsim::app

#endif
