// Bytes as upper-case hex pairs separated by single spaces: "81 01 FF".
#ifndef VISCA_HEX_H
#define VISCA_HEX_H

#include <cstdint>
#include <span>
#include <string>

namespace visca {

std::string hexBytes(std::span<const std::uint8_t> bytes);
std::string hexByte(std::uint8_t byte);

} // namespace visca

#endif
