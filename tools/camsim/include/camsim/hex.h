// Bytes as upper-case hex pairs separated by single spaces: "81 01 FF".
#ifndef CAMSIM_HEX_H
#define CAMSIM_HEX_H

#include <cstdint>
#include <span>
#include <string>

namespace camsim {

std::string hexBytes(std::span<const std::uint8_t> bytes);
std::string hexByte(std::uint8_t byte);

} // namespace camsim

#endif
